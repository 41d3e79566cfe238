/*
 * Wraps LoadLibraryA, GetProcAddress and FreeLibrary, keeping the HMODULE as a plain pointer; a
 * failed load reports the numeric GetLastError code rather than text.
 */
#include "platform/dynamic_library.h"

#include <windows.h>

namespace platform {

bool DynamicLibrary::Open(const std::string& path, std::string& reason) {
    Close();
    handle_ = reinterpret_cast<void*>(::LoadLibraryA(path.c_str()));
    if (handle_) return true;
    reason = "Windows error " + std::to_string(::GetLastError());
    return false;
}

void* DynamicLibrary::Find(const char* name) const {
    return handle_ ? reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name)) : nullptr;
}

void DynamicLibrary::Close() {
    // Resetting handle_ lets the destructor run after an explicit Close without freeing twice.
    if (handle_) ::FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
}

}  // namespace platform
