/*
 * Writes and reads position texts: the side to move, then one colon-led list per colour of square
 * numbers, with K marking kings. write_fen walks squares 1-50 once for each colour. read_fen
 * strips quotes and whitespace, splits the text into fields, and fills an empty Position, throwing
 * std::invalid_argument through fail on any malformed part.
 */
#include "library/fen.h"

#include <cctype>
#include <stdexcept>
#include <vector>

namespace dam {

std::string write_fen(const Position& p, const std::string& prefix, const std::string& suffix) {
    auto list = [&p](char colour, bool white) {
        std::string out = std::string(":") + colour;
        bool first = true;
        for (int s = 1; s <= 50; ++s) {
            const Piece piece = p.piece(s);
            if (!(white ? is_white(piece) : is_black(piece))) continue;
            if (!first) out += ',';
            first = false;
            if (is_king(piece)) out += 'K';
            out += std::to_string(s);
        }
        return out;
    };
    // White to move, a white man on 31 and a black king on 18 give prefix + FEN "W:W31:BK18" +
    // suffix.
    return prefix + "FEN \"" + (p.white_to_move ? "W" : "B") + list('W', true) + list('B', false) + "\"" + suffix;
}

namespace {

[[noreturn]] void fail(const std::string& why, const std::string& text) {
    // The message quotes at most the first 200 characters of the input.
    throw std::invalid_argument("FEN " + why + ": " + text.substr(0, 200));
}

std::vector<std::string> split(const std::string& text, char separator) {
    // It starts with one empty part, so n separators give n + 1 parts, and a trailing separator
    // leaves an empty last part.
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == separator)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

int parse_square(const std::string& digits, const std::string& text) {
    // Only one or two digits are allowed, so "050" fails even though its value would be 50.
    if (digits.empty() || digits.size() > 2) fail("bad square", text);
    int value = 0;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) fail("bad square", text);
        value = value * 10 + (c - '0');
    }
    if (!is_square(value)) fail("square out of range", text);
    return value;
}

}  // namespace

Position read_fen(const std::string& text, bool* side_known) {
    std::string body = text;
    // Only the text between the first two quotes counts, so output of write_fen with its prefix
    // and suffix reads back.
    const auto open = body.find('"');
    if (open != std::string::npos) {
        const auto close = body.find('"', open + 1);
        if (close == std::string::npos) fail("without closing quote", text);
        body = body.substr(open + 1, close - open - 1);
    }
    std::string compact;
    for (char c : body)
        if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
    // A single trailing '.' is dropped.
    if (!compact.empty() && compact.back() == '.') compact.pop_back();

    const auto fields = split(compact, ':');
    // The side field must be exactly one character, and at least one more field must follow.
    if (fields.size() < 2 || fields[0].size() != 1) fail("without side", text);
    Position p;
    const char side = static_cast<char>(std::toupper(static_cast<unsigned char>(fields[0][0])));
    if (side != 'W' && side != 'B' && side != '?') fail("with unknown side", text);
    // A '?' side reads as white to move and reports the side as unknown.
    p.white_to_move = side != 'B';
    if (side_known) *side_known = side != '?';

    // The array is indexed by the white flag. Each colour may appear at most once, and a colour
    // that is left out simply has no pieces.
    bool seen[2] = {false, false};
    for (std::size_t f = 1; f < fields.size(); ++f) {
        const std::string& field = fields[f];
        if (field.empty()) fail("with empty list", text);
        const char colour = static_cast<char>(std::toupper(static_cast<unsigned char>(field[0])));
        if (colour != 'W' && colour != 'B') fail("with unknown colour", text);
        const bool white = colour == 'W';
        if (seen[white]) fail("with a colour twice", text);
        seen[white] = true;
        for (std::string entry : split(field.substr(1), ',')) {
            // Empty entries are skipped, so "W31,,32" reads as squares 31 and 32.
            if (entry.empty()) continue;
            bool king = false;
            if (entry[0] == 'K' || entry[0] == 'k') {
                king = true;
                entry.erase(0, 1);
            }
            const auto dash = entry.find('-');
            const int first = parse_square(entry.substr(0, dash), text);
            // A range such as "K31-33" places kings on 31, 32 and 33, while "33-31" fails.
            const int last = dash == std::string::npos ? first : parse_square(entry.substr(dash + 1), text);
            if (last < first) fail("with a reversed range", text);
            const Piece piece = white ? (king ? white_king : white_man) : (king ? black_king : black_man);
            for (int s = first; s <= last; ++s) {
                // Any square named twice is rejected, whether within one colour or across both.
                if (p.piece(s) != empty_square) fail("with a square twice", text);
                p.set_piece(s, piece);
            }
        }
    }
    return p;
}

}  // namespace dam
