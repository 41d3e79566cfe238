/*
 * Opens a library with dlopen, resolving every symbol at load so missing ones fail Open, keeps its
 * symbols out of the global scope, finds exports with dlsym and unloads with dlclose.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace platform {

bool DynamicLibrary::Open(const std::string& path, std::string& reason) {
    Close();
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_) return true;
    const char* error = ::dlerror();
    reason = error ? error : "unknown error";
    return false;
}

void* DynamicLibrary::Find(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

void DynamicLibrary::Close() {
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
}

}  // namespace platform
