/*
 * Installs a system-wide low-level keyboard hook and asks a caller's function about key events,
 * passing the modifier keys held and whether this process owns the foreground window. A dedicated
 * thread installs the hook and pumps messages, while start() waits for the outcome. The hook
 * procedure finds its object through a thread-local pointer, so the caller's function runs on the
 * hook thread. Destroying the object ends the message loop and joins the thread.
 */
#include "platform/keyboard_hook.hpp"

#include <windows.h>

#include <future>
#include <thread>

#include "platform/files.hpp"

namespace tavren::platform {
namespace {

bool held(int virtual_key) {
  // The high bit says the key is down now; the low bit is ignored.
  return (::GetAsyncKeyState(virtual_key) & 0x8000) != 0;
}

bool own_window_in_front() {
  const HWND front = ::GetForegroundWindow();
  DWORD process = 0;
  return front != nullptr && ::GetWindowThreadProcessId(front, &process) != 0 &&
         process == ::GetCurrentProcessId();
}

HookedKeyContext context_now() {
  return {held(VK_MENU), held(VK_CONTROL), held(VK_SHIFT),
          held(VK_LWIN), held(VK_RWIN),    own_window_in_front()};
}

// The system calls a low-level hook on the thread that installed it, while that thread waits
// for messages; each hook thread has one hook.
class HookThread;
thread_local HookThread* t_thread_hook = nullptr;

class HookThread final : public SystemKeyboardHook {
 public:
  explicit HookThread(KeyDecider decide) : decide_(std::move(decide)) {}
  ~HookThread() override {
    // A start that failed has already joined the thread, so there is nothing to stop.
    if (!thread_.joinable()) return;
    (void)::PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  HookThread(const HookThread&) = delete;
  HookThread& operator=(const HookThread&) = delete;

  Status start() {
    std::promise<Status> installed;
    std::future<Status> outcome = installed.get_future();
    thread_ = std::thread([this, &installed] { run(installed); });
    // Waits until run() has reported, by which time thread_id_ is set for the destructor to post
    // to.
    Status status = outcome.get();
    if (!status.ok()) thread_.join();
    return status;
  }

 private:
  void run(std::promise<Status>& installed) {
    MSG message{};
    // The thread's message queue exists from here, so that the quit message has a place.
    (void)::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    thread_id_ = ::GetCurrentThreadId();
    // Set before the hook goes in, as the procedure receives no object pointer of its own.
    t_thread_hook = this;
    const HHOOK hook =
        ::SetWindowsHookExW(WH_KEYBOARD_LL, hook_proc, ::GetModuleHandleW(nullptr), 0);
    if (hook == nullptr) {
      installed.set_value(last_os_error().context("installing the low-level keyboard hook"));
      return;
    }
    installed.set_value(success());
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    (void)::UnhookWindowsHookEx(hook);
  }

  static LRESULT CALLBACK hook_proc(int code, WPARAM message, LPARAM data) {
    HookThread* self = t_thread_hook;
    if (code == HC_ACTION && self != nullptr) {
      const auto& record = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
      const HookedKey key{uint32_t(record.scanCode), (record.flags & LLKHF_EXTENDED) != 0,
                          uint32_t(record.vkCode),
                          message == WM_KEYDOWN || message == WM_SYSKEYDOWN};
      // Returning 1 swallows the key; otherwise it goes on to the next hook. The system holds the
      // event until this returns, so a slow decision delays typing.
      if (self->decide_(key, context_now())) return 1;
    }
    return ::CallNextHookEx(nullptr, code, message, data);
  }

  KeyDecider decide_;
  std::thread thread_;
  DWORD thread_id_ = 0;
};

}  // namespace

Result<std::unique_ptr<SystemKeyboardHook>> install_system_keyboard_hook(KeyDecider decide) {
  auto hook = std::make_unique<HookThread>(std::move(decide));
  TAVREN_RETURN_IF_ERROR(hook->start());
  return std::unique_ptr<SystemKeyboardHook>(std::move(hook));
}

}  // namespace tavren::platform
