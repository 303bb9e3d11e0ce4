/*
 * Follows the logger from filter text to written line. The first tests take the filter grammar,
 * the line layout and the capture by themselves. The LogRoute fixture then installs a filter with
 * a recording sink and sends events through the level check, the formatting and the write. The
 * installed route outlives a single call and is shared by all threads, so each fixture test
 * installs its own and the teardown replaces it. The threaded tests check that writes never
 * overlap, while one slow formatting leaves other threads free to log.
 */
#include "env/log.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavren::log {
namespace {

// One question put to a parsed filter: does an event of this level, for this target, pass?
struct FilterCase {
  const char* filter;
  Level level;
  const char* target;
  bool enabled;
};

// The rows pin down these rules: a bare level is the default for targets that no directive covers,
// and without one those targets are off. A directive covers its target and the :: children, so
// vesk_quic covers vesk_quic::link but not vesk_quicker. The directive for vesk_media::pipeline
// overrides the one for vesk_media. A target without a level means trace, and level words may be
// in upper case.
TEST(LogFilter, DirectiveGrammar) {
  const FilterCase cases[] = {
      {"info", Level::Info, "tavren::env", true},
      {"info", Level::Debug, "tavren::env", false},
      {"warn,vesk_quic=debug", Level::Debug, "vesk_quic", true},
      {"warn,vesk_quic=debug", Level::Debug, "vesk_quic::link", true},
      {"warn,vesk_quic=debug", Level::Debug, "vesk_quicker", false},
      {"warn,vesk_quic=debug", Level::Info, "tavren::env", false},
      {"warn,vesk_quic=debug", Level::Warn, "tavren::env", true},
      {"vesk_media::pipeline=trace", Level::Trace, "vesk_media::pipeline", true},
      {"vesk_media::pipeline=trace", Level::Error, "vesk_media", false},
      {"debug,vesk_media=off", Level::Error, "vesk_media::pipeline", false},
      {"vesk_media=info,vesk_media::pipeline=trace", Level::Trace, "vesk_media::pipeline", true},
      {"vesk_media=info,vesk_media::pipeline=trace", Level::Debug, "vesk_media::x", false},
      {"vesk_client", Level::Trace, "vesk_client", true},
      {"INFO", Level::Info, "x", true},
  };
  for (const auto& c : cases) {
    auto filter = Filter::parse(c.filter);
    ASSERT_TRUE(filter.has_value()) << c.filter;
    EXPECT_EQ(filter->enabled(c.level, c.target), c.enabled) << c.filter << " " << c.target;
  }
}

// Levels count from 0 for off to 5 for trace, and the answer is the highest among the directives:
// "error,a=warn,b=off" is the largest of 1, 2 and 0, so 2. In "off,vesk_quic" the bare target
// means trace, which gives 5.
TEST(LogFilter, MostVerboseIsTheLoosestDirective) {
  const std::pair<const char*, uint8_t> cases[] = {
      {"info", 3},          {"warn,vesk_quic=debug", 4}, {"off", 0},
      {"off,vesk_quic", 5}, {"trace,vesk_quic=off", 5},  {"error,a=warn,b=off", 2},
  };
  for (const auto& [text, most] : cases) {
    EXPECT_EQ(Filter::parse(text)->most_verbose(), most) << text;
  }
}

// Blank text is refused, not read as "off" or as a default, so a caller can tell that it has no
// filter and go on to its next source.
TEST(LogFilter, RefusesWhatIsNotAFilter) {
  for (const char* text : {"", " ", "vesk_quic=loud", "=info", "a b", "x[span]=info"}) {
    EXPECT_FALSE(Filter::parse(text).has_value()) << '"' << text << '"';
  }
}

TEST(LogFormat, LineLayout) {
  // 1735787045 is 2025-01-02T03:04:05Z. The 42 microseconds show the fraction padded to six
  // digits, and the level is padded on the left to five columns, so WARN has two blanks before it
  // and ERROR one.
  Event event{std::chrono::system_clock::time_point(std::chrono::seconds(1735787045)) +
                  std::chrono::microseconds(42),
              Level::Warn,
              "tavren::env",
              "settings: a line in the settings file was not used: x",
              {{"path", "/etc/Tavren/settings.toml"}, {"count", 3}, {"ok", true}}};
  EXPECT_EQ(format_line(event, false),
            "2025-01-02T03:04:05.000042Z  WARN tavren::env: settings: a line in the settings "
            "file was not used: x path=/etc/Tavren/settings.toml count=3 ok=true\n");
  const std::string coloured = format_line(event, true);
  // The colour spans the padded level, leading blank included, and is reset before the target.
  EXPECT_NE(coloured.find("\x1b[33m WARN\x1b[0m tavren::env: "), std::string::npos);
  event.level = Level::Error;
  EXPECT_NE(format_line(event, false).find("Z ERROR tavren::env: "), std::string::npos);
}

TEST(LogCapture, SeesEveryEventWhateverTheFilter) {
  Capture capture;
  info("tavren::env", "hello", {{"name", "x"}});
  trace("vesk_quic", "quiet");
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].field("name"), "x");
  EXPECT_EQ(events[0].field("missing"), std::nullopt);
  EXPECT_EQ(capture.with_message("quiet").size(), 1u);
}

