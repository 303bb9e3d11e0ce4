#pragma once

#include <chrono>
#include <filesystem>
#include <vector>

#include "desktop/window/launcher_app.hpp"

// The ticket files written for viewers hold a credential, so none outlives its use: a viewer
// reads its ticket once, at its start, and logs its grant (which names the host) right after.
namespace tavren::desktop {

// At close, viewers still starting get this long to read their tickets.
inline constexpr std::chrono::milliseconds kTicketReadWaitAtClose{5000};
// A file an earlier run left (it was killed) is swept once it is this old: its viewer has
// read it long since, or the ticket in it has expired.
inline constexpr std::chrono::minutes kStaleTicketFileAge{10};

// Removes the viewer's ticket file once the viewer has logged its grant; its log is looked at
// only in the first half minute, as for its host.
void remove_ticket_file_once_read(StartedViewer& viewer, std::chrono::steady_clock::time_point now);

// Waits, up to `wait`, for every viewer that has a ticket file to have read it or ended, then
// removes every ticket file left.
void remove_ticket_files_at_close(std::vector<StartedViewer>& viewers,
                                  std::chrono::milliseconds wait);

// Removes the ticket files in `folder` last written more than `age` before `now`.
void sweep_stale_ticket_files(const std::filesystem::path& folder,
                              std::filesystem::file_time_type now, std::chrono::minutes age);

}  // namespace tavren::desktop
