// Feeds arbitrary bytes, as a request head on the sign-in listener, to the request line
// reader and the callback query parser: a code only for the expected state and a
// non-empty hexadecimal code, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/signin/callback_request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavren::desktop::signin;
  constexpr std::string_view kState = "AbC-_0";
  const std::string_view head(reinterpret_cast<const char*>(data), size);
  const auto target = callback_target(head);
  if (!target) return 0;
  const CallbackQuery query = parse_callback(*target, kState);
  if (query.kind == CallbackQuery::Kind::Code) {
    if (query.code.empty() || target->find("state=" + std::string(kState)) == std::string::npos)
      std::abort();
    for (char c : query.code) {
      const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (!hex) std::abort();
    }
  }
  return 0;
}
