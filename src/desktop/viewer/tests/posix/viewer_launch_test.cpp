#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/usage_texts.hpp"
#include "desktop/viewer/find_session_client.hpp"
#include "desktop/viewer/launch_session_client.hpp"
#include "desktop/viewer/poll_launched_session.hpp"
#include "desktop/viewer/unix_ms_text.hpp"
#include "env/log.hpp"
#include "peers/fake_broker.hpp"
#include "platform/clock.hpp"
#include "protocol/net_address.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace tavren::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::IsOk;
using testing::read_whole_file;

// /proc gives cmdline and environ as strings that each end in a NUL, so a part is added at its NUL
// and bytes after the last NUL are dropped. An empty argument stays as an empty part.
std::vector<std::string> split_at_nul(const std::string& bytes) {
  std::vector<std::string> parts;
  std::string part;
  for (const char c : bytes) {
    if (c == '\0') {
      parts.push_back(std::exchange(part, {}));
    } else {
      part += c;
    }
  }
  return parts;
}

// Puts a backslash before each character special to a regular expression, so that messages and
// paths match literally: a.b becomes a\.b. In the replacement, $& stands for the matched
// character.
std::string escape_regex(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// Flattens a poll into text so that one string comparison covers all three outcomes; the angle
// brackets keep the markers apart from real sentences.
std::string failure_of(const SessionPoll& poll) {
  if (const auto* failed = std::get_if<SessionFailed>(&poll)) return failed->message;
  return std::holds_alternative<EndedCleanly>(poll) ? "<ended cleanly>" : "<running>";
}

// Starts the stand-in viewer (or the real one) with its output in a private log folder.
class ViewerLaunch : public ::testing::Test {
 protected:
  // SDL's dummy driver needs no display, and LOCALAPPDATA points into the temporary folder. Script
  // variables left in the surrounding environment are removed, as a child would otherwise act on
  // them.
  ViewerLaunch() {
    env_.set("SDL_VIDEODRIVER", "dummy").set("LOCALAPPDATA", (dir_ / "local").string());
    for (const char* name : {"STUB_VIEWER_RECORD", "STUB_VIEWER_STDOUT", "STUB_VIEWER_GRANT",
                             "STUB_VIEWER_STDERR", "STUB_VIEWER_HOLD", "STUB_VIEWER_END",
                             "TAVREN_DEV_CREDENTIAL", "TAVREN_CLIENT_TEST_PANIC"}) {
      env_.unset(name);
    }
  }
  // Lets held viewers end even when a test stops early at a failed ASSERT. Removing a file that is
  // already gone does no harm, so a test may release them first.
  ~ViewerLaunch() override { release_holds(); }

  Result<LaunchedSession> launch(const ViewerCommand& command,
                                 SessionOrigin origin = TicketOrigin{},
                                 std::optional<std::uint64_t> expired = std::nullopt,
                                 const platform::Clock& clock = platform::system_clock(),
                                 const fs::path& program = TAVREN_STUB_VIEWER) {
    return launch_session_client(std::move(origin), program, command, logs_, expired, clock);
  }

  // Starts the stand-in, which stays until `release_holds`.
  LaunchedSession launch_held(const platform::Clock& clock = platform::system_clock()) {
    // The index keeps the hold files apart, so several viewers can be held at once: hold-0, hold-1
    // and so on.
    const fs::path hold = dir_ / fmt::format("hold-{}", holds_.size());
    holds_.push_back(hold);
    testing::ScopedEnv held;
    held.set("STUB_VIEWER_HOLD", hold.string());
    auto session = launch(open_ticket_command("t.tavren"), TicketOrigin{}, std::nullopt, clock);
    EXPECT_THAT(session, IsOk());
    wait_for(hold);
    return std::move(session).value();
  }
  void release_holds() {
    for (const auto& hold : holds_)
      fs::remove(hold);
  }
  // The stand-in writes from its own process, which tells no one.
  static void wait_for(const fs::path& file) {
    EXPECT_TRUE(testing::wait_until([&] { return fs::exists(file); }, 10s)) << file;
  }

  // Polls as the window's frames would until the session has ended.
  static SessionPoll poll_until_end(LaunchedSession& session, std::uint64_t now_ms = 0) {
    // When 30 s pass without an end, the last answer is returned as it is, so a test fails on
    // StillRunning and does not hang.
    SessionPoll poll = StillRunning{};
    (void)testing::wait_until(
        [&] {
          poll = poll_launched_session(session, now_ms);
          return !std::holds_alternative<StillRunning>(poll);
        },
        30s, 5ms);
    return poll;
  }

  // Declared first because logs_ is built from it; it is also destroyed last, after the other
  // members.
  testing::TempDir dir_;
  testing::ScopedEnv env_;
  log::Capture capture_;
  fs::path logs_ = dir_ / "logs";
  std::vector<fs::path> holds_;
};

TEST_F(ViewerLaunch, ViewerGetsItsArgumentsEnvironmentNullInputAndOneLog) {
  const fs::path record = dir_ / "record";
  // NO_COLOR and TAVREN_CLIENT_LOG_DIR get values that the launcher has to replace, so a child
  // that merely inherited them would fail the checks below.
  env_.set("STUB_VIEWER_RECORD", record.string())
      .set("STUB_VIEWER_STDOUT", "to standard output\n")
      .set("STUB_VIEWER_STDERR", "to standard error\n")
      .set("STUB_VIEWER_HOLD", (dir_ / "hold").string())
      .set("NO_COLOR", "")
      .set("TAVREN_CLIENT_LOG_DIR", (dir_ / "own-logs").string());
  auto session = launch(dev_connect_command("127.0.0.1:4433", "acme", "s3cret", "Desk 1"),
                        ConnectionOrigin{"c-1"});
  ASSERT_THAT(session, IsOk());
  // Added by hand because this test sets the hold itself instead of calling launch_held;
  // release_holds and the destructor go by this list.
  holds_.push_back(dir_ / "hold");
  wait_for(holds_.back());

  // What every local user sees of it, while it runs.
  const std::string proc = fmt::format("/proc/{}/", session->child.pid());
  const auto argv = split_at_nul(read_whole_file(proc + "cmdline"));
  EXPECT_EQ(argv, (std::vector<std::string>{TAVREN_STUB_VIEWER, "connect", "127.0.0.1:4433", "acme",
                                            "-", "Desk 1"}));
  const auto environment = split_at_nul(read_whole_file(proc + "environ"));
  for (const char* entry : {"TAVREN_DEV_CREDENTIAL=s3cret", "NO_COLOR=1",
                            "TAVREN_CLIENT_LOG_DIR=off", "SDL_VIDEODRIVER=dummy"}) {
    EXPECT_EQ(std::count(environment.begin(), environment.end(), entry), 1) << entry;
  }
  EXPECT_EQ(std::count(environment.begin(), environment.end(), "NO_COLOR="), 0);
  EXPECT_TRUE(std::holds_alternative<StillRunning>(poll_launched_session(*session, 0)));
  release_holds();
  EXPECT_TRUE(std::holds_alternative<EndedCleanly>(poll_until_end(*session)));

  // The empty fds= means that no descriptor above 2 reached the child, so the launcher's own open
  // files and the log's extra handles stayed behind.
  EXPECT_EQ(read_whole_file(record),
            "connect\n127.0.0.1:4433\nacme\n-\nDesk 1\nstdin=null\nfds=\n");
  ASSERT_TRUE(session->log);
  EXPECT_EQ(session->log->parent_path(), logs_);
  EXPECT_TRUE(session->log->filename().string().starts_with("session-"));
  EXPECT_EQ(read_whole_file(*session->log), "to standard output\nto standard error\n");
  const auto launched = capture_.with_message("session launched");
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0].target, "tavren::launch");
  EXPECT_EQ(launched[0].field("pid"), std::to_string(session->child.pid()));
  EXPECT_EQ(launched[0].field("log"), session->log->string());
  EXPECT_EQ(launched[0].field("origin"), "Connection(\"c-1\")");
}

