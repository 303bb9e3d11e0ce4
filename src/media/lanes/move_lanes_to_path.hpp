#pragma once

// Moves the input and clipboard lanes onto another connection: after the media moved to
// the direct path, and back when it falls back to the relay.

#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

#include "media/lanes/clipboard_lane.hpp"
#include "media/lanes/input_lane.hpp"

namespace tavren::media {

// A lane that cannot be opened leaves that traffic where it was (logged); the other is
// still tried. Runs in the session loop's task, on the connection's executor.
asio::awaitable<void> move_lanes_to_path(std::shared_ptr<quic::Connection> connection,
                                         std::optional<InputLaneReplacements::Sender> input,
                                         ClipboardLaneControl* clipboard);

}  // namespace tavren::media
