#include "componentclasses/hall_key.h"

#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

// What needs no cryptography: hex and key files.
namespace hallkey {

std::string ToHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

std::optional<std::string> FromHex(std::string_view text, std::size_t size) {
    if (text.size() != size * 2) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        const int high = digit(text[2 * i]), low = digit(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<char>(high * 16 + low);
    }
    return bytes;
}

std::string KeyFileText(std::string_view key) { return ToHex(key) + "\n"; }

bool WriteKeyFile(const std::string& path, std::string_view key, std::string& error) {
    const std::string text = KeyFileText(key);
#ifdef _WIN32
    namespace fs = std::filesystem;
    std::error_code failed;
    if (fs::exists(path, failed)) {
        error = path + " exists already; a new key goes into a new file";
        return false;
    }
    {
        // Created empty and closed to the others before the key goes in.
        std::ofstream create(path, std::ios::binary);
        if (!create) {
            error = "cannot create " + path;
            return false;
        }
    }
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, failed);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
#else
    // Made new here, never through a link, and the owner's alone from its first moment.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errno == EEXIST ? path + " exists already; a new key goes into a new file" : "cannot create " + path;
        return false;
    }
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (::close(fd) != 0 || !written) {
        error = "cannot write " + path;
        return false;
    }
    return true;
#endif
}

std::optional<std::string> ReadKeyFile(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the hall key " + path;
        return std::nullopt;
    }
#ifndef _WIN32
    // A key that others on this computer may read or change is no secret: refused, as ssh refuses its keys.
    namespace fs = std::filesystem;
    std::error_code failed;
    const fs::perms mode = fs::status(path, failed).permissions();
    if (failed || (mode & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none) {
        error = path + " is open to others than its owner; make it the owner's alone (chmod 600 " + path + ")";
        return std::nullopt;
    }
#endif
    // The whole file counts, up to a little more than a key's line: a NUL ends nothing.
    std::string text(kKeyBytes * 2 + 8, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    auto key = FromHex(text, kKeyBytes);
    if (!key) error = path + " holds no hall key (" + std::to_string(kKeyBytes * 2) + " hex digits)";
    return key;
}

}  // namespace hallkey
