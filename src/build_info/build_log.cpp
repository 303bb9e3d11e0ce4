/*
 * Presents a build's identity as a log event or as one line of text. Without a usable date the
 * event says "unknown", while the line leaves the date out.
 */
#include <fmt/format.h>

#include "build_info/build_info.hpp"
#include "env/log.hpp"

namespace tavren::build_info {

void log_build_info(std::string_view program) {
  log_build_info(program, build_info());
}

void log_build_info(std::string_view program, const BuildInfo& info) {
  log::info(log::kBuildInfoTarget, "build",
            {{"program", program},
             {"version", info.version},
             {"commit", info.commit},
             {"commit_date", format_build_time(info.commit_date).value_or("unknown")},
             {"profile", info.release ? "release" : "debug"}});
}

std::string describe_build(const BuildInfo& info) {
  const auto date = format_build_time(info.commit_date);
  // The date piece brings its own spaces, so one space still parts commit and profile when there
  // is no date.
  return fmt::format("v{} {}{}{}", info.version, info.commit,
                     date ? fmt::format(" ({}) ", *date) : std::string(" "),
                     info.release ? "release" : "debug");
}

}  // namespace tavren::build_info
