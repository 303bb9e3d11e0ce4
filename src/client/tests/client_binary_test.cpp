// The real tavren-client, run as the launcher runs it: statuses, standard error and logs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "client_run.hpp"
#include "platform/files.hpp"
#include "support/temp_dir.hpp"
#include "test_tickets.hpp"

namespace tavren::client {
namespace {

namespace fs = std::filesystem;
using testing::ClientRun;
using testing::run_client;

// Typed here apart from the program's own copy, so that a change to either shows.
const std::string kHelp =
    "tavren-client: the Tavren session window.\n"
    "\n"
    "Usage:\n"
    "  tavren-client                          a local demo picture, no server\n"
    "  tavren-client open <TICKET>            a session from a ticket: a .tavren file,\n"
    "                                         or a tavren://connect/... link\n"
    "  tavren-client <TICKET>                 the same, which is how Windows' Open\n"
    "                                         with and a file manager run it\n"
    "  tavren-client connect <BROKER> <TENANT> <CREDENTIAL> <DESKTOP>\n"
    "                                         a session from a development broker\n"
    "  tavren-client capture <BROKER> <TENANT> <CREDENTIAL> <DESKTOP> <OUT.png>\n"
    "                                         one frame from a development broker, saved\n"
    "                                         a CREDENTIAL of - reads TAVREN_DEV_CREDENTIAL\n"
    "  tavren-client --help                   this text\n"
    "\n"
    "Options, before the subcommand:\n"
    "  --codec <h264|hevc|av1|vp8|mjpeg|rle>  offer the host this codec and no other\n"
    "  --max-fps <30|60>                      the most frames a second to ask for\n"
    "  --max-monitors <1-4>                   how many of the host's screens to open\n"
    "  --mute-unfocused <true|false>          silence the session while its window\n"
    "                                         is not in front (default true)\n"
    "  --present <vsync|immediate>            wait for the display's refresh, or draw\n"
    "                                         at once and allow tearing\n"
    "  --insecure-tls                         accept any certificate (a build with\n"
    "                                         the insecure-tls feature only)\n"
    "\n"
    "The Tavren app (tavren) opens tickets with this program; running it by hand is\n"
    "for development and diagnosis.\n";

// The usage lines are compared whole, so a rewording in the program fails
// RefusalsReachStandardErrorWithStatusOne. Each is the answer to a subcommand that lacks
// arguments, such as connect with three of its four.
const std::string kConnectUsage =
    "usage: tavren-client [--codec <h264|av1|mjpeg|rle>] [--max-fps <n>] [--max-monitors <n>] "
    "[--present vsync|immediate] [--mute-unfocused true|false] connect <broker_addr> <tenant> "
    "<credential> <desktop>";
const std::string kOpenUsage =
    "usage: tavren-client [--codec <h264|av1|mjpeg|rle>] open <path-to.tavren-file | "
    "tavren://connect/...>";
const std::string kCaptureUsage =
    "usage: tavren-client capture <broker_addr> <tenant> <credential> <desktop> <out.png>";
// A verified ticket goes on to the window, which these runs have no display for.
const std::string kVerifiedButNoDisplay = "Error: no display: set DISPLAY or WAYLAND_DISPLAY\n";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Unix time in milliseconds, the unit the test descriptors take for their expiry. Tests add
// 60'000, one minute, so that a ticket is still fresh when the client gets to read it.
uint64_t now_ms() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

// An old session log of another run, ordered by its second.
std::string old_log_name(int second) {
  // Pads the second to two digits, so 6 gives session-20000101T000006Z-1-0.log and sorting by name
  // is sorting by time. It holds for seconds 0 to 59.
  return "logs/session-20000101T0000" + std::string(second < 10 ? "0" : "") +
         std::to_string(second) + "Z-1-0.log";
}

// Gives each test a temporary directory of its own and an environment whose home, settings and
// data folders all lie inside it. Tests change env_ or write files first and start the client
// afterwards, since a run takes env_ as it is at the call. env_ names no display, which the tests
// that expect kVerifiedButNoDisplay depend on.
class ClientBinaryTest : public ::testing::Test {
 protected:
  ClientBinaryTest() {
    // NO_COLOR keeps escape codes out of the output, so log lines can be matched as plain text.
    // The log file is off unless a test asks for one, and the console then carries the log alone.
    env_ = {{"APPDATA", (dir_ / "roaming").string()},
            {"LOCALAPPDATA", (dir_ / "local").string()},
            {"ProgramData", (dir_ / "programdata").string()},
            {"HOME", dir_.path().string()},
            {"PATH", "/usr/bin:/bin"},
            {"NO_COLOR", "1"},
            {"TAVREN_CLIENT_LOG_DIR", "off"}};
    for (const char* name : {"UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      // getenv gives null for an unset variable, and such a name is left out of env_ rather than
      // set to something.
      if (const char* value = std::getenv(name)) env_[name] = value;
    }
    // The leak check at exit doubles a run's time; the same code is leak-checked in this
    // process by the unit tests.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Options are separated by colons and the addition goes last: a value of halt_on_error=1
    // becomes halt_on_error=1:detect_leaks=0, and an unset one becomes detect_leaks=0 without a
    // leading colon.
    env_["ASAN_OPTIONS"] = std::string(asan ? asan : "") + (asan ? ":" : "") + "detect_leaks=0";
    // The runs work in this folder, so a ticket written to work/desk.tavren can be named as plain
    // desk.tavren. It has to exist before the first run.
    fs::create_directories(dir_ / "work");
  }

  ClientRun run(const std::vector<std::string>& args) {
    return run_client(args, env_, dir_ / "work");
  }
  // Every request gets the same copy of env_ and the same working folder, so the runs must not
  // depend on each other's files. Callers match results to requests by index.
  std::vector<ClientRun> run_all(const std::vector<std::vector<std::string>>& arg_lists) {
    std::vector<testing::ClientRequest> requests;
    for (const auto& args : arg_lists)
      requests.push_back({args, env_, dir_ / "work"});
    return testing::run_clients(requests);
  }
  // Puts the test root where the client looks for its trust list under APPDATA. It must be called
  // before a run that should accept a ticket of "signer"; without it the client reports that it
  // trusts no deployment.
  void trust_test_root() {
    dir_.write("roaming/tavren/trusted-roots.pem", testing::trust_list_with("root"));
  }

  tavren::testing::TempDir dir_;
  std::map<std::string, std::string> env_;
};

TEST_F(ClientBinaryTest, HelpAnywhereIsAnsweredBeforeAnythingElse) {
  // Logging is pointed at a folder that does not exist yet. That it is still missing at the end
  // shows that help is answered before a log file is opened.
  env_["TAVREN_CLIENT_LOG_DIR"] = (dir_ / "logs").string();
  // The last two requests would be refused without their help flag: x.tavren does not exist, and a
  // frame rate of 0 is out of range. Getting the help text with status 0 shows that the flag is
  // looked for first.
  const std::vector<std::vector<std::string>> requests{
      {"--help"}, {"-h"}, {"help"}, {"open", "x.tavren", "--help"}, {"--max-fps", "0", "-h"}};
  const auto runs = run_all(requests);
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].status, 0) << requests[i][0];
    // An exact match also rules out log lines on standard output, which other runs do write there.
    EXPECT_EQ(runs[i].out, kHelp) << requests[i][0];
    EXPECT_EQ(runs[i].err, "") << requests[i][0];
  }
  EXPECT_FALSE(fs::exists(dir_ / "logs"));
}

