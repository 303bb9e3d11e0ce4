#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "env/log_targets.hpp"
#include "platform/files.hpp"
#include "platform/native_path.hpp"

namespace tavren::log {

enum class Level : uint8_t { Error = 1, Warn, Info, Debug, Trace };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

// One named value of an event, already in its display form.
struct Field {
  std::string name;
  std::string value;

  Field(std::string_view n, std::string_view v) : name(n), value(v) {}
  Field(std::string_view n, const std::string& v) : name(n), value(v) {}
  Field(std::string_view n, const char* v) : name(n), value(v) {}
  Field(std::string_view n, bool v) : name(n), value(v ? "true" : "false") {}
  Field(std::string_view n, const std::filesystem::path& v)
      : name(n), value(platform::path_text(v)) {}
  template <typename T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
  Field(std::string_view n, T v) : name(n), value(fmt::format("{}", v)) {}
};

// A field as the function forms take it: its name and a view of its value, put into its
// display form only for an event that passes the first check. It lives for the one call it
// is written in.
class FieldArg {
 public:
  template <typename T>
  requires std::is_constructible_v<Field, std::string_view, const T&> FieldArg(
      std::string_view name, const T& value)
      : name_(name), value_(&value), make_(&make_field<T>) {}

  Field field() const { return make_(name_, value_); }

 private:
  template <typename T>
  static Field make_field(std::string_view name, const void* value) {
    return Field(name, *static_cast<const T*>(value));
  }

  std::string_view name_;
  const void* value_;
  Field (*make_)(std::string_view, const void*);
};

struct Event {
  std::chrono::system_clock::time_point time;
  Level level;
  std::string target;
  std::string message;
  std::vector<Field> fields;

  // The value of the named field, or nothing.
  std::optional<std::string> field(std::string_view name) const;
};

// Where events go once they pass the filter.
class Sink {
 public:
  virtual ~Sink() = default;
  // The sink's line for one event. Called outside the logger's lock, from any thread, so
  // formatting never holds up another thread's event.
  virtual std::string format(const Event& event) const = 0;
  // One whole line, under the logger's lock: lines reach a sink one at a time, in order.
  virtual void write(std::string_view line) = 0;
};

// The directive grammar: comma-separated `level`, `target` or `target=level`, where a
// level is trace, debug, info, warn, error or off. The most specific target wins; the
// bare level covers everything else.
class Filter {
 public:
  // Nothing when the text is not a filter.
  static std::optional<Filter> parse(std::string_view text);
  static Filter at(Level level);

  bool enabled(Level level, std::string_view target) const;
  // The most verbose level any directive lets through; 0 when everything is off.
  uint8_t most_verbose() const;

