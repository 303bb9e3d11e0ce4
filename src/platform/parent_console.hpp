#pragma once

namespace tavren::platform {

// A window program on Windows has no console of its own: when it was started from one and has
// no output of its own, its standard output and error go to that console, so that what it
// prints for its command-line options is seen. Nothing on this machine, where a program
// always has the output it was given.
void use_parent_console();

}  // namespace tavren::platform
