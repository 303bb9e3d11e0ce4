#pragma once

#include <cstdint>
#ifndef _WIN32
#include <sys/types.h>
#endif

namespace tavren::platform {

// The operating system's handles, as the public headers carry them: descriptors and process
// ids here, HANDLEs, SOCKETs and process ids on Windows. Only this header tells the two apart.
#ifdef _WIN32
using NativeHandle = void*;                                  // HANDLE
using NativeSocket = std::uintptr_t;                         // SOCKET
inline constexpr NativeSocket kNoSocket = ~NativeSocket{0};  // INVALID_SOCKET
using ProcessId = std::uint32_t;
#else
using NativeHandle = int;
using NativeSocket = int;
inline constexpr NativeSocket kNoSocket = -1;
using ProcessId = pid_t;
#endif
// No handle at all: an empty File, or the null device for a program's output.
inline const NativeHandle kNoHandle = NativeHandle(-1);

}  // namespace tavren::platform