// Records the lines the logger hands it, and fails a test if two writes overlap.
class RecordingSink final : public Sink {
 public:
  // Shared between the fixture and the sink: install takes ownership of the sink, and the test
  // still has to read the lines afterwards.
  struct Seen {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::atomic<int> writing{0};
    std::atomic<bool> overlapped{false};
    std::function<void(const Event&)> on_format;  // set before the sink is installed
  };

  explicit RecordingSink(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}
  std::string format(const Event& event) const override {
    if (seen_->on_format) seen_->on_format(event);
    return format_line(event, false);
  }
  void write(std::string_view line) override {
    // The count goes up before the mutex is taken, so a second writer is noticed even though the
    // mutex would then make it wait its turn.
    if (seen_->writing.fetch_add(1) != 0) seen_->overlapped = true;
    {
      std::lock_guard lock(seen_->mutex);
      seen_->lines.emplace_back(line);
    }
    seen_->writing.fetch_sub(1);
  }

 private:
  std::shared_ptr<Seen> seen_;
};

// Installs a filter with one recording sink; logging goes back to off afterwards.
class LogRoute : public ::testing::Test {
 protected:
  // The text has to be a valid filter, since the parsed result is dereferenced without a check.
  void route(const char* filter) {
    std::vector<std::unique_ptr<Sink>> sinks;
    sinks.push_back(std::make_unique<RecordingSink>(seen_));
    install(*Filter::parse(filter), std::move(sinks));
  }
  void TearDown() override { install(*Filter::parse("off"), {}); }

  // Returns a copy made under the mutex, so a test can index the result without holding the lock.
  std::vector<std::string> lines() {
    std::lock_guard lock(seen_->mutex);
    return seen_->lines;
  }
  // A message that counts how often the call site built it.
  std::string counted(std::string text) {
    ++built_;
    return text;
  }

  std::shared_ptr<RecordingSink::Seen> seen_ = std::make_shared<RecordingSink::Seen>();
  int built_ = 0;
};

