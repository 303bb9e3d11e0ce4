/*
 * Deletes the ticket files given to viewers: during the run once a viewer has logged its grant, at
 * close after a bounded wait, and for earlier runs by name and age. A viewer's ticket_file is set
 * while its file is still to be removed and is cleared after one attempt, which keeps the first
 * two paths from handling a file twice.
 */
#include "desktop/window/tickets/viewer_ticket_files.hpp"

#include <system_error>
#include <thread>

#include "desktop/viewer/granted_host.hpp"
#include "desktop/viewer/log_tail.hpp"
#include "desktop/viewer/poll_launched_session.hpp"
#include "desktop/window/tickets/ticket_file.hpp"
#include "env/log.hpp"
#include "platform/files.hpp"

namespace tavren::desktop {
namespace {

constexpr std::chrono::milliseconds kCloseCheckInterval{20};

void remove_ticket_file(StartedViewer& viewer) {
  if (!viewer.ticket_file) return;
  if (Status removed = platform::remove_file(*viewer.ticket_file); !removed.ok()) {
    log::warn(log::kAppTarget, "ticket: could not remove a viewer's ticket file",
              {{"path", viewer.ticket_file->string()}, {"error", removed.error().full()}});
  }
  // Cleared even when the removal failed, so the warning comes once and not at each check.
  viewer.ticket_file.reset();
}

// No log, an unreadable log and a log without a grant all count as not read yet.
bool logged_its_grant(const LaunchedSession& session) {
  if (!session.log) return false;
  auto lines = read_log_lines(*session.log);
  return lines.ok() && granted_host(*lines).has_value();
}

// Whether the viewer no longer needs its ticket: it has read it, or it has ended.
bool done_with_ticket(StartedViewer& viewer) {
  if (logged_its_grant(viewer.session)) return true;
  auto end = viewer.session.child.try_wait();
  // A failed try_wait counts as ended, since waiting longer on a process that cannot be queried
  // would only use up the deadline.
  return !end.ok() || end->has_value();
}

}  // namespace

void remove_ticket_file_once_read(StartedViewer& viewer,
                                  std::chrono::steady_clock::time_point now) {
  // Once the window has passed the log is no longer read, and the file stays until the launcher
  // closes.
  if (!viewer.ticket_file || now - viewer.session.started_at > kHostScanWindow) return;
  if (logged_its_grant(viewer.session)) remove_ticket_file(viewer);
}

void remove_ticket_files_at_close(std::vector<StartedViewer>& viewers,
                                  std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    bool waiting = false;
    for (StartedViewer& viewer : viewers) {
      if (!viewer.ticket_file) continue;
      if (done_with_ticket(viewer)) {
        remove_ticket_file(viewer);
      } else {
        waiting = true;
      }
    }
    // Tested after the pass, so even a wait of zero checks each viewer once.
    if (!waiting || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kCloseCheckInterval);
  }
  for (StartedViewer& viewer : viewers) {
    if (!viewer.ticket_file) continue;
    log::warn(log::kAppTarget, "ticket: a viewer had not read its ticket when the launcher closed",
              {{"pid", viewer.session.child.pid()}});
    // The deadline has passed: the file goes even though this viewer may then fail to read it.
    remove_ticket_file(viewer);
  }
}

void sweep_stale_ticket_files(const std::filesystem::path& folder,
                              std::filesystem::file_time_type now, std::chrono::minutes age) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return;  // no folder yet: nothing was left
  for (const std::filesystem::directory_entry& entry : entries) {
    if (!is_private_ticket_file_name(entry.path().filename().string())) continue;
    // is_regular_file follows links, so a link to a regular file passes it and needs the second
    // test.
    if (!entry.is_regular_file(error) || entry.is_symlink(error)) continue;
    const auto written = entry.last_write_time(error);
    // A file whose time cannot be read stays. With an age of 10 minutes, one written exactly 10
    // minutes ago stays too, as does one dated in the future, whose difference is negative.
    if (error || now - written <= age) continue;
    if (platform::remove_file(entry.path()).ok()) {
      log::info(log::kAppTarget, "ticket: removed a ticket file an earlier run left",
                {{"path", entry.path().string()}});
    }
  }
}

}  // namespace tavren::desktop