TEST_F(ViewerLaunch, HostComesFromTheGrantEventNotFromAForgedLine) {
  // The forged text has the grant's wording inside the logged arguments of another event and comes
  // first in the log, so a plain search for the wording would find the host forged.
  env_.set("STUB_VIEWER_STDOUT",
           "2026-12-15T16:13:03.000001Z  INFO tavren_client: tavren-client invoked args=open "
           "\"desk session granted; opening media session=1 host=forged\"\n")
      .set("STUB_VIEWER_GRANT", "desk-12");
  LaunchedSession session = launch_held();
  EXPECT_TRUE(std::holds_alternative<StillRunning>(poll_launched_session(session, 0)));
  EXPECT_EQ(session.host, "desk-12");
  const auto named = capture_.with_message("session named its host");
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0].field("host"), "desk-12");
  EXPECT_EQ(named[0].field("self.origin"), "Ticket");

  // Known once, it is not looked for again.
  poll_launched_session(session, 0);
  EXPECT_EQ(capture_.with_message("session named its host").size(), 1u);
  release_holds();
}

// A manual clock drives all three sessions, so the limits are met to the millisecond without
// waiting. The test writes the grant into the logs itself and so decides when a scan can find it.
TEST_F(ViewerLaunch, HostIsLookedForEveryHalfSecondInTheFirst30Seconds) {
  const std::string grant =
      "2026-12-15T16:13:03.000001Z  INFO vesk_client: session granted; opening media "
      "session=7 host=desk-12 relay=false\n";
  const auto append_grant = [&](const LaunchedSession& s) {
    std::ofstream(*s.log, std::ios::app) << grant;
  };
  platform::ManualClock clock;
  LaunchedSession soon = launch_held(clock);
  LaunchedSession at_30s = launch_held(clock);
  LaunchedSession late = launch_held(clock);

  poll_launched_session(soon, 0, clock);  // the first poll scans
  append_grant(soon);
  // At 499 ms the interval has not passed, so the grant stays unread; at exactly 500 ms it is
  // read.
  clock.advance(499ms);
  poll_launched_session(soon, 0, clock);
  EXPECT_EQ(soon.host, std::nullopt);
  clock.advance(1ms);
  poll_launched_session(soon, 0, clock);
  EXPECT_EQ(soon.host, "desk-12");

  append_grant(at_30s);
  append_grant(late);
  // Brings the clock from 500 ms to exactly 30 s, which is still inside the window. This session
  // has never been scanned, so the interval does not hold it back.
  clock.advance(30s - 500ms);
  poll_launched_session(at_30s, 0, clock);
  EXPECT_EQ(at_30s.host, "desk-12");
  // Now 30.001 s after the start: the grant is in the log, yet the window has closed.
  clock.advance(1ms);
  poll_launched_session(late, 0, clock);
  EXPECT_EQ(late.host, std::nullopt);
  release_holds();
}

