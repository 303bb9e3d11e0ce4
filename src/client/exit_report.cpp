/*
 * Formats an Error for standard error and, when the viewer ends on one, logs the full chain before
 * writing that text.
 */
#include "client/exit_report.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "env/log.hpp"

namespace tavren::client {
namespace {

// Continuation lines of a cause start at the column its first line started at.
std::string indent_continuations(const std::string& text, size_t column) {
  std::string out;
  const std::string indent(column, ' ');
  for (const char c : text) {
    out += c;
    if (c == '\n') out += indent;
  }
  return out;
}

}  // namespace

std::string format_error_report(const Error& error) {
  std::string out = "Error: " + error.message() + "\n";
  const std::vector<std::string> causes = error.causes();
  if (!causes.empty()) {
    out += "\nCaused by:\n";
    // A single cause is not numbered, so its text starts after four blanks.
    if (causes.size() == 1) {
      out += "    " + indent_continuations(causes.front(), 4) + "\n";
    } else {
      for (size_t i = 0; i < causes.size(); ++i) {
        // The index takes five columns and ": " two more, so cause text starts at column 7, and
        // continuation lines are indented by the same 7.
        out += fmt::format("{:>5}: {}\n", i, indent_continuations(causes[i], 7));
      }
    }
  }
  return out;
}

void report_exit_error(const Error& error) {
  log::error(log::kClientAppTarget, "tavren-client is exiting on an error: " + error.full());
  // Buffered standard output goes out first, so it does not land after the report when both
  // streams share a terminal.
  std::fflush(stdout);
  const std::string report = format_error_report(error);
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tavren::client
