#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "desktop/portal/http_answer.hpp"
#include "desktop/portal/portal_request.hpp"
#include "platform/error.hpp"

namespace tavren::desktop::portal {

// How one request is bounded. The defaults are the product's; only tests change them.
struct TransportLimits {
  std::chrono::milliseconds head_timeout{20'000};  // from the start to the answer's head
  std::chrono::milliseconds body_timeout{20'000};  // from the head to the body's end
  // From the start to the body's end, whatever the two above still allow: one deadline for a
  // fetch that a slow head and a trickled body must not stretch.
  std::optional<std::chrono::milliseconds> whole_timeout;
  std::size_t max_body_bytes = 4 * 1024 * 1024;
  // The certificates to trust in place of the system store. No setting or option reaches it:
  // it exists so that tests can reach a portal with a certificate made at test time.
  std::optional<std::filesystem::path> ca_file;
};

// The detail of a failure before the answer's head arrived (name lookup, connection, TLS,
// time-out): the texts below the outermost one say why.
struct RequestNotAnswered {};
// The detail of a failure while the answer's body was read.
struct AnswerBodyUnread {
  bool too_large = false;  // longer than the limit
  std::string reason;
};

// Performs one request over HTTPS with a client of its own: HTTPS only, redirects never
// followed (a 3xx comes back like any answer), the system's certificate store, the user
// agent "tavren/<version>". Any status is an answer. A failure is one sentence with the
// client's reasons chained: "Could not reach {portal}: ..." before the answer's head,
// "The portal's answer could not be read: ..." while reading its body.
Result<HttpAnswer> https_request(PortalRequest request, std::string_view portal);
Result<HttpAnswer> https_request(PortalRequest request, std::string_view portal,
                                 const TransportLimits& limits);

// "tavren/<version>".
std::string user_agent();

}  // namespace tavren::desktop::portal
