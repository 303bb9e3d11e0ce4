/*
 * Hands the platform's argument list to the client and returns its exit status.
 */
#include "client/client_main.hpp"
#include "platform/program_arguments.hpp"

int main(int argc, char** argv) {
  return tavren::client::client_exit_status(
      tavren::client::run_client_main(tavren::platform::program_arguments(argc, argv)));
}
