/*
 * Writes and reads the tag by which two builds recognise each other, and compares a peer's tag
 * with the own build. Reading is strict about prefix and commit but lenient about the date: a bad
 * date becomes 0 and the peer still counts as known.
 */
#include <charconv>

#include <fmt/format.h>

#include "build_info/build_info.hpp"

namespace tavren::build_info {
namespace {

constexpr std::string_view kTagPrefix = "vesk/";

// An optional single sign, then digits only; anything else, or overflow, gives 0.
int64_t tag_date(std::string_view text) {
  const bool has_sign = text.starts_with('+') || text.starts_with('-');
  const std::string_view digits = text.substr(has_sign ? 1 : 0);
  if (digits.empty()) return 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
  }
  // from_chars accepts a minus but no plus, so only the plus is cut. Keeping the minus lets the
  // lowest int64_t parse, whose digits alone would overflow.
  const std::string_view number = text.starts_with('+') ? digits : text;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return 0;
  return value;
}

}  // namespace

std::string build_tag(const BuildInfo& info) {
  return fmt::format("{}{}/{}", kTagPrefix, info.commit, info.commit_date);
}

std::optional<PeerBuild> parse_build_tag(std::string_view text) {
  if (!text.starts_with(kTagPrefix)) return std::nullopt;
  text.remove_prefix(kTagPrefix.size());
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  // Only the first slash splits: "vesk/abc/1/2" leaves "1/2" as the date, which gives 0.
  return PeerBuild{std::string(text.substr(0, slash)), tag_date(text.substr(slash + 1))};
}

BuildMatch compare_peer_build(std::string_view text) {
  return compare_peer_build(text, build_info());
}

BuildMatch compare_peer_build(std::string_view text, const BuildInfo& own) {
  auto peer = parse_build_tag(text);
  if (!peer) return {};
  // An exact comparison: letter case and length count.
  const auto kind =
      peer->commit == own.commit ? BuildMatch::Kind::Same : BuildMatch::Kind::Different;
  return {kind, std::move(peer)};
}

std::string describe_peer_build(const PeerBuild& peer) {
  if (auto date = format_build_time(peer.commit_date)) {
    return fmt::format("{} ({})", peer.commit, *date);
  }
  return peer.commit;
}

}  // namespace tavren::build_info
