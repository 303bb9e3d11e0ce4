#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "client/input/key_mapping.hpp"
#include "client/window_types/window_types.hpp"
#include "platform/error.hpp"
#include "platform/keyboard_hook.hpp"
#include "platform/mutex.hpp"

namespace tavren::client {

// A key the keyboard capture took before any window could act on it, as the host gets it.
struct CapturedKey {
  uint32_t scan_code = 0;
  bool pressed = false;
  friend bool operator==(const CapturedKey&, const CapturedKey&) = default;
};

// Whether the capture takes this key for the host: the combinations with which the desktop
// would switch away or act on this machine (the Windows keys and every key while one is
// held, Alt+Tab, Alt+F4, Alt+Esc and Ctrl+Esc). `held` is the modifier state of the event.
bool capture_takes_key(const PhysicalKey& key, const Modifiers& held);

// The keyboard capture's process-wide stage in front of the viewer's key dispatch: while the
// capture is on, the keys capture_takes_key names wait in a queue until the main window's
// redraw sends them on. At most 256 presses wait; a press past that is lost with its repeats
// and its release, but any other release always waits, so that no key stays down on the
// host. It is installed the first time the capture goes on and stays for the process; a
// failed installation is not tried again.
//
// Where the system has a keyboard hook for programs, the keys come from it, on its thread,
// before any window sees them; the window path's offers are then not looked at. Elsewhere the
// window system stands in: the installer makes it hand the desktop's own combinations to a
// window that grabs the keyboard, and the window path offers each key.
class KeyboardHook {
 public:
  using Installer = std::function<Status()>;
  using SystemHookInstaller =
      std::function<Result<std::unique_ptr<platform::SystemKeyboardHook>>(platform::KeyDecider)>;
  static constexpr size_t kQueueLimit = 256;

  explicit KeyboardHook(Installer install,
                        SystemHookInstaller system = platform::install_system_keyboard_hook);

  // The capture flag. On installs the hook the first time, after the flag is set.
  void set_capture(bool on);
  bool capture_on() const { return capture_.load(); }
  // Whether the hook works: installed, and the installation did not fail.
  bool installed() const { return installed_; }
  // Whether a window that holds the input must grab the keyboard for the hook to see its keys:
  // the window system's stand-in needs it, the system's own hook sees them anyway (and a grab
  // would put the window library's hook in front of it).
  bool windows_grab_keyboard() const { return installed_ && !system_hook_; }

  // One key event of a viewer window in front that holds the input: true when the hook took
  // it. The code queued is the one the window path would send (0xE0 prefix, swap applied),
  // so that a press and its release carry the same code whichever way each went.
  // `repeat`: a press of a key already down.
  bool offer(const PhysicalKey& key, bool pressed, bool repeat, const Modifiers& held,
             bool swap_ctrl_meta);
  // One key of the system's hook, on its thread: true when the hook took it. Taken only while
  // a window of the viewer is in front; the code queued is the one offer() would queue.
  bool offer_hooked(const platform::HookedKey& key, const platform::HookedKeyContext& context);
  // Whether the Ctrl and Windows keys trade codes, for the keys of the system's hook.
  void set_swap_ctrl_meta(bool on) { swap_ctrl_meta_.store(on); }
  // The keys taken since the last call, in arrival order, as far as the first key the system's
  // hook passed on that the window has not yet sent: the keys taken after it wait for it, so
  // that the host gets Alt before Tab. A passed key the window has still not sent at the next
  // call holds nothing back any more (its window dropped it).
  std::vector<CapturedKey> take_captured_keys();
  // The same as the window sends the key of this code (the host's, as the keys taken carry
  // it): the keys taken before the system's hook passed it on, which go to the host first.
  std::vector<CapturedKey> take_captured_keys_before(uint32_t code, bool pressed);

 private:
  struct Queued {
    CapturedKey key;
    uint64_t order = 0;
  };
  // A key the system's hook passed on to the window, which sends it itself.
  struct Passed {
    uint32_t code = 0;
    bool pressed = false;
    uint64_t order = 0;
    bool waited = false;  // still unsent at a take
  };

  void install_once();
  Status install();
  bool take(const PhysicalKey& key, bool pressed, bool repeat, const Modifiers& held,
            bool swap_ctrl_meta);
  void queue_key(uint32_t code, bool pressed, bool repeat) TAVREN_REQUIRES(mutex_);
  void queue_release(uint32_t code) TAVREN_REQUIRES(mutex_);
  bool release_waits(uint32_t code) const TAVREN_REQUIRES(mutex_);
  void note_passed(uint32_t code, bool pressed) TAVREN_REQUIRES(mutex_);
  std::vector<CapturedKey> take_before(uint64_t order) TAVREN_REQUIRES(mutex_);
  uint64_t first_passed() const TAVREN_REQUIRES(mutex_);

  Installer install_;
  SystemHookInstaller install_system_;
  std::unique_ptr<platform::SystemKeyboardHook> system_hook_;
  std::atomic<bool> capture_{false};
  std::atomic<bool> swap_ctrl_meta_{false};
  bool install_tried_ = false;
  bool installed_ = false;
  platform::Mutex mutex_;
  std::deque<Queued> queue_ TAVREN_GUARDED_BY(mutex_);
  std::deque<Passed> passed_ TAVREN_GUARDED_BY(mutex_);
  uint64_t next_order_ TAVREN_GUARDED_BY(mutex_) = 0;
  // Keys whose press was lost: the host never saw them go down, so their repeats and their
  // release are lost too.
  std::set<uint32_t> lost_presses_ TAVREN_GUARDED_BY(mutex_);
  // The system hook's keys that are down, by their code with the 0xE0 prefix: it reports no
  // repeats of its own.
  std::set<uint32_t> hooked_down_ TAVREN_GUARDED_BY(mutex_);
  // Of those, the ones whose press it took, by the same code: the window never saw them go
  // down, and its window system drops a release of a key it never saw go down.
  std::set<uint32_t> taken_down_ TAVREN_GUARDED_BY(mutex_);
};

}  // namespace tavren::client
