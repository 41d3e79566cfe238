#pragma once
// What a backend keeps of an open device, socket or event: a descriptor on
// POSIX, a HANDLE or SOCKET on Windows. -1 means none on both.
#include <cstdint>

namespace platform {

#ifdef _WIN32
using NativeHandle = std::intptr_t;
#else
using NativeHandle = int;
#endif

}  // namespace platform
