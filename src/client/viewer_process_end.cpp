/*
 * Turns a run's result into an exit status and ends the process at once.
 */
#include "client/viewer_process_end.hpp"

#include <cstdio>
#include <cstdlib>

#include "client/client_main.hpp"

namespace tavren::client {

void end_viewer_process(const Status& result) {
  const int status = client_exit_status(result);
  // _Exit is not required to flush, so buffered output could be lost without this.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace tavren::client
