/*
 * Runs open_ticket_input against real child processes of a stub viewer, with tickets given as a
 * file path or as a link. A test builds a ticket with its expiry set relative to kNow, opens it,
 * then checks the returned outcome, the notice, app_->launched and, in places, the viewer's record
 * of its arguments. Environment variables set before the open decide whether the stub holds, logs
 * a grant or ends with an error. What follows a start shows up as frames run, so tests call
 * frame() or frames_until_viewers_end() before looking at it.
 */
#include "desktop/window/tickets/open_ticket.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "client_settings/launcher_updates.hpp"
#include "client_settings/settings_file.hpp"
#include "desktop/window/tests/launcher_fixture.hpp"
#include "desktop/window/tests/ticket_fixtures.hpp"
#include "desktop/window/tickets/viewer_ticket_files.hpp"
#include "env/log.hpp"
#include "support/file_mode.hpp"

namespace tavren::desktop {
namespace {

using tavren::testing::descriptor_json;
using tavren::testing::envelope_json;
using tavren::testing::read_whole_file;
using tavren::testing::ticket_link;

class OpenTicketTest : public LauncherFixture {
 protected:
  static std::string link_to(std::string_view host) {
    return ticket_link(envelope_json(descriptor_json(host, "Design desk", kNow + 60'000)));
  }
  // A ticket file for host-7 that expired `ago_ms` before the test's now.
  std::string ticket_file(std::int64_t ago_ms, std::string_view host = "host-7") {
    // A negative ago_ms puts the expiry ahead: -60'000 gives kNow + 60'000, a ticket still valid
    // for a minute. The name is the same on each call, so use one ticket before writing the next.
    return dir_
        .write("t.tavren",
               envelope_json(descriptor_json(host, "Design desk", std::uint64_t(kNow - ago_ms))))
        .string();
  }
};

TEST_F(OpenTicketTest, ExpiredAtMostFiveMinutesAgoStillStartsOneMillisecondMoreIsRefused) {
  // 300'001 ms is five minutes and one millisecond, the first value past the grace; 300'000 below
  // is the last one within it.
  EXPECT_EQ(open_ticket_input(*app_, ticket_file(300'001)), OpenOutcome::Attention);
  EXPECT_EQ(ticket_notice(),
            "This ticket expired at 2026-12-16 11:54:59 UTC. Tickets last seconds, so download a "
            "new one from the portal and open it straight away.");
  EXPECT_TRUE(app_->notices.find(TicketOrigin{})->problem);
  EXPECT_TRUE(app_->launched.empty());

  // Filled in beforehand, so that finding it empty below proves the launch cleared it.
  app_->tickets.path = "typed";
  const std::string path = ticket_file(300'000);
  EXPECT_EQ(open_ticket_input(*app_, path), OpenOutcome::Launched);
  EXPECT_EQ(ticket_notice(), "Session starting for Design desk.");
  ASSERT_EQ(app_->launched.size(), 1u);
  EXPECT_EQ(app_->launched[0].session.host, "host-7");
  // Holds the expiry time itself, not a flag or how long ago it was.
  EXPECT_EQ(app_->launched[0].session.expired_at_launch, kNow - 300'000);
  EXPECT_TRUE(app_->tickets.path.empty());
  ASSERT_TRUE(app_->tickets.last);
  EXPECT_EQ(app_->tickets.last->desktop, "Design desk");
  ASSERT_TRUE(frames_until_viewers_end());
  // "open\n" is five characters and the closing newline one, hence 6 plus the path. The path is
  // the caller's own: a ticket that is already a file is handed on where it lies.
  EXPECT_EQ(read_whole_file(record_).substr(0, 6 + path.size()), "open\n" + path + "\n");
  // It ended quietly: its confirmation goes with it.
  EXPECT_EQ(ticket_notice(), "<none>");
}

TEST_F(OpenTicketTest, ASecondTicketForARunningMachineRaisesItsViewerInstead) {
  // Must come before the open: the first viewer has to be still running when the second ticket for
  // host-7 arrives.
  hold_viewers();
  ASSERT_EQ(open_ticket_input(*app_, ticket_file(-60'000)), OpenOutcome::Launched);
  const auto pid = uint32_t(app_->launched.at(0).session.child.pid());

  EXPECT_EQ(open_ticket_input(*app_, ticket_file(-60'000)), OpenOutcome::Raised);
  // Comparing the whole list also shows that the first launch raised nothing.
  EXPECT_EQ(raised_, std::vector<uint32_t>{pid});
  EXPECT_EQ(ticket_notice(),
            "Design desk is already open, so its window was brought to the front instead of "
            "opening another.");

  raise_succeeds_ = false;
  EXPECT_EQ(open_ticket_input(*app_, ticket_file(-60'000)), OpenOutcome::Attention);
  EXPECT_EQ(ticket_notice(),
            "Design desk is already open in another window. To start again with this ticket, "
            "close that session first.");
  // True means the machine already has a session, not that its window came forward: raising still
  // fails here. The notice goes under the origin passed in and uses the name passed in, not the
  // running session's "Design desk".
  EXPECT_TRUE(raise_running_session(*app_, "host-7", "Row desk", PortalOrigin{}));
  EXPECT_EQ(app_->notices.find(PortalOrigin{})->text,
            "Row desk is already open in another window. To start again, close that session "
            "first.");
  EXPECT_FALSE(raise_running_session(*app_, "host-8", "Other", PortalOrigin{}));
  // Neither the raise that worked nor the ones that failed added a second viewer.
  EXPECT_EQ(app_->launched.size(), 1u);

  release_viewers();
  ASSERT_TRUE(frames_until_viewers_end());
  env_.unset("STUB_VIEWER_HOLD");
  // With the viewer gone, the same machine starts a new one.
  EXPECT_EQ(open_ticket_input(*app_, ticket_file(-60'000)), OpenOutcome::Launched);
  ASSERT_TRUE(frames_until_viewers_end());
}

// A link is a credential: the viewer gets it through a file only this user can read, and
// neither its command line nor the launcher's log holds it.
TEST_F(OpenTicketTest, ALinkReachesTheViewerThroughAPrivateFile) {
  // Capturing starts before the link is opened, so that whatever the launch logs is searched
  // below.
  log::Capture logs;
  hold_viewers();
  const std::string envelope = envelope_json(descriptor_json("host-7", "Design desk", kNow));
  const std::string link = ticket_link(envelope);
  ASSERT_EQ(open_ticket_input(*app_, link), OpenOutcome::Launched);
  // The record is read once the held viewer has shown itself through this file; sooner, its
  // arguments might not be written yet.
  ASSERT_TRUE(tavren::testing::wait_until([&] { return std::filesystem::exists(hold_); },
                                          std::chrono::seconds(30)));
  const std::string args = read_whole_file(record_);
  // A copy: the viewer's record goes once it has ended, and the file is looked at after.
  const std::optional<std::filesystem::path> file = app_->launched.at(0).ticket_file;
  ASSERT_TRUE(file);
  EXPECT_EQ(file->parent_path(), dir_ / "tickets");
  // Everything ahead of "stdin=" must be these two lines, which leaves no room for the link among
  // the arguments.
  EXPECT_EQ(args.substr(0, args.find("stdin=")), "open\n" + file->string() + "\n");
  EXPECT_EQ(read_whole_file(*file), envelope);
  // Gives no value where files have no POSIX mode, and the check is then skipped. The mask keeps
  // the nine permission bits, leaving out the file type.
  if (const auto mode = tavren::testing::posix_mode(*file)) {
    EXPECT_EQ(*mode & 0777, 0600u);
  }
  if (const auto mode = tavren::testing::posix_mode(dir_ / "tickets")) {
    EXPECT_EQ(*mode & 0777, 0700u);
  }
  // The link's last 40 characters stand for all of it, so a message holding just the tail of the
  // link fails too.
  const std::string payload = link.substr(link.size() - 40);
  for (const auto& event : logs.events()) {
    EXPECT_EQ(event.message.find(payload), std::string::npos) << event.message;
    for (const auto& field : event.fields) {
      EXPECT_EQ(field.value.find(payload), std::string::npos) << field.name << "=" << field.value;
    }
  }
  release_viewers();
  ASSERT_TRUE(frames_until_viewers_end());
  EXPECT_FALSE(std::filesystem::exists(*file));
}

// The file goes as soon as its viewer has read it (it logs its grant right after), not when
// the viewer ends.
TEST_F(OpenTicketTest, ALinksFileGoesOnceItsViewerHasReadIt) {
  env_.set("STUB_VIEWER_GRANT", "host-7");
  hold_viewers();
  ASSERT_EQ(open_ticket_input(*app_, link_to("host-7")), OpenOutcome::Launched);
  const std::filesystem::path file = app_->launched.at(0).ticket_file.value();
  EXPECT_TRUE(tavren::testing::wait_until(
      [&] {
        // Waiting alone would not do: the launcher acts on the viewer's grant while its frames
        // run.
        frame();
        return !std::filesystem::exists(file);
      },
      std::chrono::seconds(30), std::chrono::milliseconds(5)));
  // The viewer is still listed, so its end cannot be what removed the file.
  EXPECT_EQ(app_->launched.size(), 1u);
  release_viewers();
  ASSERT_TRUE(frames_until_viewers_end());
}

// At close, a viewer still starting gets a while to read its ticket: the close goes on as soon
// as it has (here, it ends), and otherwise removes the file once the wait is over.
TEST_F(OpenTicketTest, AtCloseViewersStillStartingGetAWhileThenTheirFilesGo) {
  hold_viewers();
  ASSERT_EQ(open_ticket_input(*app_, link_to("host-7")), OpenOutcome::Launched);
  const std::filesystem::path ending = app_->launched.at(0).ticket_file.value();
  // Released from a second thread because the close call below blocks this one. Returning in under
  // 20 seconds, against a limit of 30, shows that it stopped waiting early.
  std::thread releasing([&] { release_viewers(); });
  auto started = std::chrono::steady_clock::now();
  remove_ticket_files_at_close(app_->launched, std::chrono::seconds(30));
  releasing.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_FALSE(std::filesystem::exists(ending));

  // Empties the list so that at(0) below is the host-8 viewer.
  app_->launched.clear();
  ASSERT_EQ(open_ticket_input(*app_, link_to("host-8")), OpenOutcome::Launched);
  const std::filesystem::path unread = app_->launched.at(0).ticket_file.value();
  frame();
  // With no grant logged, a frame leaves the file in place.
  EXPECT_TRUE(std::filesystem::exists(unread));
  started = std::chrono::steady_clock::now();
  remove_ticket_files_at_close(app_->launched, std::chrono::milliseconds(200));
  // The whole 200 ms must pass before an unread ticket is taken away.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
  EXPECT_FALSE(std::filesystem::exists(unread));
  release_viewers();
  ASSERT_TRUE(frames_until_viewers_end());
}

// What a killed launcher left: only its own ticket files, once old.
TEST(SweepStaleTicketFiles, RemovesOnlyOldTicketFiles) {
  tavren::testing::TempDir dir;
  // The file system's own clock, so that the ages set through last_write_time compare exactly with
  // the time given to the sweep.
  const auto now = std::filesystem::file_time_type::clock::now();
  const auto written = [&](const std::string& name, std::chrono::minutes ago) {
    const auto path = dir.write(name, "{}");
    std::filesystem::last_write_time(path, now - ago);
    return path;
  };
  // Eleven minutes here and nine below put kStaleTicketFileAge between the two.
  const auto old_ticket = written("ticket-0123456789abcdef.tavren", std::chrono::minutes(11));
  // Each has one reason to stay: too young, no "ticket-" prefix, 4 digits where the removed name
  // has 16, or capital letters among the digits.
  const std::vector<std::filesystem::path> kept{
      written("ticket-fedcba9876543210.tavren", std::chrono::minutes(9)),
      written("desk.tavren", std::chrono::minutes(60)),
      written("ticket-0123.tavren", std::chrono::minutes(60)),
      // Not the old one's name in capitals: Windows' names do not tell case apart.
      written("ticket-0A1B2C3D4E5F6789.tavren", std::chrono::minutes(60))};
  sweep_stale_ticket_files(dir.path(), now, kStaleTicketFileAge);
  EXPECT_FALSE(std::filesystem::exists(old_ticket));
  for (const auto& path : kept)
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
  // A folder that does not exist must be passed over without an exception.
  sweep_stale_ticket_files(dir / "none", now, kStaleTicketFileAge);
}

TEST_F(OpenTicketTest, AStartRecordsTheLastUseOfTheSavedEntriesForThatMachine) {
  client_settings::Connection desk;
  desk.id = "c-1";
  desk.name = "Desk";
  desk.host_id = "host-7";
  // Copied from the first, then given its own id and machine; the machine is what decides which
  // entry is stamped.
  client_settings::Connection other = desk;
  other.id = "c-2";
  other.host_id = "host-9";
  ASSERT_TRUE(client_settings::save_connection(desk).ok());
  ASSERT_TRUE(client_settings::save_connection(other).ok());
  // Read back after both saves, so the launcher starts from what is on disk.
  app_->settings = client_settings::load_client_settings();

  ASSERT_EQ(open_ticket_input(*app_, ticket_file(-60'000)), OpenOutcome::Launched);
  EXPECT_EQ(app_->settings.connections.at("c-1").last_used_unix_ms, kNow);
  EXPECT_EQ(app_->settings.connections.at("c-2").last_used_unix_ms, 0u);
  EXPECT_FALSE(app_->settings.save_failure());
  ASSERT_TRUE(frames_until_viewers_end());
}

TEST_F(OpenTicketTest, AViewerThatCannotStartLeavesItsSentenceAndNothingRecorded) {
  app_->services.viewer_program = [this] { return dir_ / "no-viewer-here"; };
  EXPECT_EQ(open_ticket_input(*app_, ticket_file(-60'000)), OpenOutcome::Attention);
  // The start and end of the sentence are checked separately, leaving the text between them open.
  EXPECT_TRUE(ticket_notice().starts_with("Could not start " + (dir_ / "no-viewer-here").string()))
      << ticket_notice();
  EXPECT_TRUE(ticket_notice().ends_with(". It should be installed beside Tavren."))
      << ticket_notice();
  EXPECT_FALSE(app_->tickets.last);
  EXPECT_TRUE(app_->launched.empty());
}

TEST_F(OpenTicketTest, AFailingViewerLeavesItsSentenceWithItsLog) {
  env_.set("STUB_VIEWER_END", "3");
  // Still Launched, because starting worked; the exit code 3 is seen in later frames.
  ASSERT_EQ(open_ticket_input(*app_, ticket_file(-60'000)), OpenOutcome::Launched);
  ASSERT_TRUE(frames_until_viewers_end());
  const Notice* notice = app_->notices.find(TicketOrigin{});
  // A quiet end takes the notice away, so this stops the test before a null pointer is read.
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->problem);
  EXPECT_TRUE(notice->text.starts_with("The session ended unexpectedly (exit code 3). Log: " +
                                       (dir_ / "logs").string()))
      << notice->text;
  // The dialog shows it.
  EXPECT_TRUE(app_->pages.ticket_dialog_open);
}

TEST(ConnectionFromTicket, IsANewUnsavedEntryForTheTicketsMachine) {
  protocol::VeskDescriptor descriptor;
  descriptor.host = "host-7";
  descriptor.desktop = "Design desk";
  // The id is left at its default, which is what makes the entry unsaved. Whole entries are
  // compared, so a further field filled from the ticket would fail here.
  client_settings::Connection expected;
  expected.name = "Design desk";
  expected.desktop = "Design desk";
  expected.host_id = "host-7";
  EXPECT_EQ(connection_from_ticket(descriptor), expected);
}

}  // namespace
}  // namespace tavren::desktop