TEST_F(LogRoute, CheckFirstFormBuildsNothingItsLevelDrops) {
  // The loosest directive here is debug, so a trace call stops at the gate before its message and
  // fields are evaluated. The debug call for tavren::env gets past the gate and is dropped by the
  // filter, which is why the three calls further down leave two lines.
  route("warn,vesk_quic=debug");
  TAVREN_LOG_TRACE("vesk_quic", counted("dropped"), {{"n", built_}});
  EXPECT_EQ(built_, 0);
  EXPECT_FALSE(enabled(Level::Trace, "vesk_quic"));
  EXPECT_FALSE(enabled(Level::Debug, "tavren::env"));
  EXPECT_TRUE(enabled(Level::Debug, "vesk_quic::link"));

  TAVREN_LOG_DEBUG("tavren::env", counted("other target"));  // passes the gate, not the filter
  TAVREN_LOG_DEBUG("vesk_quic::link", counted("kept"), {{"n", 2}});
  TAVREN_LOG(Level::Warn, "tavren::env", counted("warned"));
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_NE(lines()[0].find("DEBUG vesk_quic::link: kept n=2\n"), std::string::npos);
  EXPECT_NE(lines()[1].find(" WARN tavren::env: warned\n"), std::string::npos);
}

// The function forms keep views of their fields until the check passes; built, each value
// reads as the call form's (a float stays a float).
TEST_F(LogRoute, FunctionFormFieldsReadAsTheCallFormsAndADroppedOneEmitsNothing) {
  route("info");
  const std::string text = "some text";
  const auto emit_kinds = [&](bool function_form) {
    const uint64_t count = 7;
    if (function_form) {
      info("vesk_quic", "kinds",
           {{"s", text},
            {"lit", "x"},
            {"view", std::string_view("v w")},
            {"yes", true},
            {"path", std::filesystem::path("/tmp/a")},
            {"n", -3},
            {"u", count},
            {"f", 0.1F},
            {"d", 1.25},
            {"sum", count * 2}});
    } else {
      // Must list the same fields as the branch above, because both lines are compared with one
      // expected text.
      TAVREN_LOG_INFO("vesk_quic", "kinds",
                      {{"s", text},
                       {"lit", "x"},
                       {"view", std::string_view("v w")},
                       {"yes", true},
                       {"path", std::filesystem::path("/tmp/a")},
                       {"n", -3},
                       {"u", count},
                       {"f", 0.1F},
                       {"d", 1.25},
                       {"sum", count * 2}});
    }
  };
  emit_kinds(true);
  emit_kinds(false);
  debug("vesk_quic", "dropped", {{"n", 1}});
  ASSERT_EQ(lines().size(), 2u);
  // The 0.1F field catches a float widened to double on the way, which would print as
  // 0.10000000149011612.
  const std::string expected =
      "INFO vesk_quic: kinds s=some text lit=x view=v w yes=true path=/tmp/a n=-3 u=7 f=0.1 "
      "d=1.25 sum=14\n";
  // Only the end is compared, because the line opens with the time of the call.
  EXPECT_TRUE(lines()[0].ends_with(expected)) << lines()[0];
  EXPECT_TRUE(lines()[1].ends_with(expected)) << lines()[1];
}

TEST_F(LogRoute, ACaptureOpensTheGateUntilTheLastOneEnds) {
  // The route allows errors alone, so the trace events get through only because of the captures.
  // "b" is logged after the inner capture has ended and must still be built; a plain switch
  // cleared by the inner one would fail here. "c" comes after both, so built_ stays at 2.
  route("error");
  {
    Capture outer;
    {
      Capture inner;
      TAVREN_LOG_TRACE("vesk_quic", counted("a"));
    }
    TAVREN_LOG_TRACE("vesk_quic", counted("b"), {{"k", "v"}});
    EXPECT_TRUE(enabled(Level::Trace, "vesk_quic"));
    // The outer capture has "a" as well: an event goes to each live capture, not just the
    // innermost.
    ASSERT_EQ(outer.events().size(), 2u);
    EXPECT_EQ(outer.events()[1].field("k"), "v");
  }
  TAVREN_LOG_TRACE("vesk_quic", counted("c"));
  EXPECT_EQ(built_, 2);
  EXPECT_FALSE(enabled(Level::Trace, "vesk_quic"));
  EXPECT_TRUE(lines().empty());  // captured, not let through the filter
}

