#include "client/window/system/main_thread_clipboard.hpp"

#include <utility>
#include <vector>

namespace tavren::client {

MainThreadClipboard::MainThreadClipboard(Read read, Write write, std::chrono::milliseconds wait)
    : read_(std::move(read)), write_(std::move(write)), wait_(wait) {}

std::optional<std::string> MainThreadClipboard::read() {
  auto request = std::make_shared<Request>();
  std::unique_lock lock(mutex_);
  if (closed_) return std::nullopt;
  waiting_.push_back(request);
  answered_.wait_for(lock, wait_, [&] { return request->done || closed_; });
  return request->done ? std::move(request->answer) : std::nullopt;
}

void MainThreadClipboard::write(std::string text) {
  auto request = std::make_shared<Request>();
  request->text = std::move(text);
  const std::lock_guard lock(mutex_);
  if (!closed_) waiting_.push_back(std::move(request));
}

void MainThreadClipboard::serve() {
  std::deque<std::shared_ptr<Request>> due;
  {
    const std::lock_guard lock(mutex_);
    due.swap(waiting_);
  }
  if (due.empty()) return;
  for (const auto& request : due) {
    if (request->text) {
      write_(*request->text);
    } else {
      request->answer = read_();
    }
  }
  {
    const std::lock_guard lock(mutex_);
    for (const auto& request : due)
      request->done = true;
  }
  answered_.notify_all();
}

void MainThreadClipboard::close() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    waiting_.clear();
  }
  answered_.notify_all();
}

namespace {

class SessionClipboard final : public media::Clipboard {
 public:
  explicit SessionClipboard(std::shared_ptr<MainThreadClipboard> clipboard)
      : clipboard_(std::move(clipboard)) {}
  std::optional<std::string> read_clipboard_text() override { return clipboard_->read(); }
  void write_clipboard_text(std::string_view text) override {
    clipboard_->write(std::string(text));
  }

 private:
  std::shared_ptr<MainThreadClipboard> clipboard_;
};

}  // namespace

std::unique_ptr<media::Clipboard> session_clipboard(
    std::shared_ptr<MainThreadClipboard> clipboard) {
  return std::make_unique<SessionClipboard>(std::move(clipboard));
}

}  // namespace tavren::client
