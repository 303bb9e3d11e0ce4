#pragma once

#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavren::client {

inline constexpr int kPanicExitStatus = 101;

// A broken invariant: thrown where the program cannot go on; the panic report names the
// place it was thrown from.
class Panic : public std::logic_error {
 public:
  explicit Panic(const std::string& text,
                 std::source_location where = std::source_location::current())
      : std::logic_error(text), where_(where) {}
  const std::source_location& where() const { return where_; }

 private:
  std::source_location where_;
};

// "panicked at src/client/main.cpp:10:5:\nthe text", or without the text part when it is
// empty; a foreign exception has no place, only its text.
std::string panic_description(std::string_view location, std::string_view text);
std::string panic_location(const std::source_location& where);

// Installs the report for whatever ends the process by std::terminate (an uncaught
// exception, a Panic, a noexcept breach): the ERROR "tavren-client panicked: ..." goes to
// the log, the platform-style report to standard error, and the process exits with 101.
void install_panic_report();

}  // namespace tavren::client
