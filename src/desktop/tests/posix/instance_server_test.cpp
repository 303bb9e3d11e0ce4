/*
 * Exercises the single-instance protocol over real loopback sockets and real files in a temporary
 * folder. A first launch publishes its port and token in an advert file; a later one reads the
 * advert, connects, sends one line and either hands its argument over or takes the place of an
 * instance that does not answer properly. Accepted items travel from the listener's thread through
 * a queue to the window, with a repaint request for each, which is what the tests wait on.
 * Captured log messages tell which branch was taken where the outcome alone would not.
 */
#include "desktop/instance/instance_server.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "desktop/instance/advert.hpp"
#include "desktop/instance/instance_files.hpp"
#include "desktop/instance/wire.hpp"
#include "env/log.hpp"
#include "platform/process.hpp"
#include "platform/tcp.hpp"
#include "support/child_process.hpp"
#include "support/event_count.hpp"
#include "support/result_matchers.hpp"
#include "support/temp_dir.hpp"

namespace tavren::desktop {
namespace {

using namespace std::chrono_literals;
using tavren::testing::IsOk;
using tavren::testing::TempDir;

constexpr std::string_view kRefused =
    "refused a connection that did not carry this instance's token";

// Sends `bytes` (nothing at all when empty) and gives everything the instance answers.
std::string exchange(uint16_t port, std::string_view bytes, bool end_stream = false) {
  auto client = platform::TcpStream::connect_loopback(port, 750ms);
  if (!client.ok()) return "connect failed";
  if (!bytes.empty() && !client->write_all(bytes).ok()) return "write failed";
  // Closes the sending half alone, so that the instance sees the end of the stream while its
  // answer can still be read.
  if (end_stream) ::shutdown(client->fd(), SHUT_WR);
  // Far beyond the instance's own limits, so that an answer that comes is the instance's.
  (void)client->set_read_timeout(30s);
  std::string reply;
  char buffer[64];
  for (;;) {
    auto got = client->read_some(buffer);
    // The end of the stream, an error and a time-out all return what came so far. A comparison
    // with the full answer therefore also shows that nothing followed it.
    if (!got.ok() || *got == 0) return reply;
    reply.append(buffer, *got);
  }
}

// The repaint request comes from the listener's thread, so the count is one that a test can wait
// on.
class CountingUi final : public UiContext {
 public:
  void request_repaint() override { repaints.add(); }
  tavren::testing::EventCount repaints;
};

class InstanceServerTest : public ::testing::Test {
 protected:
  // Every call describes the same copy in the same folders unless `exe` names another executable.
  InstanceEnv env(std::filesystem::path exe = {}) const {
    InstanceEnv e;
    e.local_app_data = dir_ / "local";
    e.executable = exe.empty() ? dir_ / "bin" / "tavren" : exe;
    e.working_folder = dir_ / "work";
    return e;
  }
  // Works the names out from the default executable, so these are the files of any launch whose
  // path has the same instance key.
  InstanceFiles files() const {
    return InstanceFiles(dir_ / "local" / "tavren",
                         instance_hash(instance_key(dir_ / "bin" / "tavren")));
  }
  // The first instance, with the window's UI context stored.
  InstanceServer start_first(const InstanceEnv& e) {
    auto started = start_single_instance(std::nullopt, e);
    // An ASSERT cannot be used in a function that returns a value. Had the launch been handed
    // over, the std::get below would throw.
    EXPECT_TRUE(std::holds_alternative<InstanceServer>(started));
    auto server = std::move(std::get<InstanceServer>(started));
    server.repaint_target()->store(ui_);
    return server;
  }
  uint16_t advertised_port() const { return read_advert(files().advert()).value().port; }
  // The listener's next item, waiting briefly: it wakes the window after queueing each.
  std::optional<HandedOverItem> next_item(InstanceServer& server) {
    // Waits for the running total, not for a new wake: the first call wants one repaint, the
    // second two. A wake that came before the call is thus not missed, but every hand-over in a
    // test has to be taken through here to keep the total in step.
    if (!ui_->repaints.wait_for(++items_, 5s)) return std::nullopt;
    return server.handed_over().try_receive();
  }
  void write_advert_file(const Advert& advert) const {
    // Some tests write the advert before any instance has run, when the folder does not exist yet.
    std::filesystem::create_directories(files().folder());
    ASSERT_THAT(write_advert(files(), advert, platform::process_id()), IsOk());
  }

