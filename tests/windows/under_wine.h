#pragma once
// What the Windows stage's tests share: the stage names the exes, the wine
// launcher and the prefix in the environment; wine sees Linux paths as Z:.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace wineruns {

inline std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

inline std::string WinePath(const std::filesystem::path& path) { return "Z:" + path.string(); }

}  // namespace wineruns