TEST_F(ClientBinaryTest, RefusalsReachStandardErrorWithStatusOne) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string err;
  };
  // The rows also fix which check comes first: a bad option or broker address is reported although
  // there is no display either, and --max-fps 0 before the ticket "t" is looked at. The word help
  // counts only in first place, so "frob help" is an unknown command, and an option joined to its
  // value by an equals sign is not known. An unknown argument is quoted with its tab and quotes
  // escaped.
  const std::vector<Case> cases{
      {{"connect", "127.0.0.1:4433", "acme", "cred"}, {}, "Error: " + kConnectUsage + "\n"},
      {{"open"}, {}, "Error: " + kOpenUsage + "\n"},
      {{"capture", "127.0.0.1:1", "t", "c", "d"}, {}, "Error: " + kCaptureUsage + "\n"},
      {{"connect", "localhost:4433", "t", "c", "d"},
       {},
       "Error: bad broker address localhost:4433: invalid socket address syntax\n"},
      {{"capture", "[::1]", "t", "c", "d", "o.png"},
       {},
       "Error: bad broker address [::1]: invalid socket address syntax\n"},
      {{"--max-fps", "0", "open", "t"}, {}, "Error: --max-fps 0 is out of range (1..=240)\n"},
      {{"--max-monitors", "70000"}, {}, "Error: --max-monitors 70000 is not a number\n"},
      {{"--codec", "h265"},
       {},
       "Error: this client cannot decode Hevc (it can decode [Vp8, Av1, Mjpeg]) -- forcing it "
       "would              advertise a capability this client does not have, and the host would "
       "then encode              frames nothing here can display\n"},
      {{"open", "t"},
       {{"TAVREN_CLIENT_MAX_FPS", "60 Hz"}},
       "Error: TAVREN_CLIENT_MAX_FPS=\"60 Hz\" is not a number\n"},
      {{},
       {{"TAVREN_CLIENT_10BIT", "maybe"}},
       "Error: TAVREN_CLIENT_10BIT=\"maybe\" (expected true|false)\n"},
      {{"connect", "127.0.0.1:4433", "t", "-", "d"},
       {},
       "Error: the credential \"-\" means \"read it from TAVREN_DEV_CREDENTIAL\", but "
       "TAVREN_DEV_CREDENTIAL is not set.\n"},
      // SDL would fall back to a driver that shows nothing.
      {{}, {}, "Error: no display: set DISPLAY or WAYLAND_DISPLAY\n"},
      {{"connect", "127.0.0.1:4433", "t", "-", "d"},
       {{"TAVREN_DEV_CREDENTIAL", "s3cret"}},
       "Error: no display: set DISPLAY or WAYLAND_DISPLAY\n"},
      {{"frob\t\"x\""},
       {},
       "Error: tavren-client does not know \"frob\\t\\\"x\\\"\".\n\n" + kHelp + "\n"},
      {{"--max-fps=60"},
       {},
       "Error: tavren-client does not know \"--max-fps=60\".\n\n" + kHelp + "\n"},
      {{"frob", "help"}, {}, "Error: tavren-client does not know \"frob\".\n\n" + kHelp + "\n"},
  };
  std::vector<testing::ClientRequest> requests;
  for (const Case& c : cases) {
    auto env = env_;
    // insert keeps an entry that is already there, so a row can add a variable but not change one
    // the fixture sets. None of the rows' names are in env_.
    env.insert(c.env.begin(), c.env.end());
    requests.push_back({c.args, env, dir_ / "work"});
  }
  const auto runs = testing::run_clients(requests);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const ClientRun& r = runs[i];
    EXPECT_EQ(r.status, 1) << c.err;
    // Equality keeps log lines off standard error: it holds the report and nothing more, while the
    // same failure also appears as an ERROR line on standard output.
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(contains(r.out, " ERROR tavren_client: tavren-client is exiting on an error: "))
        << c.err;
  }
}