// Each case scripts one ending and compares the whole message. Detail from the log wins over the
// status: the viewer that dies of signal 15 after an error event is described by the event, not
// the signal. A detail without closing punctuation gets a full stop, and one that has it gets no
// second.
TEST_F(ViewerLaunch, HowTheViewerEndedBecomesOneSentence) {
  // In milliseconds since the Unix epoch; the polls below are given a time 20 s later, which puts
  // this expiry in the past.
  constexpr std::uint64_t kExpiry = 1'781'540'003'000;
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> script;
    bool with_log;
    std::optional<std::uint64_t> expired;
    std::string expected;  // {log}: the session log's path
  } cases[] = {
      {"clean exit", {}, true, std::nullopt, "<ended cleanly>"},
      {"bare exit code",
       {{"STUB_VIEWER_END", "1"}},
       true,
       std::nullopt,
       "The session ended unexpectedly (exit code 1). Log: {log}"},
      {"no log",
       {{"STUB_VIEWER_END", "1"}},
       false,
       std::nullopt,
       "The session ended unexpectedly (exit code 1)."},
      {"error report",
       {{"STUB_VIEWER_STDERR",
         "Error: broker connect/auth failed\n\nCaused by:\n    0: connection refused\n"
         "    1: timed out\n"},
        {"STUB_VIEWER_END", "1"}},
       true,
       std::nullopt,
       "The session failed: broker connect/auth failed: connection refused: timed out. Log: "
       "{log}"},
      {"error report that is a sentence",
       {{"STUB_VIEWER_STDERR",
         "Error: That ticket was not signed by a deployment this machine trusts (UnknownIssuer). "
         "If it came from your portal, add that deployment in Tavren (Settings, Deployments).\n"},
        {"STUB_VIEWER_END", "1"}},
       true,
       std::nullopt,
       "The session failed: That ticket was not signed by a deployment this machine trusts "
       "(UnknownIssuer). If it came from your portal, add that deployment in Tavren (Settings, "
       "Deployments). Log: {log}"},
      {"killed",
       {{"STUB_VIEWER_END", "signal:9"}},
       true,
       std::nullopt,
       "The session ended unexpectedly (it was stopped by signal 9, SIGKILL). Log: {log}"},
      {"crashed after an error event",
       {{"STUB_VIEWER_STDOUT",
         "2026-12-15T16:13:03.000001Z ERROR vesk_client: session: the decoder broke\n"},
        {"STUB_VIEWER_END", "signal:15"}},
       true,
       std::nullopt,
       "The session failed: the last thing it reported was “session: the decoder broke”. Log: "
       "{log}"},
      {"expired ticket",
       {{"STUB_VIEWER_END", "1"}},
       true,
       kExpiry,
       "The session ended unexpectedly (exit code 1). The ticket had already expired by this "
       "computer's clock (2026-06-15 16:13:23 UTC). Tickets last seconds, so download a new one "
       "and open it straight away. Log: {log}"},
      {"expired only now",
       {{"STUB_VIEWER_END", "1"}},
       true,
       kExpiry + 20'000,
       "The session ended unexpectedly (exit code 1). Log: {log}"},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv script;
    for (const auto& [name, value] : c.script)
      script.set(name, value);
    auto session =
        launch_session_client(TicketOrigin{}, TAVREN_STUB_VIEWER, open_ticket_command("t.tavren"),
                              c.with_log ? std::optional(logs_) : std::nullopt, c.expired);
    ASSERT_THAT(session, IsOk()) << c.name;
    // The poll's time is later than kExpiry, so the expired ticket case gets the extra sentence.
    // It equals the expiry of the last case, which gets none because the comparison is strict.
    const std::string message = failure_of(poll_until_end(*session, kExpiry + 20'000));
    const std::string log = session->log ? session->log->string() : "";
    // The log's name is known only after the launch, so the expected text is a format string
    // filled in at run time; a case without {log} simply leaves the argument unused.
    EXPECT_EQ(message, fmt::format(fmt::runtime(c.expected), fmt::arg("log", log))) << c.name;
  }
}

TEST_F(ViewerLaunch, StartsThatFailAreRefusedWithASentence) {
  const fs::path missing = dir_ / "bin/tavren-client";
  auto refused = launch(open_ticket_command("t.tavren"), TicketOrigin{}, std::nullopt,
                        platform::system_clock(), missing);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().full(),
            "Could not start " + missing.string() +
                ": No such file or directory (os error 2). It should be installed beside Tavren.");
  // Its log was made before the start failed, and stays, empty.
  ASSERT_EQ(std::distance(fs::directory_iterator(logs_), fs::directory_iterator()), 1);
  EXPECT_EQ(fs::file_size(fs::directory_iterator(logs_)->path()), 0u);

  // A bare name would be looked for in the working folder or on PATH.
  refused = launch(open_ticket_command("t.tavren"), TicketOrigin{}, std::nullopt,
                   platform::system_clock(), "tavren-client");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().full(),
            "Could not start tavren-client: the launcher's own folder is unknown. It should be "
            "installed beside Tavren.");
  EXPECT_TRUE(capture_.with_message("session launched").empty());
}

