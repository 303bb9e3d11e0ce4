// Any build tag text from a peer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "build_info/build_info.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Only a tag that parses is described; neither result is compared, so a finding here is a crash
  // or sanitizer report.
  if (auto peer = tavren::build_info::parse_build_tag(text)) {
    (void)tavren::build_info::describe_peer_build(*peer);
  }
  return 0;
}
