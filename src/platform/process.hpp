/*
 * Declares the call that gives this process's id as a number.
 */
#pragma once

#include <cstdint>

namespace tavren::platform {

uint32_t process_id();

}  // namespace tavren::platform
