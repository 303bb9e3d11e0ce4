#pragma once

#include <thread>

namespace tavren::platform {

// Names a thread as the system's tools list it (at most 15 characters: Linux keeps no more).
// A name the system refuses leaves the thread unnamed.
void name_thread(std::thread::native_handle_type thread, const char* name);

}  // namespace tavren::platform
