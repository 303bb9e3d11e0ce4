#pragma once

#include <string>

#include "platform/error.hpp"

namespace tavren::client {

inline constexpr int kErrorExitStatus = 1;

// What standard error gets for an error that ends the viewer; the launcher reads it:
//   Error: <message>
//
//   Caused by:
//       <the one cause>        or, for several:    0: <cause>
//                                                  1: <cause>
std::string format_error_report(const Error& error);

// Logs "tavren-client is exiting on an error: ..." with the whole chain, then writes the
// report to standard error.
void report_exit_error(const Error& error);

}  // namespace tavren::client