  TempDir dir_;
  log::Capture logs_;
  std::shared_ptr<CountingUi> ui_ = std::make_shared<CountingUi>();
  uint64_t items_ = 0;  // taken through next_item
};

TEST_F(InstanceServerTest, FirstInstanceAdvertisesPrivatelyAndRemovesItsAdvertAtTheEnd) {
  {
    InstanceServer server = start_first(env());
    EXPECT_EQ(server.token().size(), 64u);
    EXPECT_EQ(server.token().find_first_not_of("0123456789abcdef"), std::string::npos);
    ASSERT_EQ(server.advert_path(), files().advert());
    const Advert advert = read_advert(files().advert()).value();
    EXPECT_EQ(advert.token, server.token());
    EXPECT_EQ(advert.pid, platform::process_id());
    EXPECT_TRUE(server.handed_over().senders_alive());
    // The lock covers the start alone and is gone while the instance still runs.
    EXPECT_FALSE(std::filesystem::exists(files().lock()));

    struct stat folder {
    }, file{};
    ASSERT_EQ(::stat(files().folder().c_str(), &folder), 0);
    ASSERT_EQ(::stat(files().advert().c_str(), &file), 0);
    // The file holds the token that lets a launch in, so neither it nor its folder may be open to
    // the group or others. The mask strips the file type bits.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    const auto listening = logs_.with_message("listening for tickets from other Tavren launches");
    ASSERT_EQ(listening.size(), 1u);
    EXPECT_EQ(listening[0].target, "tavren::instance");
    EXPECT_EQ(listening[0].field("port"), std::to_string(advert.port));
  }
  EXPECT_FALSE(std::filesystem::exists(files().advert()));
}

TEST_F(InstanceServerTest, ConnectionsWithoutTheTokenAreDenied) {
  InstanceServer server = start_first(env());
  const std::string& token = server.token();
  std::string long_line = R"({"token":")" + token + R"(","open":")";
  // The prefix is 10 + 64 + 10 = 84 bytes and the closing quote and brace are 2, so 65451 letters
  // bring the line to 65537, one byte over 64 KiB. Its token is the right one, so its length is
  // the reason for the refusal.
  long_line += std::string(65537 - long_line.size() - 2, 'x') + "\"}";
  ASSERT_EQ(long_line.size(), 65537u);
  std::string upper = token;
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  // In order: a token one digit short, one in the wrong case, a line too long, no token, a byte
  // that is not UTF-8 after the right token, and no JSON at all.
  const std::string lines[] = {
      encode_wire({token.substr(1), "x"}),
      encode_wire({upper, "x"}),
      long_line + "\n",
      "{\"open\":null}\n",
      "{\"token\":\"" + token + "\xFF\"}\n",
      "not json\n",
  };
  for (const std::string& line : lines) {
    EXPECT_EQ(exchange(advertised_port(), line), "denied\n") << line.substr(0, 80);
  }
  // Silence: the line must come within two seconds.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(exchange(advertised_port(), ""), "denied\n");
  const auto waited = std::chrono::steady_clock::now() - before;
  // The bound sits 100 ms below the two seconds to leave some slack.
  EXPECT_GE(waited, 1900ms);
  // Without the limit the silence would last until the client's own 30 s time-out.
  EXPECT_LE(waited, 20s);

  // One refusal for each line and one for the silent connection.
  EXPECT_EQ(logs_.with_message(std::string(kRefused)).size(), std::size(lines) + 1);
  EXPECT_FALSE(server.handed_over().try_receive());
}

TEST_F(InstanceServerTest, AcceptedHandOversReachTheWindowAndWakeIt) {
  InstanceServer server = start_first(env());
  const std::string& token = server.token();

  EXPECT_EQ(exchange(advertised_port(), encode_wire({token, "/t/desk.tavren"})), "ok\n");
  EXPECT_EQ(next_item(server), HandedOverItem("/t/desk.tavren"));
  EXPECT_EQ(exchange(advertised_port(), encode_wire({token, std::nullopt})), "ok\n");
  // The outer optional is spelled out to tell an item that carries no file, which is expected
  // here, from no item having come at all.
  EXPECT_EQ(next_item(server), std::optional<HandedOverItem>(HandedOverItem()));
  // Without `open` and without a line feed before the end of the stream.
  EXPECT_EQ(exchange(advertised_port(), R"({"token":")" + token + "\"}", true), "ok\n");
  EXPECT_EQ(next_item(server), std::optional<HandedOverItem>(HandedOverItem()));
  EXPECT_EQ(ui_->repaints.count(), 3u);
}

