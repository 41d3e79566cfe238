#pragma once
// Checks on text that comes from outside: the hall programs, files, browsers.

#include <string>

namespace rumoserver {

// Whether the bytes are well-formed UTF-8.
bool IsUtf8(const std::string& text);

}  // namespace rumoserver
