#pragma once

#include <chrono>
#include <cstdint>

#include "desktop/viewer/launched_session.hpp"
#include "platform/clock.hpp"

namespace tavren::desktop {

// The host is looked for in the log only this long after the launch, at most this often.
inline constexpr std::chrono::seconds kHostScanWindow{30};
inline constexpr std::chrono::milliseconds kHostScanInterval{500};

// One look at a started viewer, on the window's thread without waiting: while it runs,
// learns its host from its log; once it has ended, gives the sentence for the user.
// `now_unix_ms` is the frame's wall-clock time.
SessionPoll poll_launched_session(LaunchedSession& session, std::uint64_t now_unix_ms,
                                  const platform::Clock& clock = platform::system_clock());

}  // namespace tavren::desktop
