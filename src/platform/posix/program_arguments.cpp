/*
 * Passes the arguments through utf8_lossy, leaving out argv[0], which by convention names the
 * program.
 */
#include "platform/program_arguments.hpp"

#include "platform/text.hpp"

namespace tavren::platform {

std::vector<std::string> program_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i)
    arguments.push_back(utf8_lossy(argv[i]));
  return arguments;
}

}  // namespace tavren::platform
