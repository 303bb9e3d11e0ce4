/*
 * Names one executable's lock and advert files after a hash of its path, so that launches of the
 * same copy meet at the same files.
 */
#include "desktop/instance/instance_files.hpp"

#include <fmt/format.h>

#include "platform/native_path.hpp"
#include "platform/unicode_case.hpp"

namespace tavren::desktop {

std::string instance_key(const std::filesystem::path& executable) {
  return platform::unicode_lower(platform::path_text(executable));
}

uint64_t instance_hash(std::string_view key) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : key) {
    // The cast keeps a byte from 0x80 up from being sign-extended, which would change the upper
    // bits of the hash too.
    hash ^= static_cast<uint8_t>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

InstanceFiles::InstanceFiles(std::filesystem::path folder, uint64_t hash)
    : folder_(std::move(folder)), stem_(fmt::format("instance-{:016x}", hash)) {}

std::filesystem::path InstanceFiles::lock() const {
  return folder_ / (stem_ + ".lock");
}

std::filesystem::path InstanceFiles::advert() const {
  return folder_ / (stem_ + ".json");
}

// The pid keeps the temporary names of two running processes apart.
std::filesystem::path InstanceFiles::advert_temporary(uint32_t pid) const {
  return folder_ / fmt::format("{}.json.{}.tmp", stem_, pid);
}

}  // namespace tavren::desktop
