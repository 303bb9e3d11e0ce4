/*
 * Keeps a tree of registry keys in sorted maps and stores it as JSON text in one file.
 * RegistryHive holds the data and the matching rules. MemoryRegistry guards one hive with a mutex,
 * while FileRegistry keeps no hive and loads one from disk for each call. Its writes all go
 * through change(), which locks, loads, alters the hive, writes a temporary file and puts that in
 * place of the old one.
 */
#include "platform/registry.hpp"

#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/file_info.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "platform/unicode_case.hpp"

namespace tavren::platform {
namespace {

// The pieces of a key path; nothing when one is empty, which Windows refuses as well.
std::optional<std::vector<std::string_view>> key_pieces(std::string_view key) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    const size_t slash = key.find('\\', start);
    const auto piece = key.substr(start, slash == std::string_view::npos ? slash : slash - start);
    // Catches an empty path and a leading, doubled or trailing backslash. For "a\" the second
    // round starts at 2, the length, where substr is still valid and gives an empty piece.
    if (piece.empty()) return std::nullopt;
    pieces.push_back(piece);
    if (slash == std::string_view::npos) return pieces;
    start = slash + 1;
  }
}

// Key paths and value names both pass through here before they reach a map, which is what makes
// matching ignore letter case.
std::string fold(std::string_view name) {
  return unicode_lower(name);
}

Result<std::string> folded_key(std::string_view key) {
  if (!key_pieces(key)) return registry_error(kRegistryBadArgument);
  return fold(key);
}

// No name and an empty name both give "", so they mean the same default value.
std::string folded_name(std::optional<std::string_view> name) {
  return name ? fold(*name) : std::string();
}

}  // namespace

// The code travels as the error's detail, so a caller can tell cases apart without reading the
// text.
Error registry_error(int code) {
  return Error::with(RegistryError{code}, registry_error_text(code));
}

void RegistryHive::create_key(const std::string& path) {
  // Every parent exists as a key of its own, as in the real hive.
  size_t slash = path.find('\\');
  // For "a\b\c" the prefixes are "a", "a\b" and, once no backslash is left, the whole path.
  while (true) {
    const std::string prefix = path.substr(0, slash);
    // An existing key is left alone, with its values and its first spelling.
    keys_.try_emplace(fold(prefix), Key{prefix, {}});
    if (slash == std::string::npos) return;
    slash = path.find('\\', slash + 1);
  }
}

Status RegistryHive::set_string(std::string_view key, std::optional<std::string_view> name,
                                std::string_view data) {
  // Must come before create_key, which checks nothing: a malformed path then leaves the hive
  // unchanged.
  TAVREN_ASSIGN_OR_RETURN(const std::string folded, folded_key(key));
  create_key(std::string(key));
  // at() finds the key because create_key has just added the whole path under the same folding.
  auto& values = keys_.at(folded).values;
  // An existing value keeps the name it was first written with; only its data is replaced below.
  auto [it, added] =
      values.try_emplace(folded_name(name), Value{std::string(name.value_or("")), {}});
  it->second.data = std::string(data);
  return success();
}

Result<std::string> RegistryHive::get_string(std::string_view key,
                                             std::optional<std::string_view> name) const {
  TAVREN_ASSIGN_OR_RETURN(const std::string folded, folded_key(key));
  const auto found = keys_.find(folded);
  if (found == keys_.end()) return registry_error(kRegistryNotFound);
  const auto value = found->second.values.find(folded_name(name));
  if (value == found->second.values.end()) return registry_error(kRegistryNotFound);
  return value->second.data;
}

Status RegistryHive::delete_tree(std::string_view key) {
  TAVREN_ASSIGN_OR_RETURN(const std::string folded, folded_key(key));
  const auto found = keys_.find(folded);
  if (found == keys_.end()) return registry_error(kRegistryNotFound);
  keys_.erase(found);
  // Subkeys sort together after "<key>\", though not right after the key itself: a sibling
  // such as "<key>.x" sorts in between.
  const std::string below = folded + "\\";
  // The backslash in the prefix keeps siblings out: deleting "a" takes "a\b" but leaves "ab".
  auto it = keys_.lower_bound(below);
  while (it != keys_.end() && it->first.starts_with(below))
    it = keys_.erase(it);
  return success();
}

// Writes the paths and names as first spelled, not folded; parse() folds them again.
std::string RegistryHive::serialise() const {
  nlohmann::ordered_json keys = nlohmann::ordered_json::array();
  for (const auto& [folded, key] : keys_) {
    nlohmann::ordered_json values = nlohmann::ordered_json::array();
    for (const auto& [folded_value, value] : key.values) {
      values.push_back({{"name", value.name}, {"data", value.data}});
    }
    keys.push_back({{"path", key.path}, {"values", std::move(values)}});
  }
  return nlohmann::ordered_json{{"keys", std::move(keys)}}.dump(2) + "\n";
}