TEST_F(InstanceServerTest, LaterLaunchHandsItsFileOverMadeAbsolute) {
  InstanceServer first = start_first(env());
  // Started through a path differing only in case: the same copy.
  auto second =
      start_single_instance(std::string("tickets/desk.tavren"), env(dir_ / "BIN" / "Tavren"));
  EXPECT_TRUE(std::holds_alternative<HandedOver>(second));
  // The relative path is resolved against the working folder of the second launch's environment,
  // not that of the test process.
  EXPECT_EQ(next_item(first), HandedOverItem((dir_ / "work" / "tickets" / "desk.tavren").string()));
  auto link = start_single_instance(std::string("tavren://connect/abc"), env());
  EXPECT_TRUE(std::holds_alternative<HandedOver>(link));
  EXPECT_EQ(next_item(first), HandedOverItem("tavren://connect/abc"));
  EXPECT_FALSE(std::filesystem::exists(files().lock()));

  // Another installed copy runs its own window.
  auto other = start_single_instance(std::nullopt, env(dir_ / "elsewhere" / "tavren"));
  ASSERT_TRUE(std::holds_alternative<InstanceServer>(other));
  // Its path gives another key and so another advert, which is why it never finds the first
  // instance.
  EXPECT_NE(std::get<InstanceServer>(other).token(), first.token());
}

TEST_F(InstanceServerTest, DeadAdvertIsTakenOver) {
  uint16_t closed_port = 0;
  {
    // Binding and closing again yields a port number on which nothing listens any more.
    auto listener = platform::TcpListener::bind_loopback();
    ASSERT_THAT(listener, IsOk());
    closed_port = listener->port();
  }
  write_advert_file({closed_port, std::string(64, 'b'), 999999});
  InstanceServer server = start_first(env());
  EXPECT_EQ(read_advert(files().advert())->token, server.token());
  const auto events = logs_.events();
  const auto taking_over = std::find_if(events.begin(), events.end(), [](const log::Event& e) {
    return e.message.starts_with("previous instance did not answer, taking over: ");
  });
  // Has to be fatal, as the lines below dereference the iterator.
  ASSERT_NE(taking_over, events.end());
  EXPECT_EQ(taking_over->field("pid"), "999999");
  EXPECT_NE(taking_over->message.find("Connection refused"), std::string::npos);
}

// Listens where an advert says, answering `reply`; records what it was sent.
class PortSquatter {
 public:
  explicit PortSquatter(std::string reply) {
    listener_ = std::move(platform::TcpListener::bind_loopback().value());
    port_ = listener_.port();
    // Serves a single connection and sends the reply before reading, then collects bytes up to a
    // line feed, the end of the stream or three seconds of silence. The task uses this object
    // through `this`, so a squatter must stay where it was built.
    received_ = std::async(std::launch::async, [this, reply = std::move(reply)] {
      auto connection = listener_.accept();
      if (!connection.ok()) return std::string("accept failed");
      (void)connection->write_all(reply);
      (void)connection->set_read_timeout(3s);
      std::string got;
      char buffer[256];
      for (;;) {
        auto n = connection->read_some(buffer);
        if (!n.ok() || *n == 0) return got;
        got.append(buffer, *n);
        if (got.find('\n') != std::string::npos) return got;
      }
    });
  }
  uint16_t port() const { return port_; }
  // Blocks until the task is done, and can be called once, since get() empties the future.
  std::string received() { return received_.get(); }

 private:
  platform::TcpListener listener_;
  uint16_t port_ = 0;
  // Declared last so that it is destroyed first: a future from std::async waits for its task,
  // which still uses the listener above.
  std::future<std::string> received_;
};

