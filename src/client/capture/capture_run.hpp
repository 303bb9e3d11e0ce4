#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "client/capture/capture_stop.hpp"
#include "client/media_settings.hpp"
#include "client/session/session_launch.hpp"
#include "media/session/capture_session.hpp"
#include "platform/error.hpp"

namespace tavren::client {

struct CaptureRequest {
  BrokerLaunch broker;
  std::filesystem::path output;
  MediaSettings media = {};  // the initializer lets a request leave it out without a warning
};

using CaptureSessionRunner =
    std::function<asio::awaitable<Result<media::CaptureSummary>>(media::CaptureSessionInputs&)>;

struct CaptureServices {
  // Opens the media path for the grant and runs the media session in its capture form.
  CaptureSessionRunner session;
  std::function<void(std::string_view line)> print;  // one report line, without its break
  std::function<std::optional<std::string>(std::string_view name)> read_setting;
  CaptureTimes times;
};

// Standard output, the settings look-up and connect_session.
CaptureServices real_capture_services();

// Asks the broker for a session, saves the first picture of each host screen beside
// `output`, reports on standard output and gives the session back. Succeeds when at least
// one picture was saved; a broker failure keeps its causes, as the window's attempt has
// them.
asio::awaitable<Status> capture_run(CaptureRequest request, CaptureServices services);

}  // namespace tavren::client