Result<RegistryHive> RegistryHive::parse(std::string_view text) {
  // With exceptions turned off, malformed text gives a discarded value, tested first below.
  const auto document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object() || !document.contains("keys") ||
      !document["keys"].is_array()) {
    return registry_error(kRegistryCorrupt);
  }
  RegistryHive hive;
  for (const auto& key : document["keys"]) {
    if (!key.is_object() || !key.contains("path") || !key["path"].is_string() ||
        !key.contains("values") || !key["values"].is_array()) {
      return registry_error(kRegistryCorrupt);
    }
    const std::string path = key["path"].get<std::string>();
    // Checked here so that a bad path in the file reads as corrupt (1009), not as a caller's bad
    // argument (87).
    if (!key_pieces(path)) return registry_error(kRegistryCorrupt);
    // Needed apart from set_string, so that a key without values survives a round trip.
    hive.create_key(path);
    for (const auto& value : key["values"]) {
      if (!value.is_object() || !value.contains("name") || !value["name"].is_string() ||
          !value.contains("data") || !value["data"].is_string()) {
        return registry_error(kRegistryCorrupt);
      }
      const std::string name = value["name"].get<std::string>();
      // Turns the stored empty name back into the default value. The view borrows from `name`,
      // which outlives the call.
      const std::optional<std::string_view> value_name =
          name.empty() ? std::nullopt : std::optional<std::string_view>(name);
      TAVREN_RETURN_IF_ERROR(hive.set_string(path, value_name, value["data"].get<std::string>()));
    }
  }
  return hive;
}

Status MemoryRegistry::set_string(std::string_view key, std::optional<std::string_view> name,
                                  std::string_view data) {
  MutexLock lock(mutex_);
  return hive_.set_string(key, name, data);
}

Result<std::string> MemoryRegistry::get_string(std::string_view key,
                                               std::optional<std::string_view> name) {
  MutexLock lock(mutex_);
  return hive_.get_string(key, name);
}

Status MemoryRegistry::delete_tree(std::string_view key) {
  MutexLock lock(mutex_);
  return hive_.delete_tree(key);
}

namespace {

// The lock beside the hive file: an OS lock, so that it ends with its holder.
class HiveLock {
 public:
  // The lock is on a file of its own because the hive file gets replaced, and a lock on the old
  // file would not hold back a process that opens the new one. The folder is made first, so that
  // the lock file can be created on first use.
  static Result<HiveLock> take(const std::filesystem::path& file) {
    TAVREN_RETURN_IF_ERROR(make_directories(file.parent_path()));
    auto lock_path = file;
    lock_path += ".lock";
    TAVREN_ASSIGN_OR_RETURN(File opened, open_lock_file(lock_path));
    TAVREN_RETURN_IF_ERROR(lock_file(opened));
    return HiveLock(std::move(opened));
  }

 private:
  explicit HiveLock(File file) : file_(std::move(file)) {}
  File file_;  // closing it ends the lock
};

// Gives code 1016 and keeps the cause's full text as context.
Error unavailable(Error cause) {
  return registry_error(kRegistryUnavailable).context(cause.full());
}

}  // namespace

Result<RegistryHive> FileRegistry::load() const {
  auto text = read_file(*file_);
  if (!text.ok()) {
    // A file not yet written counts as an empty hive, which lets the first set_string create it.
    // Other read failures must not, or the next write would replace the stored values with an
    // empty hive.
    if (io_error_kind(text.error()) == IoErrorKind::NotFound) return RegistryHive{};
    return unavailable(std::move(text).error());
  }
  return RegistryHive::parse(*text);
}

template <typename Change>
Status FileRegistry::change(Change change) {
  if (!file_) return registry_error(kRegistryUnavailable);
  // Held until this method returns, so that no other writer's change can fall between the load and
  // the replacement and be lost.
  auto lock = HiveLock::take(*file_);
  if (!lock.ok()) return unavailable(std::move(lock).error());
  TAVREN_ASSIGN_OR_RETURN(RegistryHive hive, load());
  // A failed change returns before anything is written, as when delete_tree finds no such key.
  TAVREN_RETURN_IF_ERROR(change(hive));
  auto temporary = *file_;
  // Process 42 writes "registry.json.42.tmp" beside "registry.json", so the hive file is not
  // touched until its new text is complete.
  temporary += fmt::format(".{}.tmp", process_id());
  if (auto written = write_whole_file(temporary, hive.serialise()); !written.ok()) {
    return unavailable(std::move(written).error());
  }
  if (auto replaced = replace_file(temporary, *file_); !replaced.ok()) {
    (void)remove_file(temporary);
    return unavailable(std::move(replaced).error());
  }
  return success();
}

Status FileRegistry::set_string(std::string_view key, std::optional<std::string_view> name,
                                std::string_view data) {
  return change([&](RegistryHive& hive) { return hive.set_string(key, name, data); });
}

Result<std::string> FileRegistry::get_string(std::string_view key,
                                             std::optional<std::string_view> name) {
  if (!file_) return registry_error(kRegistryUnavailable);
  // Writers replace the file whole, so a reader needs no lock.
  TAVREN_ASSIGN_OR_RETURN(const RegistryHive hive, load());
  return hive.get_string(key, name);
}

Status FileRegistry::delete_tree(std::string_view key) {
  return change([&](RegistryHive& hive) { return hive.delete_tree(key); });
}

// Nothing when the folder is unknown; a FileRegistry given that answers its calls with error 1016.
std::optional<std::filesystem::path> user_registry_file() {
  auto folder = roaming_app_data_dir();
  if (!folder) return std::nullopt;
  return *folder / "tavren" / "registry.json";
}

}  // namespace tavren::platform
