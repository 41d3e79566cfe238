#pragma once
// Checks on text that comes from outside: the hall programs, files, browsers, and databases
// written by earlier versions. Text is taken in through these, so that one place decides.

#include <string>
#include <string_view>

namespace rumoserver {

// Whether the bytes are well-formed UTF-8.
bool IsUtf8(std::string_view text);

// The text as UTF-8: itself when it is, else its bytes read as Windows-1252, which is what the
// hall programs and spreadsheets on Windows write. `wasWindows1252` tells which.
std::string Utf8Text(std::string_view bytes, bool* wasWindows1252 = nullptr);

// Control characters (C0 and DEL) as spaces; a line end (CR LF, CR or LF) as `lineEnd`.
std::string WithoutControls(std::string_view text, std::string_view lineEnd = " ");

// One field of a CSV line: without control characters (a line end as " | "), quoted where it
// needs it, and with a "'" before a leading = + - @ TAB or CR, so that no spreadsheet runs it.
std::string CsvField(std::string_view field);

}  // namespace rumoserver
