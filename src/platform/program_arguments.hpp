#pragma once

#include <string>
#include <vector>

namespace tavren::platform {

// The arguments this program was started with, after its own name, as UTF-8 (bytes that are
// not become U+FFFD). On Windows they are read from the wide command line, so that text in
// any language arrives whole; `argv` is that of the C runtime's narrow main.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace tavren::platform
