// Runs <count> locked updates, each adding the connection "<name>-<k>", for the
// concurrency tests; exits non-zero at the first failure.
#include <cstdio>
#include <string>

#include "client_settings/settings_update.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string name = argv[1];
  const int count = std::stoi(argv[2]);
  for (int k = 0; k < count; ++k) {
    auto id = name + "-" + std::to_string(k);
    auto status = tavren::client_settings::update_client_settings(
        [&](tavren::client_settings::Settings& s) { s.connections[id].id = id; });
    if (!status) {
      std::fprintf(stderr, "%s\n", status.error().full().c_str());
      return 1;
    }
  }
  return 0;
}
