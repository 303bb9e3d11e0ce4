/*
 * Writes broker and relay requests as control frames: the JSON is built first, and only a
 * successful body is framed.
 */
#include "protocol/control/control_frames.hpp"

#include "protocol/frame.hpp"

namespace tavren::protocol {
namespace {

Result<std::vector<uint8_t>> frame_json(Result<std::string> body) {
  if (!body) {
    FrameError error{FrameError::Json{body.error().full()}};
    // The text is taken before the error is moved into the call below, since a moved-from error
    // could no longer supply it.
    std::string text = error.message();
    return std::move(body).error().reword_with(std::move(error), std::move(text));
  }
  return build_control_frame(*body);
}

}  // namespace

Result<std::vector<uint8_t>> write_broker_request(const ClientToBroker& request) {
  return frame_json(broker_request_json(request));
}

Result<std::vector<uint8_t>> write_relay_request(const RelayRequest& request) {
  return frame_json(relay_request_json(request));
}

}  // namespace tavren::protocol
