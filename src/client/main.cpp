#include <cstdio>
#include <string_view>

#include "client/help_text.hpp"

int main(int argc, char** argv) {
  bool help = argc > 1 && std::string_view(argv[1]) == "help";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "-h" || arg == "--help") help = true;
  }
  if (help) {
    const std::string_view text = tavren::client::help_text();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  std::fputs("tavren-client: sessions are not available in this build yet.\n", stderr);
  return 1;
}
