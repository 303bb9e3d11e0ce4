#pragma once

#include "platform/error.hpp"

namespace tavren::platform::win32 {

// Starts Winsock once for the whole process (it stays up until the process ends).
Status start_winsock();

}  // namespace tavren::platform::win32