TEST_F(ViewerLaunch, WithoutALogTheViewerStillStarts) {
  // A plain file named blocked stands where a folder is needed, so blocked/logs cannot be created,
  // whatever rights the test runs with.
  dir_.write("blocked", "");
  const fs::path record = dir_ / "record";
  env_.set("STUB_VIEWER_RECORD", record.string()).set("STUB_VIEWER_STDOUT", "lost\n");
  auto session =
      launch_session_client(PortalOrigin{}, TAVREN_STUB_VIEWER, open_ticket_command("t.tavren"),
                            dir_ / "blocked/logs", std::nullopt);
  ASSERT_THAT(session, IsOk());
  EXPECT_EQ(session->log, std::nullopt);
  EXPECT_TRUE(std::holds_alternative<EndedCleanly>(poll_until_end(*session)));
  EXPECT_EQ(read_whole_file(record), "open\nt.tavren\nstdin=null\nfds=\n");

  const auto warned = capture_.events();
  const auto unavailable = std::find_if(warned.begin(), warned.end(), [](const log::Event& e) {
    return e.message.starts_with("session log unavailable: ");
  });
  // Stops here when there is no such event, since the next lines read through the iterator.
  ASSERT_NE(unavailable, warned.end());
  EXPECT_EQ(unavailable->level, log::Level::Warn);
  EXPECT_EQ(unavailable->field("dir"), (dir_ / "blocked/logs").string());
  EXPECT_EQ(capture_.with_message("session launched")[0].field("log"), "none");
  EXPECT_EQ(capture_.with_message("session launched")[0].field("origin"), "Portal");
}

