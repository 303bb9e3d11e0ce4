#include "client/input/keyboard_hook.hpp"

#include <fmt/format.h>

#include <algorithm>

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

KeyboardHook::KeyboardHook(Installer install, SystemHookInstaller system)
    : install_(std::move(install)), install_system_(std::move(system)) {}

void KeyboardHook::set_capture(bool on) {
  capture_.store(on);
  if (on) {
    install_once();
    return;
  }
  // The keys come up through the window now.
  platform::MutexLock lock(mutex_);
  lost_presses_.clear();
  passed_.clear();
  taken_down_.clear();
}

// The system's hook where there is one; the window system's stand-in elsewhere.
Status KeyboardHook::install() {
  if (install_system_) {
    auto system = install_system_(
        [this](const platform::HookedKey& key, const platform::HookedKeyContext& context) {
          return offer_hooked(key, context);
        });
    if (system.ok()) {
      system_hook_ = std::move(system).value();
      return success();
    }
    if (!system.error().is<platform::NoSystemKeyboardHook>()) return std::move(system).error();
  }
  return install_ ? install_() : Status(Error("no way to install it here"));
}

void KeyboardHook::install_once() {
  if (std::exchange(install_tried_, true)) return;
  const Status installed = install();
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

bool KeyboardHook::offer(const PhysicalKey& key, bool pressed, bool repeat, const Modifiers& held,
                         bool swap_ctrl_meta) {
  // The system's hook has seen every key before the window did.
  if (!installed_ || system_hook_ || !capture_.load()) return false;
  return take(key, pressed, repeat, held, swap_ctrl_meta);
}

bool KeyboardHook::offer_hooked(const platform::HookedKey& hooked,
                                const platform::HookedKeyContext& context) {
  const uint32_t code = hooked.extended ? 0xE000 | hooked.scan_code : hooked.scan_code;
  bool repeat = false;
  bool press_taken = false;
  {
    platform::MutexLock lock(mutex_);
    repeat = hooked.pressed ? !hooked_down_.insert(code).second : false;
    if (!hooked.pressed) {
      hooked_down_.erase(code);
      press_taken = taken_down_.erase(code) > 0;
    }
  }
  // The desktop's other programs keep their keys, whatever the viewer holds.
  if (!capture_.load() || !context.own_window_in_front) return false;
  const Modifiers held{context.shift, context.ctrl, context.alt,
                       context.left_windows || context.right_windows};
  const PhysicalKey key = physical_key_from_scan_code(code);
  // Tab released after Alt: its press went to the host this way, so its release does too.
  const bool taken = press_taken || capture_takes_key(key, held);
  const std::optional<uint32_t> host_code = scan_code_for_key(key, swap_ctrl_meta_.load());
  if (!host_code) return taken;
  platform::MutexLock lock(mutex_);
  if (taken) {
    if (hooked.pressed) taken_down_.insert(code);
    queue_key(*host_code, hooked.pressed, repeat);
  } else {
    lost_presses_.erase(*host_code);
    note_passed(*host_code, hooked.pressed);
  }
  return taken;
}

void KeyboardHook::note_passed(uint32_t code, bool pressed) {
  if (passed_.size() >= kQueueLimit) passed_.pop_front();
  passed_.push_back({code, pressed, next_order_++});
}

bool KeyboardHook::take(const PhysicalKey& key, bool pressed, bool repeat, const Modifiers& held,
                        bool swap_ctrl_meta) {
  const bool taken = capture_takes_key(key, held);
  const std::optional<uint32_t> code = scan_code_for_key(key, swap_ctrl_meta);
  // Taken without a code: nothing the host could be sent.
  if (!code) return taken;
  platform::MutexLock lock(mutex_);
  if (taken) {
    queue_key(*code, pressed, repeat);
  } else {
    // The window sends this key from here on, and the host sees what it sends.
    lost_presses_.erase(*code);
  }
  return taken;
}

void KeyboardHook::queue_key(uint32_t code, bool pressed, bool repeat) {
  if (!pressed) {
    queue_release(code);
    return;
  }
  if (repeat && lost_presses_.contains(code)) return;
  if (queue_.size() >= kQueueLimit) {
    // A repeat's key is down on the host already; its release still goes.
    if (!repeat) lost_presses_.insert(code);
    return;
  }
  lost_presses_.erase(code);
  queue_.push_back({{code, true}, next_order_++});
}

void KeyboardHook::queue_release(uint32_t code) {
  if (lost_presses_.erase(code) > 0) return;
  // Past the bound, a second release of a key whose release already waits adds nothing;
  // so the releases beyond it are at most one for each key.
  if (queue_.size() >= kQueueLimit && release_waits(code)) return;
  queue_.push_back({{code, false}, next_order_++});
}

// The last entry for this key waiting is its release.
bool KeyboardHook::release_waits(uint32_t code) const {
  const auto last = std::find_if(queue_.rbegin(), queue_.rend(), [code](const Queued& queued) {
    return queued.key.scan_code == code;
  });
  return last != queue_.rend() && !last->key.pressed;
}

std::vector<CapturedKey> KeyboardHook::take_captured_keys() {
  platform::MutexLock lock(mutex_);
  while (!passed_.empty() && passed_.front().waited)
    passed_.pop_front();
  for (Passed& passed : passed_)
    passed.waited = true;
  return take_before(first_passed());
}

std::vector<CapturedKey> KeyboardHook::take_captured_keys_before(uint32_t code, bool pressed) {
  platform::MutexLock lock(mutex_);
  const auto sent = std::find_if(passed_.begin(), passed_.end(), [&](const Passed& passed) {
    return passed.code == code && passed.pressed == pressed;
  });
  if (sent == passed_.end()) return take_before(first_passed());
  const uint64_t order = sent->order;
  // The passed keys before it never reached the window.
  passed_.erase(passed_.begin(), std::next(sent));
  return take_before(order);
}

uint64_t KeyboardHook::first_passed() const {
  return passed_.empty() ? std::numeric_limits<uint64_t>::max() : passed_.front().order;
}

std::vector<CapturedKey> KeyboardHook::take_before(uint64_t order) {
  std::vector<CapturedKey> taken;
  while (!queue_.empty() && queue_.front().order < order) {
    taken.push_back(queue_.front().key);
    queue_.pop_front();
  }
  return taken;
}

}  // namespace tavren::client
