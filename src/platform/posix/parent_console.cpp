/*
 * Does nothing on this platform, where the call returns at once.
 */
#include "platform/parent_console.hpp"

namespace tavren::platform {

void use_parent_console() {}

}  // namespace tavren::platform
