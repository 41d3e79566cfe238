/*
 * Reads request heads and fills responses. Header names compare without regard to ASCII case, and
 * cookies and query parameters are parsed from the raw text on each call. Form and query text is
 * split on "&" and percent-decoded; a malformed escape drops that pair.
 */
#include "server/web/http_message.h"

#include <algorithm>
#include <cctype>

namespace rumoserver {

namespace {

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is given unsigned char values, so bytes above 127 never reach it as
               // negative numbers, which it does not accept.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

const std::string* HttpRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (SameName(key, name)) return &value;
    return nullptr;
}

std::optional<std::string> HttpRequest::Cookie(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        // Each Cookie header is split on ";" and trimmed. The cookie name must match exactly, and
        // the first match over all Cookie headers wins.
        if (!SameName(key, "cookie")) continue;
        std::string_view rest = value;
        while (!rest.empty()) {
            const auto semicolon = rest.find(';');
            const std::string_view pair = Trim(rest.substr(0, semicolon));
            rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
            const auto equals = pair.find('=');
            if (equals != std::string_view::npos && Trim(pair.substr(0, equals)) == name)
                return std::string(Trim(pair.substr(equals + 1)));
        }
    }
    return std::nullopt;
}

std::optional<std::string> HttpRequest::QueryValue(std::string_view name) const {
    // The whole query is parsed again on each call.
    const auto values = ParseUrlEncoded(query);
    const auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
}

void HttpResponse::SetHeader(std::string name, std::string value) {
    // Only the first header of that name is replaced; later ones of the same name stay.
    for (auto& [key, old] : headers)
        if (SameName(key, name)) {
            old = std::move(value);
            return;
        }
    AddHeader(std::move(name), std::move(value));
}

void HttpResponse::AddHeader(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
}

const std::string* HttpResponse::Header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (SameName(key, name)) return &value;
    return nullptr;
}

void HttpResponse::Send(int code, std::string type, std::string content) {
    status = code;
    SetHeader("Content-Type", std::move(type));
    body = std::move(content);
}

std::map<std::string, std::string> ParseUrlEncoded(std::string_view text) {
    std::map<std::string, std::string> values;
    while (!text.empty()) {
        const auto amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        // Empty pairs, as in "a=1&&b=2", are skipped.
        if (pair.empty()) continue;
        const auto equals = pair.find('=');
        auto name = PercentDecode(pair.substr(0, equals), true);
        // A name without "=" gets an empty value, so "flag" gives flag = "".
        auto value = equals == std::string_view::npos ? std::optional<std::string>("")
                                                      : PercentDecode(pair.substr(equals + 1), true);
        // A pair whose name or value fails to decode is dropped. emplace keeps the first value of
        // a repeated name.
        if (name && value) values.emplace(std::move(*name), std::move(*value));
    }
    return values;
}

std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // An escape needs two more characters. "%4" at the end fails, while "%41" gives 4 * 16
            // + 1 = 65.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            c = static_cast<char>(high * 16 + low);
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            c = ' ';
        }
        // Rejects a NUL whether it came from an escape ("%00") or from the text itself.
        if (c == '\0') return std::nullopt;
        out += c;
    }
    return out;
}

}  // namespace rumoserver
