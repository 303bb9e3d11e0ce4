#pragma once

#include <cstdint>
#include <vector>

#include "platform/error.hpp"
#include "protocol/control/broker_messages.hpp"
#include "protocol/control/relay_messages.hpp"

namespace tavren::protocol {

// A request as one control frame: its compact JSON behind the four-byte length. Fails
// with FrameError (TooLarge above MAX_FRAME_LEN, Json when the text cannot be written).
Result<std::vector<uint8_t>> write_broker_request(const ClientToBroker& request);
Result<std::vector<uint8_t>> write_relay_request(const RelayRequest& request);

}  // namespace tavren::protocol
