/*
 * Carries log events to the installed sinks and to captures. An event first passes an atomic gate
 * without a lock, then takes a copy of the route under the dispatcher's mutex; it is filtered and
 * formatted unlocked, and the finished lines are written under the mutex again. Installing a route
 * and adding or removing a capture must both recompute the gate while holding that mutex, or
 * wanted events would be dropped early. Filters choose a target's level by its longest matching
 * directive.
 */
#include "env/log.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <mutex>

#include "platform/calendar.hpp"
#include "platform/mutex.hpp"
#include "platform/text.hpp"

namespace tavren::log {

// Held by both the Capture and the dispatcher. Its mutex lets a test read events while other
// threads log; emit takes it after the dispatcher's mutex, so code holding this one must not ask
// for the other.
struct Capture::State {
  mutable platform::Mutex mutex;
  std::vector<Event> events TAVREN_GUARDED_BY(mutex);
};

namespace detail {
// The most verbose level that may be wanted, 0 for none. constinit sets it at compile time, so
// events logged during static initialisation find the gate closed.
constinit std::atomic<uint8_t> level_gate{0};
}  // namespace detail

namespace {

// What install sets up, replaced whole: an event in flight keeps the sinks it was checked for.
struct Route {
  Filter filter;
  std::vector<std::unique_ptr<Sink>> sinks;
};

struct Dispatcher {
  // Held only to look up the route and to hand finished lines to the sinks.
  platform::Mutex mutex;
  std::shared_ptr<const Route> route TAVREN_GUARDED_BY(mutex);
  std::vector<std::shared_ptr<Capture::State>> captures TAVREN_GUARDED_BY(mutex);