 private:
  struct Directive {
    std::string target;  // empty for the bare level
    uint8_t max;         // 0 = off, else the most verbose level let through
  };
  std::vector<Directive> directives_;
  uint8_t default_max_ = 0;
};

// The line form: UTC time stamp, the level between blanks, "target: message", then each
// field as a blank, its name, "=" and its value.
std::string format_line(const Event& event, bool colour);

std::unique_ptr<Sink> stdout_sink(bool colour);
std::unique_ptr<Sink> file_sink(int fd);  // takes ownership of the descriptor
std::unique_ptr<Sink> file_sink(platform::File file);

// Installs the process-wide logger. Events before this go nowhere (but to captures).
void install(Filter filter, std::vector<std::unique_ptr<Sink>> sinks);

namespace detail {
// The most verbose level any event can pass: the installed filter's loosest directive, or
// trace while a capture lives. Written under the logger's lock, read without it.
extern std::atomic<uint8_t> level_gate;
}  // namespace detail

// The first check, a load and a compare: false means no sink or capture takes the event.
inline bool may_emit(Level level) {
  return static_cast<uint8_t>(level) <= detail::level_gate.load(std::memory_order_relaxed);
}

bool enabled(Level level, std::string_view target);
void emit(Level level, std::string_view target, std::string message,
          std::vector<Field> fields = {});

// The call form for hot paths: the message and fields are evaluated only when the level
// passes the first check; the full per-target filter follows in emit.
//   TAVREN_LOG_TRACE(kMediaTarget, "decode: frame", {{"pts", pts}, {"bytes", size}});
#define TAVREN_LOG(level, target, ...)                               \
  do {                                                               \
    if (const ::tavren::log::Level tavren_log_level_ = (level);      \
        ::tavren::log::may_emit(tavren_log_level_)) {                \
      ::tavren::log::emit(tavren_log_level_, (target), __VA_ARGS__); \
    }                                                                \
  } while (false)
#define TAVREN_LOG_ERROR(...) TAVREN_LOG(::tavren::log::Level::Error, __VA_ARGS__)
#define TAVREN_LOG_WARN(...) TAVREN_LOG(::tavren::log::Level::Warn, __VA_ARGS__)
#define TAVREN_LOG_INFO(...) TAVREN_LOG(::tavren::log::Level::Info, __VA_ARGS__)
#define TAVREN_LOG_DEBUG(...) TAVREN_LOG(::tavren::log::Level::Debug, __VA_ARGS__)
#define TAVREN_LOG_TRACE(...) TAVREN_LOG(::tavren::log::Level::Trace, __VA_ARGS__)

namespace detail {
// The function forms past the first check: builds the fields and emits.
void emit_args(Level level, std::string_view target, std::string_view message,
               std::initializer_list<FieldArg> fields);
}  // namespace detail

// The function forms: as cheap as the call form when the level is filtered out, as their
// fields stay views until the first check passes; their arguments are still evaluated, so a
// message or field that is costly to make belongs in the call form. A list built beforehand
// (fields that vary) is taken whole.
//   log::info(kAppTarget, "settings: loaded", {{"path", path}, {"entries", count}});
inline void error(std::string_view target, std::string_view message,
                  std::initializer_list<FieldArg> fields = {}) {
  if (may_emit(Level::Error)) detail::emit_args(Level::Error, target, message, fields);
}
inline void error(std::string_view target, std::string_view message, std::vector<Field> fields) {
  if (may_emit(Level::Error)) emit(Level::Error, target, std::string(message), std::move(fields));
}
inline void warn(std::string_view target, std::string_view message,
                 std::initializer_list<FieldArg> fields = {}) {
  if (may_emit(Level::Warn)) detail::emit_args(Level::Warn, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, std::vector<Field> fields) {
  if (may_emit(Level::Warn)) emit(Level::Warn, target, std::string(message), std::move(fields));
}
inline void info(std::string_view target, std::string_view message,
                 std::initializer_list<FieldArg> fields = {}) {
  if (may_emit(Level::Info)) detail::emit_args(Level::Info, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, std::vector<Field> fields) {
  if (may_emit(Level::Info)) emit(Level::Info, target, std::string(message), std::move(fields));
}
inline void debug(std::string_view target, std::string_view message,
                  std::initializer_list<FieldArg> fields = {}) {
  if (may_emit(Level::Debug)) detail::emit_args(Level::Debug, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message, std::vector<Field> fields) {
  if (may_emit(Level::Debug)) emit(Level::Debug, target, std::string(message), std::move(fields));
}
inline void trace(std::string_view target, std::string_view message,
                  std::initializer_list<FieldArg> fields = {}) {
  if (may_emit(Level::Trace)) detail::emit_args(Level::Trace, target, message, fields);
}
inline void trace(std::string_view target, std::string_view message, std::vector<Field> fields) {
  if (may_emit(Level::Trace)) emit(Level::Trace, target, std::string(message), std::move(fields));
}

// Records every event emitted while it lives, whatever the filter; for tests.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<Event> events() const;
  // The events whose message is exactly `message`.
  std::vector<Event> with_message(std::string_view message) const;
  void clear();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tavren::log
