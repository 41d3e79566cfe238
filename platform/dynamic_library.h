#pragma once
// A shared library (.so, .dll) loaded while the program runs, and the functions it exports by name.
#include <string>

namespace platform {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary() { Close(); }
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // False with the system's reason; a library open before is closed first.
    bool Open(const std::string& path, std::string& reason);
    // The exported function or object; null when the library has none of that name.
    void* Find(const char* name) const;
    void Close();

private:
    void* handle_ = nullptr;
};

}  // namespace platform