TEST_F(ViewerLaunch, AViewerReapedElsewhereIsLostTrackOf) {
  auto session = launch(open_ticket_command("t.tavren"));
  ASSERT_THAT(session, IsOk());
  int status = 0;
  ASSERT_EQ(::waitpid(session->child.pid(), &status, 0), session->child.pid());
  EXPECT_EQ(failure_of(poll_launched_session(*session, 0)),
            "Lost track of the session: No child processes (os error 10)");
}

// The real viewer, started as the launcher starts it.
TEST_F(ViewerLaunch, RealViewerFailuresBecomeSentences) {
  // Wrong values on purpose: the request checked at the end must carry the command's credential,
  // not this one, and an empty NO_COLOR must not let colour into the log.
  env_.set("NO_COLOR", "").set("TAVREN_DEV_CREDENTIAL", "not-this-one");
  // A broker that refuses the credential, reached by the viewer's capture.
  env_.set("TAVREN_TLS_ROOTS", testing::FakeBroker::trusted_root().string());
  testing::FakeBrokerOptions refusing;
  // The broker replies with an authentication error, so the failure comes from its answer and not
  // from a missing connection.
  refusing.answers = {
      testing::BrokerAnswer::reply(testing::error_reply("AuthFailed", "unknown credential"))};
  testing::FakeBroker refuser(refusing);
  ViewerCommand refused_capture{{"capture", protocol::to_string(refuser.address()), "acme", "-",
                                 "Desk", (dir_ / "refused.png").string()},
                                "s3cret"};
  const struct {
    const char* name;
    ViewerCommand command;
    const char* panic;
    std::string before_log;  // a pattern; the log's path follows
    bool no_display = false;
  } cases[] = {
      {"bad arguments",
       {{"open"}, std::nullopt},
       nullptr,
       escape_regex("The session failed: " + std::string(client::kOpenUsage) + ". Log: ")},
      // It took the credential from its environment (without one it would say so), and went
      // on to its window.
      {"development broker", dev_connect_command("127.0.0.1:9", "acme", "s3cret", "Desk"), nullptr,
       escape_regex("The session failed: no display: set DISPLAY or WAYLAND_DISPLAY. Log: "), true},
      {"refusing broker", refused_capture, nullptr,
       escape_regex("The session failed: broker connect/auth failed: authentication failed: "
                    "unknown credential. Log: ")},
#ifndef NDEBUG
      {"panic", open_ticket_command("t.tavren"), "1",
       "The session failed: it crashed: a panic asked for by a test "
       "\\(.*src/client/client_main\\.cpp:[0-9]+:[0-9]+\\)\\. Log: "},
#endif
  };
  std::vector<LaunchedSession> sessions;  // all at once: each takes a while to start
  for (const auto& c : cases) {
    testing::ScopedEnv script;
    if (c.panic) script.set("TAVREN_CLIENT_TEST_PANIC", c.panic);
    // The fixture's dummy driver would do without a display, so it has to go along with the two
    // display variables for this failure to occur.
    if (c.no_display) script.unset("SDL_VIDEODRIVER").unset("DISPLAY").unset("WAYLAND_DISPLAY");
    auto session = launch(c.command, TicketOrigin{}, std::nullopt, platform::system_clock(),
                          TAVREN_CLIENT_BINARY);
    ASSERT_THAT(session, IsOk()) << c.name;
    sessions.push_back(std::move(session).value());
  }
  // Sessions and cases share their index, since each launch either added one session or ended the
  // test.
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    const std::string message = failure_of(poll_until_end(sessions[i]));
    ASSERT_TRUE(sessions[i].log);
    // Built here because the log's path is known only after the launch; it is escaped, as its dots
    // would otherwise match any character. regex_match needs the whole message to fit, so extra
    // text before or after fails.
    const std::regex expected(cases[i].before_log + escape_regex(sessions[i].log->string()));
    EXPECT_TRUE(std::regex_match(message, expected)) << cases[i].name << "\n" << message;
    const std::string log = read_whole_file(*sessions[i].log);
    EXPECT_EQ(log.find("\x1b["), std::string::npos) << "no colour in the log\n" << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
  }
  EXPECT_FALSE(fs::exists(dir_ / "local/tavren/logs")) << "the viewer kept no log of its own";
  // The refused viewer sent the credential the launcher gave it by its environment.
  const auto requests = refuser.requests();
  ASSERT_FALSE(requests.empty());
  const std::string hello(requests[0].begin(), requests[0].end());
  EXPECT_NE(hello.find("s3cret"), std::string::npos) << hello;
  EXPECT_FALSE(fs::exists(dir_ / "refused.png"));
}

