/*
 * Defines the requests a window can queue for a running session: one small struct for each kind,
 * and a variant that holds one of them at a time. All compare by value, so two commands are equal
 * when they are the same kind with equal fields.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace tavren::media {

struct RenderTarget {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t monitor = 0;
  friend bool operator==(const RenderTarget&, const RenderTarget&) = default;
};
struct AudioEnabled {
  bool enabled = true;
  friend bool operator==(const AudioEnabled&, const AudioEnabled&) = default;
};
struct FrameRateCap {
  // Empty is a state of its own and does not compare equal to 0.
  std::optional<uint32_t> fps;
  friend bool operator==(const FrameRateCap&, const FrameRateCap&) = default;
};
struct FullResolution {
  bool enabled = true;
  friend bool operator==(const FullResolution&, const FullResolution&) = default;
};
struct TypeClipboard {
  std::string text;
  friend bool operator==(const TypeClipboard&, const TypeClipboard&) = default;
};

// A window request to the running session; dropped when no session runs.
using SessionCommand =
    std::variant<RenderTarget, AudioEnabled, FrameRateCap, FullResolution, TypeClipboard>;

}  // namespace tavren::media
