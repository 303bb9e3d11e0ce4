#pragma once

#include <functional>
#include <memory>

#include <asio/awaitable.hpp>

#include "client/media_settings.hpp"
#include "client/session/session_driver.hpp"
#include "media/clipboard/clipboard.hpp"
#include "session/open_media_path.hpp"

namespace tavren::client {

// The local clipboard for one attempt, which the session then owns; none leaves the
// clipboard off.
using ClipboardSource = std::function<std::unique_ptr<media::Clipboard>()>;

// What every attempt of one viewer run takes beside the driver's inputs.
struct AttemptSetup {
  // The initializers let a setup leave members out without a warning.
  session::ConnectEnvironment environment = {};
  ClipboardSource clipboard = {};  // the window's clipboard backend
  MediaSettings settings = {};
  // The window's presenter can show 10-bit pictures; the Join asks for them only then.
  bool gpu_ten_bit = false;
};

// One try at a session: the grant (the ticket's, or the broker's, whose connection then
// goes to the driver's slot), the destination's preferences, `Connected`, the media path
// and the media session until it ends. Every failure is an error whose causes stay
// recognisable; nothing is retried here.
asio::awaitable<Result<media::SessionEnd>> run_session_once(AttemptInputs& inputs,
                                                            AttemptSetup setup = {});

// run_session_once as the driver's attempt, with what its run was started with.
SessionAttempt session_attempt(AttemptSetup setup);

}  // namespace tavren::client
