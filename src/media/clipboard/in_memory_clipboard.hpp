#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/clipboard/clipboard.hpp"
#include "platform/mutex.hpp"

namespace tavren::media {

// A clipboard that lives in the process: for tests and for runs without a desktop. It can
// play another process holding the clipboard, so callers see the same failures as with a
// system backend.
class InMemoryClipboard final : public Clipboard {
 public:
  InMemoryClipboard() = default;
  explicit InMemoryClipboard(std::string text) : text_(std::move(text)) {}

  std::optional<std::string> read_clipboard_text() override;
  void write_clipboard_text(std::string_view text) override;

  // What another program copies: the clipboard's text, or none for a clipboard without text.
  void set_text(std::optional<std::string> text);
  std::optional<std::string> text() const;
  // While held, reads give nothing and writes are dropped, each after the lock message.
  void set_held_elsewhere(bool held);

  size_t reads() const;
  // Every text written through the interface, in order (dropped writes excluded).
  std::vector<std::string> writes() const;

 private:
  mutable platform::Mutex mutex_;
  std::optional<std::string> text_ TAVREN_GUARDED_BY(mutex_);
  bool held_elsewhere_ TAVREN_GUARDED_BY(mutex_) = false;
  size_t reads_ TAVREN_GUARDED_BY(mutex_) = 0;
  std::vector<std::string> writes_ TAVREN_GUARDED_BY(mutex_);
};

}  // namespace tavren::media
