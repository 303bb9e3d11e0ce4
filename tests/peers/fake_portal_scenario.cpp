/*
 * Builds canned portal replies, picks one for a recorded request and writes it to a response
 * stream. The builders only fill in a PortalReply; send_reply() later reads its stall and filler
 * fields to choose between silence, a body cut short, filler or an ordinary response. A scenario
 * is filled through on() and otherwise() and read through reply_for() without a lock, so set its
 * routes before several threads use it.
 */
#include "peers/fake_portal_scenario.hpp"

#include <fmt/format.h>

namespace tavren::testing {

PortalReply json_reply(std::string body, std::uint16_t status) {
  return text_reply(std::move(body), status, "application/json");
}

PortalReply text_reply(std::string body, std::uint16_t status, std::string content_type) {
  PortalReply reply;
  reply.status = status;
  reply.headers = {{"Content-Type", std::move(content_type)}};
  reply.body = std::move(body);
  return reply;
}

PortalReply redirect_reply(std::string location, std::uint16_t status) {
  PortalReply reply = text_reply("moved", status, "text/plain");
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

PortalReply stall_before_head() {
  PortalReply reply;
  reply.stall = PortalReply::Stall::BeforeHead;
  return reply;
}

PortalReply stall_in_body(std::string first_part) {
  PortalReply reply = json_reply(std::move(first_part));
  reply.stall = PortalReply::Stall::InBody;
  return reply;
}

PortalReply oversized_reply(std::size_t bytes) {
  PortalReply reply = json_reply("");
  reply.filler_bytes = bytes;
  return reply;
}

PortalScenario& PortalScenario::on(std::string method, std::string path, PortalReply reply) {
  // Assignment replaces an earlier reply for the same method and path, so the last call wins.
  routes_[{std::move(method), std::move(path)}] = std::move(reply);
  return *this;
}

PortalScenario& PortalScenario::otherwise(PortalReply reply) {
  fallback_ = std::move(reply);
  return *this;
}

// The result refers into the scenario, so it must not outlive it.
const PortalReply& PortalScenario::reply_for(const RecordedRequest& request) const {
  auto route = routes_.find({request.method, request.path()});
  return route == routes_.end() ? fallback_ : route->second;
}

namespace {

// The length is a parameter because stalled and filler replies announce something other than the
// size of `body`.
std::string reply_head(const PortalReply& reply, std::size_t content_length) {
  std::string head = fmt::format("HTTP/1.1 {} Portal\r\n", reply.status);
  for (const auto& [name, value] : reply.headers)
    head += fmt::format("{}: {}\r\n", name, value);
  return head + fmt::format("Content-Length: {}\r\nConnection: close\r\n\r\n", content_length);
}

// Reuses one block of spaces, so a huge body needs no buffer of its size: 150000 bytes go out as
// 65536, 65536 and 18928. A failed write ends the loop.
void send_filler(std::size_t bytes, ResponseStream& stream) {
  const std::string piece(64 * 1024, ' ');
  while (bytes > 0) {
    const std::size_t now = std::min(bytes, piece.size());
    if (!stream.write(std::string_view(piece).substr(0, now))) return;
    bytes -= now;
  }
}

}  // namespace

void send_reply(const PortalReply& reply, ResponseStream& stream) {
  switch (reply.stall) {
    case PortalReply::Stall::BeforeHead:
      stream.pause(reply.stall_for);
      return;
    case PortalReply::Stall::InBody:
      // The head promises a kilobyte more than ever comes.
      if (reply.head_after.count() > 0 && stream.pause(reply.head_after)) return;  // stopped
      // The stall follows only if both writes succeed, so a lost connection is not held for
      // `stall_for`.
      if (stream.write(reply_head(reply, reply.body.size() + 1024)) && stream.write(reply.body)) {
        stream.pause(reply.stall_for);
      }
      return;
    case PortalReply::Stall::None:
      break;
  }
  if (reply.filler_bytes > 0) {
    if (stream.write(reply_head(reply, reply.filler_bytes)))
      send_filler(reply.filler_bytes, stream);
    return;
  }
  stream.write(reply_head(reply, reply.body.size()) + reply.body);
}

}  // namespace tavren::testing