  // With the mutex held, after the route or the captures change.
  void set_gate() TAVREN_REQUIRES(mutex) {
    uint8_t most = 0;
    if (!captures.empty()) {
      most = static_cast<uint8_t>(Level::Trace);  // captures see every event
    } else if (route) {
      // An upper bound over all targets: with info as default and one target at debug the gate is
      // 4, so debug events of other targets pass it and are refused later by the filter.
      most = route->filter.most_verbose();
    }
    // Relaxed: an event racing a change is judged again under the mutex.
    detail::level_gate.store(most, std::memory_order_relaxed);
  }
};

// The process-wide logger: installed once at start, captured by tests.
Dispatcher& dispatcher() {
  // Built at first use, so the initialisers of other statics can log; the language makes this
  // initialisation thread-safe.
  static Dispatcher instance;
  return instance;
}

// Only starts the colour; format_line ends it with a reset after the level name.
std::string_view colour_of(Level level) {
  switch (level) {
    case Level::Error:
      return "\x1b[31m";
    case Level::Warn:
      return "\x1b[33m";
    case Level::Info:
      return "\x1b[32m";
    case Level::Debug:
      return "\x1b[34m";
    case Level::Trace:
      return "\x1b[35m";
  }
  return "";
}

void write_fd(int fd, std::string_view text) {
  while (!text.empty()) {
    // write may take only part of the text: of 100 bytes with 60 taken, the next round sends the
    // other 40.
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;  // a log line that cannot be written is dropped
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// Closes its descriptor only when `owned`: standard output has to stay open when a route is
// replaced, while a log file ends with its sink.
class FdSink final : public Sink {
 public:
  FdSink(int fd, bool colour, bool owned) : fd_(fd), colour_(colour), owned_(owned) {}
  ~FdSink() override {
    if (owned_) ::close(fd_);
  }
  std::string format(const Event& event) const override { return format_line(event, colour_); }
  void write(std::string_view line) override { write_fd(fd_, line); }

 private:
  int fd_;
  bool colour_;
  bool owned_;
};

// A file of the platform's own (a HANDLE on Windows, where a descriptor is the C runtime's).
class FileSink final : public Sink {
 public:
  explicit FileSink(platform::File file) : file_(std::move(file)) {}
  std::string format(const Event& event) const override { return format_line(event, false); }
  void write(std::string_view line) override {
    (void)file_.write_all(line);  // a log line that cannot be written is dropped
  }

 private:
  platform::File file_;
};

// The numbers are compared with cast Level values, so the two must stay in step; 0 is the value
// for `off`. Upper and lower case are the same here.
std::optional<uint8_t> parse_level(std::string_view word) {
  const std::string lower = platform::ascii_lower(word);
  if (lower == "off") return 0;
  if (lower == "error") return 1;
  if (lower == "warn") return 2;
  if (lower == "info") return 3;
  if (lower == "debug") return 4;
  if (lower == "trace") return 5;
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  // isspace is undefined for negative values, which a plain char above 127 can be; hence the cast.
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
    s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
    s.remove_suffix(1);
  return s;
}

// Makes a filter text such as `app[x]` fail to parse instead of becoming a target that matches
// nothing.
bool valid_target(std::string_view target) {
  if (target.empty()) return false;
  return std::none_of(target.begin(), target.end(), [](char c) {
    return std::isspace(static_cast<unsigned char>(c)) || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '=' || c == '"';
  });
}

bool target_matches(std::string_view directive, std::string_view target) {
  if (target.size() < directive.size() || target.substr(0, directive.size()) != directive) {
    return false;
  }
  // Matches whole segments: `net` covers `net` and `net::tls` but not `network`. The size check
  // above keeps substr within range.
  return target.size() == directive.size() || target.substr(directive.size(), 2) == "::";
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "?";
}

std::optional<std::string> Event::field(std::string_view name) const {
  // When a name occurs twice, the first value is returned.
  for (const auto& f : fields) {
    if (f.name == name) return f.value;
  }
  return std::nullopt;
}

// Pieces between commas are a level, a target or target=level. `info,net=debug,gui` gives a
// default of 3, `net` at 4 and `gui` at 5. Empty pieces are skipped, but one bad piece refuses the
// whole text.
std::optional<Filter> Filter::parse(std::string_view text) {
  Filter filter;
  bool any = false;
  while (true) {
    const size_t comma = text.find(',');
    const std::string_view piece = trim(text.substr(0, comma));
    if (!piece.empty()) {
      any = true;
      const size_t eq = piece.find('=');
      if (eq == std::string_view::npos) {
        // A level name is tried first, so a target called `debug` can only be given in the form
        // with `=`. Of several bare levels the last one holds.
        if (auto level = parse_level(piece)) {
          filter.default_max_ = *level;
        } else if (valid_target(piece)) {
          // A target without a level lets everything through, up to trace.
          filter.directives_.push_back({std::string(piece), 5});
        } else {
          return std::nullopt;
        }
      } else {
        const std::string_view target = trim(piece.substr(0, eq));
        const auto level = parse_level(trim(piece.substr(eq + 1)));
        if (!level || !valid_target(target)) return std::nullopt;
        filter.directives_.push_back({std::string(target), *level});
      }
    }
    // Tested after the piece was handled, because the last piece has no comma behind it.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // Blank text or bare commas give no filter, so the caller can tell them from a filter that was
  // really set.
  if (!any) return std::nullopt;
  return filter;
}

Filter Filter::at(Level level) {
  Filter filter;
  filter.default_max_ = static_cast<uint8_t>(level);
  return filter;
}

bool Filter::enabled(Level level, std::string_view target) const {
  // The longest matching target decides, whatever the order: with `net::tls=trace,net=warn`,
  // `net::tls::x` gets 5 and `net::dns` gets 2. A target without a match gets the default.
  const Directive* best = nullptr;
  for (const auto& d : directives_) {
    // Later directives of the same target replace earlier ones.
    if (target_matches(d.target, target) && (!best || d.target.size() >= best->target.size())) {
      best = &d;
    }
  }
  const uint8_t max = best ? best->max : default_max_;
  return static_cast<uint8_t>(level) <= max;
}

uint8_t Filter::most_verbose() const {
  uint8_t most = default_max_;
  for (const auto& d : directives_)
    most = std::max(most, d.max);
  return most;
}

std::string format_line(const Event& event, bool colour) {
  const auto since = event.time.time_since_epoch();
  // floor rounds down before 1970 too, so the microseconds stay within 0 to 999999: a quarter
  // second before the epoch is second -1 plus 750000.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(since - seconds).count();
  const platform::UtcDateTime utc = platform::utc_from_unix_seconds(seconds.count());

  fmt::memory_buffer line;
  auto out = std::back_inserter(line);
  fmt::format_to(out, "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z ", utc.year, utc.month, utc.day,
                 utc.hour, utc.minute, utc.second, micros);
  if (colour) {
    // The name is padded to five inside the escape codes, so the targets line up with and without
    // colour.
    fmt::format_to(out, "{}{:>5}\x1b[0m", colour_of(event.level), level_name(event.level));
  } else {
    fmt::format_to(out, "{:>5}", level_name(event.level));
  }
  fmt::format_to(out, " {}: {}", event.target, event.message);
  for (const auto& f : event.fields)
    fmt::format_to(out, " {}={}", f.name, f.value);
  line.push_back('\n');
  return fmt::to_string(line);
}

std::unique_ptr<Sink> stdout_sink(bool colour) {
  return std::make_unique<FdSink>(STDOUT_FILENO, colour, false);
}

// Takes over `fd`, which is closed together with the sink.
std::unique_ptr<Sink> file_sink(int fd) {
  return std::make_unique<FdSink>(fd, false, true);
}

std::unique_ptr<Sink> file_sink(platform::File file) {
  return std::make_unique<FileSink>(std::move(file));
}

void install(Filter filter, std::vector<std::unique_ptr<Sink>> sinks) {
  // Built before the lock is taken, to keep the locked part short. It must also stay declared
  // above `lock`: locals are destroyed in reverse order, and after the swap this one holds the old
  // route.
  auto route = std::make_shared<const Route>(Route{std::move(filter), std::move(sinks)});
  Dispatcher& d = dispatcher();
  platform::MutexLock lock(d.mutex);
  std::swap(d.route, route);
  d.set_gate();
}  // the old route, if no event holds it, closes its sinks here, after the unlock

bool enabled(Level level, std::string_view target) {
  // Most unwanted events end here without a lock. Past the gate, a live capture makes each level
  // and target count as enabled.
  if (!may_emit(level)) return false;
  Dispatcher& d = dispatcher();
  platform::MutexLock lock(d.mutex);
  return !d.captures.empty() || (d.route && d.route->filter.enabled(level, target));
}

void emit(Level level, std::string_view target, std::string message, std::vector<Field> fields) {
  if (!may_emit(level)) return;
  Dispatcher& d = dispatcher();
  std::shared_ptr<const Route> route;
  bool capturing = false;
  {
    // The copied pointer keeps this route's filter and sinks alive even if install swaps in
    // another while the event is being formatted.
    platform::MutexLock lock(d.mutex);
    route = d.route;
    capturing = !d.captures.empty();
  }
  // A route that would write nothing is dropped here, which saves the formatting; a capture still
  // receives the event.
  if (route && (route->sinks.empty() || !route->filter.enabled(level, target))) route.reset();
  if (!route && !capturing) return;

  // The time is taken before the second lock, so lines from two threads can be written slightly
  // out of time order.
  Event event{std::chrono::system_clock::now(), level, std::string(target), std::move(message),
              std::move(fields)};
  std::vector<std::string> lines;
  if (route) {
    lines.reserve(route->sinks.size());
    // Runs without the mutex, so threads do not wait for each other's formatting; a sink's format
    // must therefore allow calls from several threads at once.
    for (const auto& sink : route->sinks)
      lines.push_back(sink->format(event));
  }

  // One lock around all the writes keeps lines of different threads from mixing and gives the
  // sinks and captures the same order. A sink that logged from write would ask again for the mutex
  // its own thread holds.
  platform::MutexLock lock(d.mutex);
  // lines[i] was made by sinks[i]. Without a route `lines` is empty, so the null route is not
  // touched.
  for (size_t i = 0; i < lines.size(); ++i)
    route->sinks[i]->write(lines[i]);
  // The list is read afresh: a capture added since the first look gets the event too, and one
  // removed meanwhile does not.
  for (auto& capture : d.captures) {
    platform::MutexLock capture_lock(capture->mutex);
    capture->events.push_back(event);
  }
}

void detail::emit_args(Level level, std::string_view target, std::string_view message,
                       std::initializer_list<FieldArg> fields) {
  std::vector<Field> built;
  built.reserve(fields.size());
  for (const FieldArg& field : fields)
    built.push_back(field.field());
  emit(level, target, std::string(message), std::move(built));
}

Capture::Capture() : state_(std::make_shared<State>()) {
  Dispatcher& d = dispatcher();
  platform::MutexLock lock(d.mutex);
  d.captures.push_back(state_);
  // Opens the gate up to trace, so events of all levels reach the capture whatever filter is
  // installed.
  d.set_gate();
}

Capture::~Capture() {
  Dispatcher& d = dispatcher();
  platform::MutexLock lock(d.mutex);
  // An emit already past its first lock finds the capture gone from the list. The gate then falls
  // back to the route's level, unless another capture remains.
  std::erase(d.captures, state_);
  d.set_gate();
}

std::vector<Event> Capture::events() const {
  platform::MutexLock lock(state_->mutex);
  // A copy made under the lock, so the caller can go through it while other threads add events.
  return state_->events;
}

std::vector<Event> Capture::with_message(std::string_view message) const {
  std::vector<Event> found;
  platform::MutexLock lock(state_->mutex);
  for (const auto& e : state_->events) {
    // The whole message has to be equal; fields, level and target are not compared.
    if (e.message == message) found.push_back(e);
  }
  return found;
}

void Capture::clear() {
  platform::MutexLock lock(state_->mutex);
  state_->events.clear();
}

}  // namespace tavren::log
