#pragma once

// The opening exchange of a media session: the client's Join, the host's answer, and the
// log lines that say what the host granted.

#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "media/session/run_media_session.hpp"
#include "platform/error.hpp"
#include "protocol/media/media_host_messages.hpp"
#include "quic/stream.hpp"

namespace tavren::media {

using Accepted = protocol::MediaHostToClient::Accepted;

// `datagrams`: the connection handle is present and takes QUIC datagrams.
protocol::Join build_join(const JoinTicket& ticket, const SessionRecipe& recipe,
                          const session::MediaPath& path, bool datagrams);

// Sends the Join and reads the answer: Accepted, or why the host would not open a session.
asio::awaitable<Result<Accepted>> exchange_opening(quic::Stream& stream,
                                                   const protocol::Join& join);

void log_host_build(std::string_view host_build);
void log_host_layout(const std::vector<protocol::MonitorInfo>& monitors);
// The host listed more screens than the session takes.
void log_refused_screens(size_t listed, size_t admitted);
void log_ten_bit(bool requested, bool granted);
void set_file_transfer_permission(protocol::AccessMode mode);

}  // namespace tavren::media
