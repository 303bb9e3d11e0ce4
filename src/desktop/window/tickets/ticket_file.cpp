/*
 * Turns a ticket link into a JSON file with a random name, and recognises such names later. The
 * writer and the recogniser share the constants for prefix, suffix and random length, so the form
 * of the name has to be changed there for both.
 */
#include "desktop/window/tickets/ticket_file.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/private_folder.hpp"
#include "platform/random.hpp"
#include "protocol/ticket/ticket_link.hpp"

namespace tavren::desktop {
namespace {

constexpr std::string_view kNamePrefix = "ticket-";
constexpr std::string_view kNameSuffix = ".tavren";
constexpr std::size_t kRandomBytes = 8;

}  // namespace

Result<std::filesystem::path> write_private_ticket_file(const std::filesystem::path& folder,
                                                        std::string_view link) {
  // Decoded first, so a link that does not parse returns before a folder or file is made.
  TAVREN_ASSIGN_OR_RETURN(const std::string json, protocol::ticket_link_json(link));
  TAVREN_RETURN_IF_ERROR(platform::make_private_directory(folder),
                         fmt::format("making {}", folder.string()));
  std::array<uint8_t, kRandomBytes> random{};
  TAVREN_RETURN_IF_ERROR(platform::fill_random(random));
  std::string name(kNamePrefix);
  // Two lower-case hex digits a byte, zero-padded: 8 bytes give 16 digits, and the byte 10 gives
  // "0a".
  for (uint8_t byte : random)
    name += fmt::format("{:02x}", byte);
  const std::filesystem::path path = folder / (name + std::string(kNameSuffix));
  TAVREN_ASSIGN_OR_RETURN(auto file, platform::create_new_file(path, false, 0600),
                          fmt::format("creating {}", path.string()));
  // A partly written ticket is closed and removed; the caller gets the write error, even if the
  // removal fails too.
  if (Status written = file.write_all(json); !written.ok()) {
    file.close();
    (void)platform::remove_file(path);
    return std::move(written).error().context(fmt::format("writing {}", path.string()));
  }
  return path;
}

bool is_private_ticket_file_name(std::string_view name) {
  // 7 + 16 + 7 = 30 characters. With the length fixed, prefix and suffix cannot overlap and the
  // digits fill the middle.
  if (name.size() != kNamePrefix.size() + 2 * kRandomBytes + kNameSuffix.size()) return false;
  if (!name.starts_with(kNamePrefix) || !name.ends_with(kNameSuffix)) return false;
  const std::string_view digits = name.substr(kNamePrefix.size(), 2 * kRandomBytes);
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace tavren::desktop
