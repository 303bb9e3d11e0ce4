#pragma once

#include <string>
#include <variant>

namespace tavren::media {

struct WindowClosed {
  friend bool operator==(const WindowClosed&, const WindowClosed&) = default;
};
struct HostEnded {
  friend bool operator==(const HostEnded&, const HostEnded&) = default;
};
struct HostError {
  std::string message;  // the host's own text
  friend bool operator==(const HostError&, const HostError&) = default;
};
struct Lost {
  friend bool operator==(const Lost&, const Lost&) = default;
};

// How an attempt whose media session ran to its end finished.
using SessionEnd = std::variant<WindowClosed, HostEnded, HostError, Lost>;

}  // namespace tavren::media
