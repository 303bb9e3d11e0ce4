#pragma once

#include <string>
#include <vector>

#include "platform/error.hpp"

namespace tavren::client {

// The viewer from its argument list (program path first): help, logging, the panic
// report, the build identity, the trust list, options, the environment's preferences,
// then the one thing the command line asks for.
Status run_client_main(std::vector<std::string> args);

// The process's exit status for it: 0, or 1 after the error report on standard error.
int client_exit_status(const Status& result);

}  // namespace tavren::client
