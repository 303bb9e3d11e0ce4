#pragma once

#include <string>
#include <vector>

#include "platform/text.hpp"

namespace tavren::platform {

// The program's command line as main() was given it, each argument a NativeString: the bytes
// here; on Windows the wide command line's words as WTF-8 (main's own are the ANSI code page's,
// which cannot hold every path or name).
std::vector<NativeString> program_arguments(int argc, char** argv);

}  // namespace tavren::platform
