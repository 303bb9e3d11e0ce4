#include "client/input/keyboard_hook.hpp"

#include <fmt/format.h>

#include "env/log.hpp"

namespace tavren::client {
namespace {

constexpr std::string_view kHookTarget = "vesk_client::capture::imp";

bool is_windows_key(std::string_view code) {
  return code == "MetaLeft" || code == "MetaRight";
}

}  // namespace

bool capture_takes_key(const PhysicalKey& key, const Modifiers& held) {
  // While a Windows key is held every key goes, not only the combinations below.
  if (held.logo || is_windows_key(key.code)) return true;
  if ((key.code == "Tab" || key.code == "F4") && held.alt) return true;
  return key.code == "Escape" && (held.alt || held.ctrl);
}

KeyboardHook::KeyboardHook(Installer install) : install_(std::move(install)) {}

void KeyboardHook::set_capture(bool on) {
  capture_.store(on);
  if (on) install_once();
}

void KeyboardHook::install_once() {
  if (std::exchange(install_tried_, true)) return;
  const Status installed = install_ ? install_() : Status(Error("no way to install it here"));
  if (!installed.ok()) {
    log::warn(kHookTarget, fmt::format("input capture: keyboard hook unavailable ({}); Alt+Tab and "
                                       "the Windows key will act on this machine instead of the "
                                       "host",
                                       installed.error().full()));
    return;
  }
  installed_ = true;
  log::info(kHookTarget, "input capture: low-level keyboard hook installed");
}

bool KeyboardHook::offer(const PhysicalKey& key, bool pressed, const Modifiers& held,
                         bool swap_ctrl_meta) {
  if (!installed_ || !capture_.load() || !capture_takes_key(key, held)) return false;
  const std::optional<uint32_t> code = scan_code_for_key(key, swap_ctrl_meta);
  if (!code) return true;  // taken from the desktop, and nothing the host could be sent
  const std::lock_guard lock(mutex_);
  if (queue_.size() < kQueueLimit) queue_.push_back({*code, pressed});
  return true;
}

std::vector<CapturedKey> KeyboardHook::take_captured_keys() {
  const std::lock_guard lock(mutex_);
  std::vector<CapturedKey> taken(queue_.begin(), queue_.end());
  queue_.clear();
  return taken;
}

}  // namespace tavren::client
