#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavren::desktop {

// Two launches share an instance exactly when their keys are equal: the executable's path
// as text, lower-cased by the full Unicode mapping, so that paths differing only in case
// share.
std::string instance_key(const std::filesystem::path& executable);

// A 64-bit FNV-1a hash of the key's UTF-8 bytes: the same in every process and copy.
uint64_t instance_hash(std::string_view key);

// The files of one installed copy in the instance folder.
class InstanceFiles {
 public:
  InstanceFiles(std::filesystem::path folder, uint64_t hash);

  const std::filesystem::path& folder() const { return folder_; }
  // "instance-<h>.lock", h being the hash as 16 lower-case hexadecimal digits.
  std::filesystem::path lock() const;
  // "instance-<h>.json".
  std::filesystem::path advert() const;
  // "instance-<h>.json.<pid>.tmp".
  std::filesystem::path advert_temporary(uint32_t pid) const;

 private:
  std::filesystem::path folder_;
  std::string stem_;
};

}  // namespace tavren::desktop
