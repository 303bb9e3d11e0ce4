#pragma once

#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace tavren::platform {

// Hands a link to the desktop, which opens it with the user's chosen program.
class ShellOpener {
 public:
  virtual ~ShellOpener() = default;
  // Success once the opener has started; what it then does is not waited for.
  virtual Status open(std::string_view link) = 0;
  // What opens the links, as a sentence names it when one could not be opened: the
  // system's opener unless told otherwise.
  virtual std::string name() const;
};

// Starts `program link` (xdg-open here) with an argument list, never through a shell, and
// does not wait: in its generic mode xdg-open runs the browser in the foreground. A helper
// thread reaps the child when it ends.
class ProgramShellOpener final : public ShellOpener {
 public:
  explicit ProgramShellOpener(std::string program = "xdg-open") : program_(std::move(program)) {}
  Status open(std::string_view link) override;
  // "Windows" there, where the shell opens links; the program here.
  std::string name() const override;

 private:
  std::string program_;
};

// The opener of this machine.
ShellOpener& system_shell_opener();

inline std::string ShellOpener::name() const {
  return system_shell_opener().name();
}

}  // namespace tavren::platform