// Expects a client built without the insecure-tls feature. The option is refused both before the
// subcommand and after the ticket, so it is never taken for a stray argument of open.
TEST_F(ClientBinaryTest, InsecureTlsIsRefusedWhereverItStands) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--insecure-tls", "open", "t"},
                                                                {"open", "t", "--insecure-tls"}}) {
    const ClientRun r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("Error: --insecure-tls needs a build")) << r.err;
    EXPECT_TRUE(contains(r.err, "\"ca.pem\"")) << r.err;
  }
}

TEST_F(ClientBinaryTest, InvokedLineNeverHoldsACredentialOrTicketData) {
  // The variable is set for all the runs below, but only the one that passes "-" has a reason to
  // read it. Its value must stay out of the log just as a typed credential must.
  env_["TAVREN_DEV_CREDENTIAL"] = "from-the-environment";
  const ClientRun connect = run({"connect", "127.0.0.1:4433", "acme", "s3cret", "desk"});
  EXPECT_TRUE(contains(connect.out, R"(args=[")")) << connect.out;
  // The placeholder stands without quotes, unlike the real arguments around it, so it cannot be
  // confused with an argument that has the same text.
  EXPECT_TRUE(contains(connect.out, R"("acme", <redacted>, "desk"])")) << connect.out;
  EXPECT_FALSE(contains(connect.out, "s3cret"));
  const ClientRun dash = run({"capture", "127.0.0.1:4433", "acme", "-", "desk", "o.png"});
  EXPECT_FALSE(contains(dash.out, "from-the-environment"));

  trust_test_root();
  const std::string link =
      testing::ticket_link("signer", testing::descriptor_json(now_ms() + 60'000));
  const ClientRun open = run({"open", link});
  // This report comes only after the ticket was verified, so the checks below cover a run that has
  // really read the ticket's contents, not one that gave up early.
  EXPECT_EQ(open.err, kVerifiedButNoDisplay);
  EXPECT_TRUE(contains(open.out, R"("open", "tavren://connect/<redacted>"])")) << open.out;
  EXPECT_FALSE(contains(open.out, link.substr(17, 40)));
  EXPECT_FALSE(contains(open.out, "secret-token"));
}

TEST_F(ClientBinaryTest, VerifiedTicketsOpenUpToTheSessionRunner) {
  trust_test_root();
  const std::string fresh = testing::descriptor_json(now_ms() + 60'000);
  // Expires 1000 ms after the start of 1970, so it is long past on any sensible clock.
  const std::string old = testing::descriptor_json(1000);
  dir_.write("work/desk.tavren", testing::ticket_file_text("signer", fresh));
  struct Case {
    std::vector<std::string> args;
    bool expired;
  };
  // The same descriptor is opened as a link, as a link with a capital scheme, as a bare file name
  // and as a file after an option. The last row shows that an expired ticket is not turned away at
  // this stage: it gets as far as the others and is only marked in the log.
  const std::vector<Case> cases{
      {{"open", testing::ticket_link("signer", fresh)}, false},
      {{"TAVREN://connect/" + testing::ticket_link("signer", fresh).substr(17)}, false},
      {{"desk.tavren"}, false},
      {{"--codec", "vp8", "open", "desk.tavren"}, false},
      {{"open", testing::ticket_link("signer", old)}, true},
  };
  std::vector<std::vector<std::string>> requests;
  for (const Case& c : cases)
    requests.push_back(c.args);
  const auto runs = run_all(requests);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const ClientRun& r = runs[i];
    EXPECT_EQ(r.status, 1) << c.args[0];
    // Status 1 and this text are the success here: they show that the signature was accepted and
    // that the run stopped at the missing display and no earlier.
    EXPECT_EQ(r.err, kVerifiedButNoDisplay) << c.args[0];
    EXPECT_TRUE(contains(r.out,
                         "tavren_client: parsed descriptor session=s-1 host=h-1 "
                         "via_relay=true relay_endpoint=Some(\"127.0.0.1:9\")"))
        << r.out;
    EXPECT_TRUE(contains(r.out, c.expired ? "already_expired=true" : "already_expired=false"))
        << r.out;
    // The error comes back through the session runner, so the log shows that the ticket was handed
    // over to it.
    EXPECT_TRUE(contains(r.out, "run_session_from_ticket returned result=Err(")) << r.out;
  }
}

TEST_F(ClientBinaryTest, RefusedTicketsSayWhyOnStandardError) {
  trust_test_root();
  const std::string descriptor = testing::descriptor_json(now_ms() + 60'000);
  std::string tampered = testing::ticket_file_text("signer", descriptor);
  // Another expiry makes the payload differ from the first ticket's; with equal payloads the swap
  // below would change nothing and the signature would still match.
  const std::string other_payload =
      testing::ticket_file_text("signer", testing::descriptor_json(5));
  // The second ticket's payload under the first one's signature.
  const auto payload_of = [](const std::string& t) {
    // The searched text is 11 characters long, so start is the first character of the value, and
    // the value runs to the next quote. From "payload":"abc" it gives abc. The ticket must contain
    // the field, as a failed search is not handled.
    const size_t start = t.find("\"payload\":\"") + 11;
    return t.substr(start, t.find('"', start) - start);
  };
  // The arguments are worked out before replace changes the string, so both calls on tampered see
  // the old payload. The two payloads may differ in length.
  tampered.replace(tampered.find(payload_of(tampered)), payload_of(tampered).size(),
                   payload_of(other_payload));
  dir_.write("work/tampered.tavren", tampered);
  dir_.write("work/foreign.tavren", testing::ticket_file_text("foreign-signer", descriptor));
  // The byte ff cannot occur in valid UTF-8, so reading the file as text has to fail before its
  // contents are looked at.
  dir_.write("work/binary.tavren", "{\"v\":1,\xff}");
  // Lies in the working folder under the name of a subcommand, for the last row of the table.
  dir_.write("work/capture", "hello");
  fs::create_directories(dir_ / "work/folder.tavren");

  // The system's own words for a file that cannot be read ("No such file or directory (os
  // error 2)" here; another sentence and code on Windows).
  const auto system_words = [&](const std::string& name) {
    // Reads the same path in this process to get the expected words. It is called while the table
    // is built, so the folder must exist by then and missing.tavren must not. A file that can be
    // read after all gives a text that matches no report.
    const auto read = platform::read_file(dir_ / "work" / name);
    return read ? std::string("the file reads") : read.error().full();
  };
  struct Case {
    std::vector<std::string> args;
    std::string err;  // the whole report, or its start when `prefix`
    bool prefix = false;
  };
  // The prefix rows leave the rest of the report unchecked. In the last row capture has four
  // arguments, which elsewhere brings its usage line; here the file of that name wins, and its
  // text "hello" is refused as a ticket.
  const std::vector<Case> cases{
      {{"open", "tavren://connect/%%%"},
       "Error: That ticket link is damaged, often from being cut short when copied. Connect "
       "again from the portal.\n"},
      {{"tampered.tavren"},
       "Error: That ticket's signature does not match its contents: it was changed after the "
       "portal signed it. Do not open it.\n"},
      {{"open", "foreign.tavren"},
       "Error: That ticket was not signed by a deployment this machine trusts (",
       true},
      {{"open", "binary.tavren"},
       "Error: read binary.tavren\n\nCaused by:\n    stream did not contain valid UTF-8\n"},
      {{"open", "missing.tavren"},
       "Error: read missing.tavren\n\nCaused by:\n    " + system_words("missing.tavren") + "\n"},
      {{"open", "folder.tavren"},
       "Error: read folder.tavren\n\nCaused by:\n    " + system_words("folder.tavren") + "\n"},
      // A bare directory is no ticket, and a file named capture is opened as one.
      {{"folder.tavren"}, "Error: tavren-client does not know \"folder.tavren\".", true},
      {{"capture", "a", "b", "c", "d"}, "Error: That is not a Tavren ticket.\n"},
  };
  std::vector<std::vector<std::string>> requests;
  for (const Case& c : cases)
    requests.push_back(c.args);
  const auto runs = run_all(requests);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const ClientRun& r = runs[i];
    EXPECT_EQ(r.status, 1) << c.err;
    if (c.prefix) {
      EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    } else {
      EXPECT_EQ(r.err, c.err);
    }
    // The descriptor's details are logged only after the checks have passed, so a refused ticket
    // must leave no such line.
    EXPECT_FALSE(contains(r.out, "parsed descriptor")) << c.err;
  }
}

// The link is properly signed but trust_test_root is not called, so the answer is about the empty
// trust list and not about the ticket or its long past expiry.
TEST_F(ClientBinaryTest, WithoutAnyTrustedDeploymentNothingCanBeChecked) {
  const ClientRun r = run({"open", testing::ticket_link("signer", testing::descriptor_json(1))});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with(
      "Error: This machine trusts no deployment, so the ticket cannot be checked: "))
      << r.err;
  EXPECT_TRUE(contains(r.out, "tls: Tavren's trust list is empty")) << r.out;
}

TEST_F(ClientBinaryTest, SessionLogsAreNamedPrunedAndCanBeTurnedOff) {
  const fs::path logs = dir_ / "logs";
  fs::create_directories(logs);
  // With the run's own log there are 26 session files and 20 are kept, so the six oldest, seconds
  // 0 to 5, have to go. other-1.log lacks the session- prefix and must be neither counted nor
  // removed.
  for (int i = 0; i < 25; ++i)
    dir_.write(old_log_name(i), "old\n");
  dir_.write("logs/other-1.log", "kept\n");
  env_["TAVREN_CLIENT_LOG_DIR"] = logs.string();
  // An unknown command is enough, since the log file is opened and the old ones are pruned before
  // the arguments are refused.
  const ClientRun r = run({"frob"});
  EXPECT_EQ(r.status, 1);

  std::vector<std::string> sessions;
  for (const auto& entry : fs::directory_iterator(logs)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("session-")) sessions.push_back(name);
  }
  std::sort(sessions.begin(), sessions.end());
  // Stops the test on a wrong count, because front and back below need a list that is not empty.
  // The names hold fixed-width times, so after sorting the back is this run's log.
  ASSERT_EQ(sessions.size(), 20u);
  EXPECT_EQ(sessions.front(), "session-20000101T000006Z-1-0.log");  // the six oldest went
  const std::string fresh = sessions.back();
  EXPECT_TRUE(std::regex_match(fresh, std::regex(R"(session-\d{8}T\d{6}Z-\d+-0\.log)"))) << fresh;
  EXPECT_TRUE(fs::exists(logs / "other-1.log"));
  const std::string text = tavren::testing::read_whole_file(logs / fresh);
  EXPECT_TRUE(contains(text, "tavren-client invoked")) << text;
  EXPECT_TRUE(contains(text, "tavren-client is exiting on an error: ")) << text;
  EXPECT_FALSE(contains(text, "\x1b[")) << text;
  EXPECT_TRUE(contains(r.out, "client: this session's log is also being written to a file path=" +
                                  (logs / fresh).string()))
      << r.out;

  // Blanks around the word and capital letters do not matter for turning the file off.
  env_["TAVREN_CLIENT_LOG_DIR"] = " OFF ";
  const ClientRun off = run({"frob"});
  EXPECT_TRUE(contains(off.out,
                       "client: no log file of its own (TAVREN_CLIENT_LOG_DIR is off; a "
                       "launcher that captures output sets this)"))
      << off.out;

  // With the variable gone the default folder is used, which lies under LOCALAPPDATA and so still
  // inside the temporary directory.
  env_.erase("TAVREN_CLIENT_LOG_DIR");
  (void)run({"frob"});
  EXPECT_TRUE(fs::exists(dir_ / "local/tavren/logs"));
}

TEST_F(ClientBinaryTest, UnopenableLogFolderLeavesTheConsole) {
  // A plain file in the place of the parent folder makes creating blocker/logs fail whatever
  // rights the user has, which a read-only folder would not do for root.
  dir_.write("blocker", "a file where the folder should be");
  env_["TAVREN_CLIENT_LOG_DIR"] = (dir_ / "blocker/logs").string();
  const ClientRun r = run({"frob"});
  EXPECT_EQ(r.status, 1);
  // The run still reaches the console and its normal refusal; the warning names the folder, and
  // the system's own words after it are left open.
  EXPECT_TRUE(contains(r.out,
                       "WARN tavren_client: client: could not open a log file, so this "
                       "session logs to the console only: " +
                           (dir_ / "blocker/logs").string() + ": "))
      << r.out;
}

TEST_F(ClientBinaryTest, StartupLogsInItsOrder) {
  trust_test_root();
  env_["NO_COLOR"] = "";
  // Two of the expected lines need this preparation: the cap is logged because of --max-fps, and
  // the trust line because of the test root. The unknown command then ends the run with the error
  // line.
  const ClientRun r = run({"--max-fps", "60", "frob"});
  const std::vector<std::string> order{
      "vesk_build_info: build program=tavren-client",
      "client: no log file of its own",
      "tls: trusting a deployment root from Tavren's trust list source=unknown",
      "frame rate capped by --max-fps max_fps=60",
      "tavren-client invoked args=",
      "tavren-client is exiting on an error",
  };
  size_t at = 0;
  for (const std::string& line : order) {
    // Each search starts where the last one matched, so other lines may stand between but a
    // swapped pair fails. The assertion stops the loop before npos could become a starting point.
    const size_t found = r.out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << r.out;
    at = found;
  }
  EXPECT_TRUE(contains(r.out, "\x1b[")) << "an empty NO_COLOR keeps the colour";
}

#ifndef NDEBUG
TEST_F(ClientBinaryTest, PanicIsReportedAndEndsWith101) {
  env_["TAVREN_CLIENT_TEST_PANIC"] = "1";
  // Opening "x" would normally end with status 1, so 101 shows that the panic came first and is
  // told apart from an ordinary refusal.
  const ClientRun r = run({"open", "x"});
  EXPECT_EQ(r.status, 101);
  // The line and column are matched as any digits, so edits to client_main.cpp that move the panic
  // do not break the test.
  EXPECT_TRUE(std::regex_search(
      r.err,
      std::regex(
          R"(^thread 'main' panicked at .*client_main\.cpp:\d+:\d+:\na panic asked for by a test\n$)")))
      << r.err;
  EXPECT_TRUE(contains(r.out, " ERROR tavren_client: tavren-client panicked: panicked at "))
      << r.out;
}
#endif

}  // namespace
}  // namespace tavren::client
