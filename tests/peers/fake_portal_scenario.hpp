#pragma once

// What the fake portal answers: one reply per route, and the ways a reply can go wrong
// (error statuses, redirects, stalls, oversized bodies). Written apart from the HTTPS
// transport so that later tests (browser sign-in, the root certificate fetch) reuse both.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "peers/https_test_server.hpp"

namespace tavren::testing {

struct PortalReply {
  enum class Stall {
    None,
    BeforeHead,  // take the request and say nothing
    InBody,      // send the head and the body's first part, then nothing more
  };

  std::uint16_t status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Length
  std::string body;
  Stall stall = Stall::None;
  // How long a stall lasts; it ends early when the portal stops.
  std::chrono::milliseconds stall_for = std::chrono::minutes(1);
  // A pause before the head of an InBody stall, as a slow portal would make.
  std::chrono::milliseconds head_after{0};
  // A body this long made of filler, sent in pieces, in place of `body` (0: none).
  std::size_t filler_bytes = 0;
};

PortalReply json_reply(std::string body, std::uint16_t status = 200);
PortalReply text_reply(std::string body, std::uint16_t status, std::string content_type);
PortalReply redirect_reply(std::string location, std::uint16_t status = 302);
PortalReply stall_before_head();
// The head promises more than `first_part`, which is all that comes.
PortalReply stall_in_body(std::string first_part);
PortalReply oversized_reply(std::size_t bytes);

// The reply of each route (method and path, the query left out); requests of no route get
// the fallback, 404 with an error document unless set.
class PortalScenario {
 public:
  PortalScenario& on(std::string method, std::string path, PortalReply reply);
  PortalScenario& otherwise(PortalReply reply);
  const PortalReply& reply_for(const RecordedRequest& request) const;

 private:
  std::map<std::pair<std::string, std::string>, PortalReply> routes_;
  PortalReply fallback_ = json_reply(R"({"error":"not_found"})", 404);
};

// Writes the reply as HTTP/1.1, stalling as it says; the connection closes after it.
void send_reply(const PortalReply& reply, ResponseStream& stream);

}  // namespace tavren::testing
