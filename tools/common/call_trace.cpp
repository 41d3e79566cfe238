/*
 * Reads and writes call traces as tab-separated text. read_call_trace walks the stream line by
 * line, drops a trailing carriage return and blank lines, keeps the last "# want" line as the
 * wanted move list and hands every other line that is not a comment to read_call. read_call checks
 * the field count for each kind and parses the time. An std::invalid_argument from a line is
 * rethrown as std::runtime_error with its line number in front, and read_call_trace_file adds the
 * path before that. trace_line and trace_want_line write the same layouts, flattening tabs and
 * line ends in texts so that each call stays on one line.
 */
#include "tools/common/call_trace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace rumo_tools {

namespace {

// Splits at every tab and keeps empty fields, so field counts stay exact: "a\t\tb" gives "a", "",
// "b", and an empty line gives one empty field.
std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', begin);
        fields.push_back(line.substr(begin, tab == std::string::npos ? std::string::npos : tab - begin));
        if (tab == std::string::npos) return fields;
        begin = tab + 1;
    }
}

// The whole text must be a number: strtod must consume every character and stay in range, so
// "1.5x" or "" throws. errno is cleared first because strtod only sets it on failure.
double read_time(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const double time = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE)
        throw std::invalid_argument("bad time \"" + text + "\"");
    return time;
}

// Turns tabs, line feeds and carriage returns into blanks so that a text cannot split a field or a
// line when it is written.
std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

// The first field picks the kind and with it the exact field count: 10 for either reset, 6 for
// update, 3 for reconstruct. Fields are filled in layout order, and the function returns once the
// kind has no more. fields[0] always exists because split_tabs never returns an empty vector.
trace_call read_call(const std::vector<std::string>& fields) {
    trace_call call;
    const std::string& name = fields[0];
    std::size_t wanted = 0;
    if (name == "reset" || name == "reset_fen") {
        call.what = name == "reset" ? trace_call::kind::reset : trace_call::kind::reset_fen;
        wanted = 10;
    } else if (name == "update") {
        call.what = trace_call::kind::update;
        wanted = 6;
    } else if (name == "reconstruct") {
        call.what = trace_call::kind::reconstruct;
        wanted = 3;
    } else {
        throw std::invalid_argument("unknown call \"" + name + "\"");
    }
    if (fields.size() != wanted)
        throw std::invalid_argument(name + " needs " + std::to_string(wanted) + " fields, not " +
                                    std::to_string(fields.size()));
    call.board = fields[1];
    call.time = read_time(fields[2]);
    if (call.what == trace_call::kind::reconstruct) return call;
    call.position_or_codes = fields[3];
    call.first_clock = fields[4];
    call.second_clock = fields[5];
    if (call.what == trace_call::kind::update) return call;
    call.text1 = fields[6];
    call.text2 = fields[7];
    call.text3 = fields[8];
    // Only the literal texts "0" and "1" are accepted for the reversed flag.
    if (fields[9] != "0" && fields[9] != "1") throw std::invalid_argument("reversed must be 0 or 1");
    call.reversed = fields[9] == "1";
    return call;
}

}  // namespace

call_trace read_call_trace(std::istream& in) {
    call_trace trace;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // Stripping a carriage return makes files with CRLF line ends read the same as LF files.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        try {
            // Comment lines are skipped, except a "# want" line with exactly one tab. A later one
            // replaces an earlier one, and an empty move part gives an empty list.
            if (line.front() == '#') {
                const std::vector<std::string> fields = split_tabs(line);
                if (fields.size() == 2 && fields[0] == "# want") {
                    std::vector<std::string> moves;
                    std::istringstream words(fields[1]);
                    for (std::string move; words >> move;) moves.push_back(move);
                    trace.want = std::move(moves);
                }
                continue;
            }
            trace.calls.push_back(read_call(split_tabs(line)));
        } catch (const std::invalid_argument& error) {
            throw std::runtime_error("line " + std::to_string(number) + ": " + error.what());
        }
    }
    return trace;
}

call_trace read_call_trace_file(const std::string& path) {
    // Binary mode keeps carriage returns, which read_call_trace strips itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    try {
        return read_call_trace(in);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(path + ": " + error.what());
    }
}

std::string trace_time(double time) {
    char text[40];
    // Seventeen significant digits are enough for any double to read back exactly through strtod.
    std::snprintf(text, sizeof text, "%.17g", time);
    return text;
}

std::string trace_line(const trace_call& call) {
    std::string line;
    auto field = [&line](const std::string& text) {
        line += '\t';
        line += one_line(text);
    };
    switch (call.what) {
    case trace_call::kind::reset:
        line = "reset";
        break;
    case trace_call::kind::reset_fen:
        line = "reset_fen";
        break;
    case trace_call::kind::update:
        line = "update";
        break;
    case trace_call::kind::reconstruct:
        line = "reconstruct";
        break;
    }
    field(call.board);
    field(trace_time(call.time));
    // reconstruct lines stop after the time; update adds three string fields and resets add four
    // more, matching the counts read_call expects.
    if (call.what != trace_call::kind::reconstruct) {
        field(call.position_or_codes);
        field(call.first_clock);
        field(call.second_clock);
    }
    if (call.what == trace_call::kind::reset || call.what == trace_call::kind::reset_fen) {
        field(call.text1);
        field(call.text2);
        field(call.text3);
        field(call.reversed ? "1" : "0");
    }
    return line + '\n';
}

std::string trace_want_line(const std::vector<std::string>& moves) {
    std::string line = "# want\t";
    for (std::size_t i = 0; i < moves.size(); ++i) {
        if (i > 0) line += ' ';
        line += one_line(moves[i]);
    }
    return line + '\n';
}

}  // namespace rumo_tools
