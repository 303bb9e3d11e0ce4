#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/mutex.hpp"

namespace tavren::platform {

// The Windows error codes the registry reports, and the detail that carries one.
inline constexpr int kRegistryNotFound = 2;        // ERROR_FILE_NOT_FOUND
inline constexpr int kRegistryAccessDenied = 5;    // ERROR_ACCESS_DENIED
inline constexpr int kRegistryBadArgument = 87;    // ERROR_INVALID_PARAMETER
inline constexpr int kRegistryCorrupt = 1009;      // ERROR_BADDB
inline constexpr int kRegistryUnavailable = 1016;  // ERROR_REGISTRY_IO_FAILED

struct RegistryError {
  int code;
};

// The system's message for a code, as Windows words it, with the code:
// "The system cannot find the file specified. (os error 2)".
std::string registry_error_text(int code);
Error registry_error(int code);

// The user's hive (HKEY_CURRENT_USER) as far as string values go. Key paths are separated
// by backslashes; keys and value names match whatever their letter case. A value name of
// none is the key's default value.
class Registry {
 public:
  virtual ~Registry() = default;
  // Sets a string value, creating the key and its missing parents.
  virtual Status set_string(std::string_view key, std::optional<std::string_view> name,
                            std::string_view data) = 0;
  // A string value; error 2 when the key or the value is absent.
  virtual Result<std::string> get_string(std::string_view key,
                                         std::optional<std::string_view> name) = 0;
  // Deletes a key with all its subkeys and values; error 2 when there is no such key.
  virtual Status delete_tree(std::string_view key) = 0;
};

// The keys and values themselves, without storage.
class RegistryHive {
 public:
  Status set_string(std::string_view key, std::optional<std::string_view> name,
                    std::string_view data);
  Result<std::string> get_string(std::string_view key, std::optional<std::string_view> name) const;
  Status delete_tree(std::string_view key);

  // The file form: JSON, keys in order, each with its path and values.
  std::string serialise() const;
  static Result<RegistryHive> parse(std::string_view text);

 private:
  struct Value {
    std::string name;  // as first written; empty for the default value
    std::string data;
  };
  struct Key {
    std::string path;                     // as first written
    std::map<std::string, Value> values;  // by folded name
  };
  void create_key(const std::string& path);
  std::map<std::string, Key> keys_;  // by folded path
};

// A hive in memory, for tests.
class MemoryRegistry : public Registry {
 public:
  Status set_string(std::string_view key, std::optional<std::string_view> name,
                    std::string_view data) override;
  Result<std::string> get_string(std::string_view key,
                                 std::optional<std::string_view> name) override;
  Status delete_tree(std::string_view key) override;

 private:
  Mutex mutex_;
  RegistryHive hive_ TAVREN_GUARDED_BY(mutex_);
};

// A hive kept in one file, read and replaced whole under a lock for each operation, so that
// several processes see each other's values. The file stays untouched when it cannot be
// read as a hive.
class FileRegistry : public Registry {
 public:
  explicit FileRegistry(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

  Status set_string(std::string_view key, std::optional<std::string_view> name,
                    std::string_view data) override;
  Result<std::string> get_string(std::string_view key,
                                 std::optional<std::string_view> name) override;
  Status delete_tree(std::string_view key) override;

 private:
  template <typename Change>
  Status change(Change change);
  Result<RegistryHive> load() const;

  std::optional<std::filesystem::path> file_;
};

// "registry.json" in the folder `tavren` under the user's roaming application-data folder.
std::optional<std::filesystem::path> user_registry_file();

// The user's hive of this machine: the registry itself on Windows, a FileRegistry here.
Registry& user_registry();

// Tells the shell that links and file types have new handlers (SHChangeNotify on Windows).
void notify_associations_changed();

}  // namespace tavren::platform
