#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavren::build_info {

// The identity of this build, fixed when it was built.
struct BuildInfo {
  std::string version;  // "1.0.11"
  std::string commit;   // twelve lower-case hexadecimal digits
  int64_t commit_date;  // Unix seconds; 0 when unknown
  bool release;
};

// A peer's build as its tag tells it.
struct PeerBuild {
  std::string commit;   // never empty
  int64_t commit_date;  // 0 when the tag gave no readable date

  bool operator==(const PeerBuild&) const = default;
};

// Whether a peer runs this very build; the commit decides, the date is for the logs.
struct BuildMatch {
  enum class Kind { Same, Different, Unknown };
  Kind kind = Kind::Unknown;
  std::optional<PeerBuild> peer;  // set unless Unknown
};

const BuildInfo& build_info();

// The "build" event of a program's start.
void log_build_info(std::string_view program);
void log_build_info(std::string_view program, const BuildInfo& info);

// "v1.0.11 0123456789ab (2025-01-02T03:04:05Z) release"
std::string describe_build(const BuildInfo& info);

// "vesk/<commit>/<commit date>", what the media host is told.
std::string build_tag(const BuildInfo& info);

std::optional<PeerBuild> parse_build_tag(std::string_view text);
BuildMatch compare_peer_build(std::string_view text);
BuildMatch compare_peer_build(std::string_view text, const BuildInfo& own);

// "<commit> (<date>)", or the commit alone when the date is unknown.
std::string describe_peer_build(const PeerBuild& peer);

// "%Y-%m-%dT%H:%M:%SZ" in UTC; nothing for 0 or a time the calendar cannot hold.
std::optional<std::string> format_build_time(int64_t seconds);

}  // namespace tavren::build_info
