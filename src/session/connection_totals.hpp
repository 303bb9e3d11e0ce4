#pragma once

#include <memory>
#include <string_view>

#include "quic/connection.hpp"

namespace tavren::session {

// At session end, or after a fall-back: INFO with the connection's QUIC totals.
void log_connection_totals(std::string_view side,
                           const std::shared_ptr<quic::Connection>& connection);

}  // namespace tavren::session
