// The end of a viewer's session log, which carries text from the host (desktop names,
// error texts): the failure detail and the granted host the launcher takes from it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/viewer/failure_detail.hpp"
#include "desktop/viewer/granted_host.hpp"
#include "desktop/viewer/log_tail.hpp"
#include "platform/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavren::desktop;
  const std::string text =
      tavren::platform::utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto lines = split_log_lines(strip_escape_sequences(text));
  if (auto detail = failure_detail(lines)) {
    // Cut by characters, never inside one.
    if (!tavren::platform::is_valid_utf8(*detail)) std::abort();
    if (detail->size() > kDetailLimit * 4 + 3) std::abort();
  }
  if (auto host = granted_host(lines)) {
    if (host->empty() || host->find(' ') != std::string::npos) std::abort();
  }
  return 0;
}
