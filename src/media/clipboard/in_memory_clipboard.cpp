/*
 * Keeps a clipboard in process memory, with one mutex guarding text, counters and the held flag.
 * Reads and writes through the interface check that flag first and give up with a log message
 * while it is set. set_text changes the text behind the interface, so it leaves writes()
 * untouched.
 */
#include "media/clipboard/in_memory_clipboard.hpp"

#include "env/log.hpp"

namespace tavren::media {

namespace {
void log_held_elsewhere() {
  TAVREN_LOG(log::Level::Debug, log::kClipboardTarget,
             "clipboard: another process is holding the lock; skipping this poll");
}
}  // namespace

std::optional<std::string> InMemoryClipboard::read_clipboard_text() {
  platform::MutexLock lock(mutex_);
  // Counted before the held check, so a read that gives nothing still shows in reads().
  ++reads_;
  if (held_elsewhere_) {
    // Released first, so that the logger does not run under mutex_.
    lock.unlock();
    log_held_elsewhere();
    return std::nullopt;
  }
  // A system clipboard offers no empty text either.
  if (!text_ || text_->empty()) return std::nullopt;
  return text_;
}

void InMemoryClipboard::write_clipboard_text(std::string_view text) {
  platform::MutexLock lock(mutex_);
  if (held_elsewhere_) {
    lock.unlock();
    log_held_elsewhere();
    return;
  }
  text_ = std::string(text);
  writes_.emplace_back(text);
}

void InMemoryClipboard::set_text(std::optional<std::string> text) {
  platform::MutexLock lock(mutex_);
  text_ = std::move(text);
}

std::optional<std::string> InMemoryClipboard::text() const {
  platform::MutexLock lock(mutex_);
  return text_;
}

void InMemoryClipboard::set_held_elsewhere(bool held) {
  platform::MutexLock lock(mutex_);
  held_elsewhere_ = held;
}

size_t InMemoryClipboard::reads() const {
  platform::MutexLock lock(mutex_);
  return reads_;
}

std::vector<std::string> InMemoryClipboard::writes() const {
  platform::MutexLock lock(mutex_);
  return writes_;
}

}  // namespace tavren::media
