/*
 * Moves text between the desktop clipboard, which holds UTF-16, and callers that use UTF-8. Both
 * directions open the clipboard through a guard that closes it on every return, and reach the
 * global memory block only while a second guard keeps it locked. The block is always unlocked
 * before the clipboard closes. A block being written stays owned here until the clipboard accepts
 * it.
 */
#include "platform/clipboard.hpp"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/files.hpp"
#include "platform/text.hpp"
#include "platform/win32/wide.hpp"

namespace tavren::platform {
namespace {

constexpr int kOpenAttempts = 10;
constexpr std::chrono::milliseconds kOpenRetryWait{5};

// The clipboard is one lock for every program of the desktop: held only for one copy, and
// waited for a few times, as briefly, when another program has it.
class HeldClipboard {
 public:
  HeldClipboard() {
    // Each failed try is followed by a 5 ms wait, so ten failures hold the calling thread for at
    // least 50 ms before is_open reports false.
    for (int attempt = 0; attempt < kOpenAttempts && !open_; ++attempt) {
      open_ = ::OpenClipboard(nullptr) != 0;
      if (!open_) std::this_thread::sleep_for(kOpenRetryWait);
    }
  }
  ~HeldClipboard() {
    if (open_) (void)::CloseClipboard();
  }
  HeldClipboard(const HeldClipboard&) = delete;
  HeldClipboard& operator=(const HeldClipboard&) = delete;
  bool is_open() const { return open_; }

 private:
  bool open_ = false;
};

Error held_elsewhere() {
  return Error("clipboard: another process is holding the lock; skipping this poll");
}

// A global memory block's contents while it is locked.
class LockedMemory {
 public:
  explicit LockedMemory(HGLOBAL memory) : memory_(memory), data_(::GlobalLock(memory)) {}
  ~LockedMemory() {
    if (data_ != nullptr) (void)::GlobalUnlock(memory_);
  }
  LockedMemory(const LockedMemory&) = delete;
  LockedMemory& operator=(const LockedMemory&) = delete;
  void* data() const { return data_; }

 private:
  HGLOBAL memory_;
  void* data_;
};

// A block the clipboard has not taken yet is ours to free.
class OwnedMemory {
 public:
  // SetClipboardData wants movable memory. Its handle is not a pointer, so the bytes are reached
  // through LockedMemory.
  explicit OwnedMemory(size_t bytes) : memory_(::GlobalAlloc(GMEM_MOVEABLE, bytes)) {}
  ~OwnedMemory() {
    if (memory_ != nullptr) (void)::GlobalFree(memory_);
  }
  OwnedMemory(const OwnedMemory&) = delete;
  OwnedMemory& operator=(const OwnedMemory&) = delete;
  HGLOBAL get() const { return memory_; }
  void release() { memory_ = nullptr; }

 private:
  HGLOBAL memory_;
};

// The units up to the first NUL, never past the block's end nor the read limit.
std::u16string_view text_units(const LockedMemory& locked, HGLOBAL memory) {
  // GlobalSize counts bytes and may exceed what was allocated, so it only bounds the search. A
  // 10-byte block gives at most 5 units; if they start with a, b, NUL, the length is 2. Without a
  // NUL the limit itself is the length.
  const size_t block_units = ::GlobalSize(memory) / sizeof(char16_t);
  const auto* units = static_cast<const char16_t*>(locked.data());
  const size_t limit = std::min(block_units, kClipboardReadUnits);
  const size_t length = size_t(std::find(units, units + limit, u'\0') - units);
  return {units, length};
}

class Win32Clipboard final : public SystemClipboard {
 public:
  Result<std::optional<std::string>> read_text() override {
    // This check needs no open clipboard, so when there is no text the answer comes without
    // waiting for another program.
    if (!::IsClipboardFormatAvailable(CF_UNICODETEXT)) return std::optional<std::string>();
    const HeldClipboard clipboard;
    if (!clipboard.is_open()) return held_elsewhere();
    // The clipboard keeps ownership of this handle: it is locked but never freed here, and the
    // text must be copied out before the clipboard closes.
    const HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
    if (data == nullptr) return last_os_error().context("clipboard: no Unicode text to take");
    const LockedMemory locked(data);
    if (locked.data() == nullptr)
      return last_os_error().context("clipboard: could not lock the text");
    std::string text = utf16_lossy(text_units(locked, data));
    // Empty text reads the same as no text at all.
    if (text.empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::move(text));
  }

  Status write_text(std::string_view text) override {
    // Converted before the clipboard is opened, to keep the time it is held short. The NUL pushed
    // next ends the text for readers of this format.
    std::wstring units = win32::to_wide(text);
    units.push_back(L'\0');
    const HeldClipboard clipboard;
    if (!clipboard.is_open()) return held_elsewhere();
    if (!::EmptyClipboard()) return last_os_error().context("clipboard: could not empty it");
    OwnedMemory memory(units.size() * sizeof(wchar_t));
    if (memory.get() == nullptr) return Error("clipboard: could not allocate for a write");
    {
      // The inner scope unlocks the block before its handle is passed to the clipboard.
      const LockedMemory locked(memory.get());
      if (locked.data() == nullptr)
        return last_os_error().context("clipboard: could not lock the block for a write");
      std::memcpy(locked.data(), units.data(), units.size() * sizeof(wchar_t));
    }
    // On refusal the block is still ours and the destructor of memory frees it; after success that
    // free would destroy the clipboard's data.
    if (::SetClipboardData(CF_UNICODETEXT, memory.get()) == nullptr)
      return last_os_error().context("clipboard: SetClipboardData refused the write");
    // The clipboard owns the block now.
    memory.release();
    return success();
  }
};

}  // namespace

std::unique_ptr<SystemClipboard> open_system_clipboard() {
  return std::make_unique<Win32Clipboard>();
}

}  // namespace tavren::platform
