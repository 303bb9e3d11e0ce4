#include "platform/socket_owner.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <optional>
#include <string>
#include <system_error>

namespace tavren::platform {
namespace {

constexpr std::string_view kListenState = "0A";

// The pieces are views into `line`. A run of blanks counts as one separator, so padding makes no
// empty columns.
std::vector<std::string_view> columns(std::string_view line) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
      ++at;
    const size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t')
      ++at;
    if (at > start) out.push_back(line.substr(start, at - start));
  }
  return out;
}

template <typename T>
std::optional<T> parse_number(std::string_view text, int base) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text must be a number that fits: "1F90" in base 16 gives 8080, but "1F9x" or an
  // empty text gives nothing.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "0100007F:1F90": the address as the kernel's 32-bit word in this machine's order, then
// the port.
bool is_loopback_port(std::string_view local, uint16_t port) {
  const size_t colon = local.find(':');
  if (colon == std::string_view::npos) return false;
  const auto address = parse_number<uint32_t>(local.substr(0, colon), 16);
  const auto found_port = parse_number<uint16_t>(local.substr(colon + 1), 16);
  // On a little-endian machine these bytes make 0x0100007F, matching the table's text there.
  constexpr auto kLoopbackWord = std::bit_cast<uint32_t>(std::array<uint8_t, 4>{127, 0, 0, 1});
  return address && found_port && *address == kLoopbackWord && *found_port == port;
}

}  // namespace

std::vector<uint64_t> loopback_listener_inodes(std::string_view proc_net_tcp, uint16_t port) {
  std::vector<uint64_t> inodes;
  size_t at = proc_net_tcp.find('\n');  // past the heading
  while (at != std::string_view::npos && at < proc_net_tcp.size()) {
    const size_t end = proc_net_tcp.find('\n', at + 1);
    const auto line =
        proc_net_tcp.substr(at + 1, end == std::string_view::npos ? end : end - at - 1);
    // Moves on before the checks, so that `continue` reaches the next line.
    at = end;
    // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
    const auto fields = columns(line);
    if (fields.size() < 10 || fields[3] != kListenState || !is_loopback_port(fields[1], port)) {
      continue;
    }
    if (const auto inode = parse_number<uint64_t>(fields[9], 10); inode && *inode != 0) {
      inodes.push_back(*inode);
    }
  }
  return inodes;
}

}  // namespace tavren::platform
