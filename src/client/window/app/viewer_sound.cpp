/*
 * Adjusts, mutes and restores the playback volume in an atomic cell that the caller passes in.
 * Muting by the user and muting on lost focus each save the volume in their own field before
 * writing 0, and their flags tell whether that saved value is still to be given back.
 */
#include "client/window/app/viewer_sound.hpp"

#include <algorithm>
#include <utility>

#include "client/audio/playback_volume.hpp"
#include "env/log.hpp"

namespace tavren::client {
namespace {

uint32_t capped_volume(uint32_t volume) {
  return std::min(volume, kMaxVolumePercent);
}

}  // namespace

void ViewerSound::change(std::atomic<uint32_t>& volume, int32_t step) {
  // Neither saved volume is restored here: the step starts from what the cell holds, which is 0
  // just after a mute.
  muted_ = false;
  unfocused_muted_ = false;
  // Widened to 64 bits so that the sum cannot wrap: volume 5 with step -10 gives -5, which is
  // stored as 0.
  const int64_t wanted = int64_t(volume.load()) + step;
  const uint32_t next = wanted < 1 ? 0 : uint32_t(std::min<int64_t>(wanted, kMaxVolumePercent));
  volume.store(next);
  log::info(log::kClientTarget, "audio: volume changed", {{"volume", next}});
}

void ViewerSound::toggle_mute(std::atomic<uint32_t>& volume) {
  if (muted_) {
    muted_ = false;
    volume.store(capped_volume(volume_before_mute_));
    log::info(log::kClientTarget, "audio: unmuted", {{"volume", volume_before_mute_}});
    return;
  }
  volume_before_mute_ = volume.load();
  muted_ = true;
  volume.store(0);
  log::info(log::kClientTarget, "audio: muted");
}

void ViewerSound::end_unfocused_muting(std::atomic<uint32_t>* volume) {
  // Cleared even without a cell, so a later focus gain does not restore an outdated volume.
  const bool was_muted = std::exchange(unfocused_muted_, false);
  if (!was_muted || volume == nullptr) return;
  volume->store(capped_volume(volume_before_unfocus_));
  log::info(log::kClientTarget, "audio: unfocused muting no longer applies, sound restored",
            {{"volume", volume_before_unfocus_}});
}

void ViewerSound::follow_focus(std::atomic<uint32_t>& volume, bool focused) {
  if (focused) {
    // Without this check, gaining focus would overwrite the current volume, a user's mute
    // included.
    if (!unfocused_muted_) return;
    unfocused_muted_ = false;
    volume.store(capped_volume(volume_before_unfocus_));
    log::info(log::kClientTarget, "audio: window focused, sound restored",
              {{"volume", volume_before_unfocus_}});
    return;
  }
  const uint32_t playing = volume.load();
  // A volume the user already turned to 0 is theirs, not ours to restore.
  if (unfocused_muted_ || playing == 0) return;
  unfocused_muted_ = true;
  volume_before_unfocus_ = playing;
  volume.store(0);
  log::info(log::kClientTarget,
            "audio: window not focused, muting (--mute-unfocused false to keep it playing)");
}

}  // namespace tavren::client
