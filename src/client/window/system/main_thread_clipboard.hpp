#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "media/clipboard/clipboard.hpp"
#include "platform/mutex.hpp"

namespace tavren::client {

// The system clipboard for the session's threads. The window system's clipboard belongs to
// the thread that runs the window loop, so a call from elsewhere is carried out on that
// loop's next turn. A read waits for that turn, but never longer than the wait: a busy loop
// costs the caller what a clipboard held by another program would. A write does not wait at
// all and is never lost to a busy loop: the newest one stays until the loop takes it.
class MainThreadClipboard {
 public:
  using Read = std::function<std::optional<std::string>()>;
  using Write = std::function<void(std::string_view text)>;
  static constexpr std::chrono::milliseconds kAnswerWait{50};

  MainThreadClipboard(Read read, Write write, std::chrono::milliseconds wait = kAnswerWait);

  // From a thread other than the loop's: nothing once the loop has ended or when it does
  // not answer within the wait.
  std::optional<std::string> read();
  // From a thread other than the loop's, without waiting: applied on the loop's next turn,
  // before the reads asked after it. A write the loop has not taken yet is replaced; once
  // the loop has ended, the write is dropped.
  void write(std::string text);

  // On the loop's thread, once a turn: applies the write waiting, then answers every read.
  void serve();
  // The loop has ended: a write not yet taken is dropped, waiting reads and later calls
  // return at once.
  void close();

 private:
  // Touched under the clipboard's mutex_, which a nested struct cannot name for the analysis.
  struct Request {
    std::optional<std::string> answer;
    bool taken = false;      // the loop has started on it
    bool withdrawn = false;  // its caller stopped waiting before the loop took it
    bool done = false;
  };
  enum class Outcome { Answered, Closed, Withdrawn, Underway };

  // Queues the read and waits for its answer; a read the loop has not taken when the wait
  // runs out is withdrawn.
  Outcome ask(const std::shared_ptr<Request>& request);
  void run(Request& request);

  Read read_;
  Write write_;
  std::chrono::milliseconds wait_;
  platform::Mutex mutex_;
  platform::ConditionVariable answered_;
  std::optional<std::string> pending_write_ TAVREN_GUARDED_BY(mutex_);
  std::deque<std::shared_ptr<Request>> waiting_ TAVREN_GUARDED_BY(mutex_);
  bool closed_ TAVREN_GUARDED_BY(mutex_) = false;
};

// A clipboard for the session that goes through `clipboard`.
std::unique_ptr<media::Clipboard> session_clipboard(std::shared_ptr<MainThreadClipboard> clipboard);

}  // namespace tavren::client
