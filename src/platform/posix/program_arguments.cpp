#include "platform/program_arguments.hpp"

namespace tavren::platform {

std::vector<NativeString> program_arguments(int argc, char** argv) {
  return std::vector<NativeString>(argv, argv + argc);
}

}  // namespace tavren::platform