TEST_F(InstanceServerTest, AdvertWhosePortAnotherProcessHoldsIsNotSentTo) {
  PortSquatter squatter("");
  // Alive for as long as any run of the test takes; it is stopped when the test ends.
  auto other = tavren::testing::ChildProcess::start({"sleep", "600"});
  ASSERT_THAT(other, IsOk());
  // The advert names a living process, but the port belongs to the test process, so the two do not
  // agree.
  write_advert_file({squatter.port(), std::string(64, 'c'), static_cast<uint32_t>(other->pid())});

  InstanceServer server = start_first(env());
  // Empty, and not "accept failed": a connection did come, but the token was never sent over it.
  EXPECT_EQ(squatter.received(), "");
  EXPECT_EQ(read_advert(files().advert())->token, server.token());
  const auto events = logs_.events();
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const log::Event& e) {
    return e.message.starts_with("previous instance did not answer, taking over: ") &&
           e.message.find("no longer listens on port") != std::string::npos;
  }));
}

TEST_F(InstanceServerTest, InstanceAnsweringOtherThanOkIsTakenOver) {
  PortSquatter squatter("nope\n");
  // The squatter listens in this very process, so pid and port agree and the launch goes on to
  // send its line.
  write_advert_file({squatter.port(), std::string(64, 'd'), platform::process_id()});
  InstanceServer server = start_first(env());
  // The whole line arrives, with a null `open` because start_first launches without an argument.
  EXPECT_EQ(squatter.received(), encode_wire({std::string(64, 'd'), std::nullopt}));
  EXPECT_EQ(
      logs_.with_message("previous instance did not answer, taking over: refused: nope").size(),
      1u);
}

TEST_F(InstanceServerTest, AdvertOfALaterInstanceStaysWhenTheWindowCloses) {
  {
    InstanceServer server = start_first(env());
    // Replaces the advert while the first instance runs, as a later instance would. Closing the
    // first must then leave the file alone, since the token in it is no longer its own.
    write_advert_file({1, std::string(64, 'e'), 1});
  }
  ASSERT_TRUE(read_advert(files().advert()));
  EXPECT_EQ(read_advert(files().advert())->token, std::string(64, 'e'));
}

TEST_F(InstanceServerTest, TroubleMeansRunningUnshared) {
  // Running unshared still gives a server object, but one with no token, no advert and nobody to
  // feed its queue, so the window can treat both kinds alike.
  auto expect_unshared = [](InstanceStart started) {
    ASSERT_TRUE(std::holds_alternative<InstanceServer>(started));
    auto& server = std::get<InstanceServer>(started);
    EXPECT_EQ(server.token(), "");
    EXPECT_FALSE(server.advert_path());
    EXPECT_FALSE(server.handed_over().senders_alive());
  };
  InstanceEnv no_folder = env();
  no_folder.local_app_data.reset();
  expect_unshared(start_single_instance(std::nullopt, no_folder));
  EXPECT_EQ(
      logs_.with_message("no per-user directory for the instance file; running unshared").size(),
      1u);

  InstanceEnv file_as_folder = env();
  // A plain file stands where the parent folder should be, so `tavren` cannot be created below it.
  file_as_folder.local_app_data = dir_.write("not-a-folder", "");
  expect_unshared(start_single_instance(std::nullopt, file_as_folder));
  const auto events = logs_.events();
  const auto unavailable = std::find_if(events.begin(), events.end(), [](const log::Event& e) {
    return e.message.starts_with("instance directory unavailable, running unshared: ");
  });
  ASSERT_NE(unavailable, events.end());
  EXPECT_EQ(unavailable->field("dir"), (dir_ / "not-a-folder" / "tavren").string());

  // A fresh lock held by another launch: waited for, then left alone.
  std::filesystem::create_directories(files().folder());
  // The path is spelled relative to the temporary folder and must name the same file as
  // files().lock().
  dir_.write("local/tavren/" + files().lock().filename().string(), "");
  platform::ManualClock clock;
  // The lock file was written just now in real time, so starting the manual clock at the present
  // makes it look fresh. The pauses then run the clock up to the limit at once.
  clock.set_wall(std::chrono::system_clock::now());
  InstanceEnv busy = env();
  busy.timing = InstanceTiming{&clock, [&clock](std::chrono::milliseconds d) { clock.advance(d); }};
  expect_unshared(start_single_instance(std::nullopt, busy));
  EXPECT_EQ(logs_.with_message("instance lock not acquired in time; running unshared").size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(files().lock()));
}

}  // namespace
}  // namespace tavren::desktop
