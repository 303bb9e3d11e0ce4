/*
 * Carries clipboard calls from other threads over to the window loop's thread and brings the
 * answers back. A reader queues a shared Request and sleeps on answered_, while a writer just
 * leaves its text and goes. serve() swaps both out, applies the text and runs the requests. mutex_
 * guards the queue, the text and the requests' flags, but is released while read_ or write_ runs.
 */
#include "client/window/system/main_thread_clipboard.hpp"

#include <algorithm>
#include <utility>

#include "env/log.hpp"

namespace tavren::client {

MainThreadClipboard::MainThreadClipboard(Read read, Write write, std::chrono::milliseconds wait)
    : read_(std::move(read)), write_(std::move(write)), wait_(wait) {}

MainThreadClipboard::Outcome MainThreadClipboard::ask(const std::shared_ptr<Request>& request) {
  platform::MutexLock lock(mutex_);
  if (closed_) return Outcome::Closed;
  waiting_.push_back(request);
  // The wait releases mutex_, so serve() can take the request. All readers share answered_, hence
  // the check of this request's own flag.
  answered_.wait_for(mutex_, wait_,
                     [&]() TAVREN_REQUIRES(mutex_) { return request->done || closed_; });
  // Checked before closed_, so an answer that came just ahead of the close still reaches its
  // caller.
  if (request->done) return Outcome::Answered;
  if (closed_) return Outcome::Closed;
  if (request->taken) return Outcome::Underway;
  // serve() may have moved the request to its own list already, where the erase finds nothing; the
  // flag then makes run() skip it.
  request->withdrawn = true;
  std::erase(waiting_, request);
  return Outcome::Withdrawn;
}

std::optional<std::string> MainThreadClipboard::read() {
  auto request = std::make_shared<Request>();
  switch (ask(request)) {
    case Outcome::Answered:
      // Moved without the lock: run() leaves the request alone once done is set.
      return std::move(request->answer);
    case Outcome::Closed:
      return std::nullopt;
    case Outcome::Withdrawn:
    case Outcome::Underway:
      break;
  }
  log::debug(log::kClipboardBackendTarget,
             "clipboard: the window loop did not answer in time; reading nothing",
             {{"waited_ms", wait_.count()}});
  return std::nullopt;
}

void MainThreadClipboard::write(std::string text) {
  platform::MutexLock lock(mutex_);
  if (closed_) return;
  // Only the newest text matters: the clipboard would hold it after the older one anyway.
  pending_write_ = std::move(text);
}

void MainThreadClipboard::run(Request& request) {
  {
    platform::MutexLock lock(mutex_);
    if (request.withdrawn) return;
    request.taken = true;
  }
  std::optional<std::string> answer = read_();
  {
    platform::MutexLock lock(mutex_);
    request.answer = std::move(answer);
    request.done = true;
  }
  // Wakes every reader, since a single notification could reach one whose request is still
  // unanswered.
  answered_.notify_all();
}

void MainThreadClipboard::serve() {
  std::optional<std::string> text;
  std::deque<std::shared_ptr<Request>> due;
  {
    platform::MutexLock lock(mutex_);
    text.swap(pending_write_);
    due.swap(waiting_);
  }
  // The write first, so that a read asked after it sees its text.
  if (text) write_(*text);
  // One at a time, so that a caller whose wait ran out meanwhile is skipped.
  for (const auto& request : due)
    run(*request);
}

void MainThreadClipboard::close() {
  {
    platform::MutexLock lock(mutex_);
    closed_ = true;
    pending_write_.reset();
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
    // Copied, because the text is applied after this call has returned.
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
