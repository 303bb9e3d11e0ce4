#include "client/window/system/display_scaling.hpp"

namespace tavren::client {

// SDL's X11 windows already have the logical size asked for.
void use_display_scaling() {}

}  // namespace tavren::client