TEST_F(LogRoute, LinesArriveWholeAndInOrderFromManyThreads) {
  route("info");
  Capture capture;
  constexpr int kThreads = 4;
  constexpr int kEach = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i)
        info("vesk_quic", "tick", {{"thread", t}, {"i", i}});
    });
  }
  for (auto& thread : threads)
    thread.join();

  const auto written = lines();
  const auto events = capture.events();
  // 4 threads of 300 events make 1200 lines, with none lost, doubled or split.
  ASSERT_EQ(written.size(), size_t{kThreads * kEach});
  ASSERT_EQ(events.size(), written.size());
  EXPECT_FALSE(seen_->overlapped);
  // next[t] is the number due from thread t. The threads may interleave in any way, but the events
  // of one thread must keep their order.
  int next[kThreads] = {};
  for (size_t n = 0; n < written.size(); ++n) {
    const int t = std::stoi(*events[n].field("thread"));
    const int i = std::stoi(*events[n].field("i"));
    EXPECT_EQ(i, next[t]++);
    // The sink saw the events in the order the captures did, each as one line.
    EXPECT_EQ(written[n], format_line(events[n], false));
  }
}

TEST_F(LogRoute, OneThreadFormattingDoesNotHoldUpAnother) {
  std::mutex mutex;
  std::condition_variable changed;
  bool slow_formatting = false;
  bool fast_written = false;
  // Set before route() because format reads the hook without a lock.
  seen_->on_format = [&](const Event& event) {
    if (event.message != "slow") return;
    std::unique_lock lock(mutex);
    slow_formatting = true;
    changed.notify_all();
    // Under the logger's lock this would wait out its time: "fast" could not get through.
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return fast_written; });
  };
  route("info");
  std::thread slow([] { info("vesk_quic", "slow"); });
  {
    // Going on only once "slow" is inside format makes sure that "fast" is logged while a
    // formatting is under way.
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return slow_formatting; });
  }
  const auto started = std::chrono::steady_clock::now();
  info("vesk_quic", "fast");
  const auto took = std::chrono::steady_clock::now() - started;
  {
    std::lock_guard lock(mutex);
    fast_written = true;
  }
  changed.notify_all();
  // The hook refers to this test's local variables, so the thread has to finish before they go out
  // of scope.
  slow.join();
  // If formatting held the logger's lock, "fast" would wait out the hook's 10 seconds; 5 lies well
  // between that and an unhindered call.
  EXPECT_LT(took, std::chrono::seconds(5));
  ASSERT_EQ(lines().size(), 2u);
  // "slow" was logged first but is written second: lines follow the order in which formatting
  // ends, not the order of the calls.
  EXPECT_NE(lines()[0].find(": fast\n"), std::string::npos);
  EXPECT_NE(lines()[1].find(": slow\n"), std::string::npos);
}

// Pipes, FIFOs and devices are this machine's.
#ifndef _WIN32
TEST_F(LogRoute, FileSinkWritesEachLinePlain) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::vector<std::unique_ptr<Sink>> sinks;
  sinks.push_back(file_sink(fds[1]));
  install(*Filter::parse("info"), std::move(sinks));
  // Both lines are written before anything is read, which works because they fit in the pipe's
  // buffer.
  info("vesk_quic", "first", {{"n", 1}});
  TAVREN_LOG_WARN("vesk_quic", "second");
  // The read loop below stops at end of file, which a pipe reports only after its write end is
  // closed, so the sink has to go first.
  install(*Filter::parse("off"), {});  // closes the write end

  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  const size_t newline = text.find('\n');
  ASSERT_NE(newline, std::string::npos);
  EXPECT_TRUE(text.substr(0, newline).ends_with("Z  INFO vesk_quic: first n=1")) << text;
  EXPECT_TRUE(text.ends_with("Z  WARN vesk_quic: second\n")) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
}
#endif

}  // namespace
}  // namespace tavren::log
