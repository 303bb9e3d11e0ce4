#pragma once

#include <atomic>
#include <cstdint>

namespace tavren::client {

// The sound: the user's mute and the muting while no viewer window has the focus, each with
// the volume it is to give back. The volume itself is the session's playback cell.
class ViewerSound {
 public:
  bool muted() const { return muted_; }
  bool unfocused_muted() const { return unfocused_muted_; }

  // A step up or down, which ends either muting.
  void change(std::atomic<uint32_t>& volume, int32_t step);
  void toggle_mute(std::atomic<uint32_t>& volume);
  // The unfocused muting no longer applies: its volume comes back, when there is a cell.
  void end_unfocused_muting(std::atomic<uint32_t>* volume);
  // Muted as the last viewer window loses the focus, played again as one gets it back.
  void follow_focus(std::atomic<uint32_t>& volume, bool focused);

 private:
  bool muted_ = false;
  uint32_t volume_before_mute_ = 0;
  bool unfocused_muted_ = false;
  uint32_t volume_before_unfocus_ = 0;
};

}  // namespace tavren::client
