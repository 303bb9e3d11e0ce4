#pragma once

#include <string>

namespace tavren::desktop {

// What the registry says about this executable.
struct RegistrationStatus {
  enum class Kind { ThisCopy, OtherCopy, NotRegistered, Unsupported };

  Kind kind = Kind::NotRegistered;
  std::string path;     // OtherCopy: the program the scheme's open command names
  bool exists = false;  // OtherCopy: whether anything exists at that path

  static RegistrationStatus this_copy() { return {Kind::ThisCopy, {}, false}; }
  static RegistrationStatus not_registered() { return {Kind::NotRegistered, {}, false}; }
  static RegistrationStatus unsupported() { return {Kind::Unsupported, {}, false}; }
  static RegistrationStatus other_copy(std::string path, bool exists) {
    return {Kind::OtherCopy, std::move(path), exists};
  }

  friend bool operator==(const RegistrationStatus&, const RegistrationStatus&) = default;
};

// The sentence that describes a status.
std::string registration_status_text(const RegistrationStatus& status);

// The form log fields carry: "NotRegistered", `OtherCopy { path: "...", exists: true }`.
std::string debug_form(const RegistrationStatus& status);

}  // namespace tavren::desktop
