#include "componentclasses/hall_key.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

// What needs no cryptography: hex and key files.
namespace hallkey {

namespace {

// A new file, never one that exists nor one a link points at, and its owner's alone from its first moment
// (on Windows: not read-only; who else may read it is the folder's access list). -1 with errno set.
int CreateOwnersFile(const std::string& path) {
#ifdef _WIN32
    return ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
#endif
}

bool WriteAndClose(int fd, const std::string& text) {
#ifdef _WIN32
    const bool written = ::_write(fd, text.data(), static_cast<unsigned>(text.size())) == static_cast<int>(text.size());
    return ::_close(fd) == 0 && written;
#else
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && written;
#endif
}

}  // namespace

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
    const int fd = CreateOwnersFile(path);
    if (fd < 0) {
        error = errno == EEXIST ? path + " exists already; a new key goes into a new file" : "cannot create " + path;
        return false;
    }
    if (!WriteAndClose(fd, text)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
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
