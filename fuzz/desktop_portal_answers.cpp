// Feeds arbitrary bytes, as the body of an answer, to every portal answer reader: each must
// end in a value or one sentence, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "desktop/portal/portal_answers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavren::desktop::portal;
  const std::string body(reinterpret_cast<const char*>(data), size);
  const SignedIn current{"https://portal.example.com", "t", "a", "s", 1, 2, std::nullopt};
  for (std::uint16_t status : {200, 400, 503}) {
    (void)read_token_answer(current.portal, HttpAnswer{status, body}, UINT64_MAX - 1);
    (void)read_renew_answer(current, HttpAnswer{status, body}, 1);
    (void)read_hosts_answer(HttpAnswer{status, body});
    (void)read_connect_answer(HttpAnswer{status, body});
    (void)read_sign_out_answer(HttpAnswer{status, body});
  }
  return 0;
}