// Each case fills a bin folder and expects one name: tavren-client wins over vesk-client,
// vesk-client is taken when it stands alone, and tavren-client is still the answer when neither
// exists. A name with .exe does not count as a match here.
TEST(FindSessionClient, OnlyTheLaunchersOwnFolderIsLookedIn) {
  const struct {
    std::vector<const char*> beside;
    const char* expected;
  } cases[] = {
      {{"tavren-client", "vesk-client"}, "tavren-client"},
      {{"vesk-client"}, "vesk-client"},
      {{"tavren-client.exe", "other"}, "tavren-client"},
  };
  for (const auto& c : cases) {
    const testing::TempDir dir;
    for (const char* name : c.beside)
      dir.write(std::string("bin/") + name, "");
    // The launcher's own file, bin/tavren, is not created in these cases: its path only says which
    // folder to look in.
    EXPECT_EQ(find_session_client(dir / "bin/tavren"), dir / "bin" / c.expected) << c.expected;
  }
  // With no path, or with a bare file name that has no folder, the answer is the bare name, which
  // launch_session_client refuses to start.
  EXPECT_EQ(find_session_client(std::nullopt), fs::path("tavren-client"));
  EXPECT_EQ(find_session_client(fs::path("tavren")), fs::path("tavren-client"));
}

}  // namespace
}  // namespace tavren::desktop
