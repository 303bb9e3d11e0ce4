#pragma once

#include <cstdint>
#include <optional>

#include "client/window_types/window_types.hpp"
#include "media/decode/decoded_frame.hpp"

namespace tavren::client {

// The main window's picture: the last one shown, the black one shown before any video, and
// the size the host was last told to render for.
class MainPicture {
 public:
  const std::optional<media::DecodedFrame>& last() const { return last_; }
  const media::DecodedFrame& show(media::DecodedFrame frame) {
    last_ = std::move(frame);
    return *last_;
  }

  // Made once, at the first size asked for (a zero side taken as one).
  const media::CpuFrame& placeholder(uint32_t width, uint32_t height);

  const std::optional<PhysicalSize>& render_target() const { return render_target_; }
  // True when the host is to hear of this size: it differs from the last.
  bool note_render_target(PhysicalSize size) {
    if (render_target_ == size) return false;
    render_target_ = size;
    return true;
  }

 private:
  std::optional<media::DecodedFrame> last_;
  std::optional<media::CpuFrame> placeholder_;
  std::optional<PhysicalSize> render_target_;
};

}  // namespace tavren::client
