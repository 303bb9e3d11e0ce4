#include <string>
#include <vector>

#include "client/client_main.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return tavren::client::client_exit_status(tavren::client::run_client_main(std::move(args)));
}
