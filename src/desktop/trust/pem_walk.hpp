#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace tavren::desktop::trust {

// One block of a PEM text, decoded.
struct PemBlock {
  std::string label;  // "CERTIFICATE", "PRIVATE KEY", ...
  std::vector<uint8_t> contents;
};

// The blocks of a PEM text in order, read line by line as X.509 tools commonly read them:
// text before a line that starts "-----BEGIN " is passed over; the label runs from
// "BEGIN " to the next "-"; body lines lose their trailing white space and end at a line
// that starts "-----END "; the body is strict, padded base64. The first fault ends the
// walk with the reader's own text ("invalid header", "incomplete PEM", "base64 decode
// error"); a text with no further BEGIN line ends it quietly.
Result<std::vector<PemBlock>> walk_pem_blocks(std::string_view text);

}  // namespace tavren::desktop::trust
