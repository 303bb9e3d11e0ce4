#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "media/clipboard/clipboard.hpp"

namespace tavren::client {

// The system clipboard for the session's threads. The window system's clipboard belongs to
// the thread that runs the window loop, so a call from elsewhere waits for that loop's next
// turn to answer it, but never longer than the wait: a busy loop costs the caller what a
// clipboard held by another program would.
class MainThreadClipboard {
 public:
  using Read = std::function<std::optional<std::string>()>;
  using Write = std::function<void(std::string_view text)>;
  static constexpr std::chrono::milliseconds kAnswerWait{50};

  MainThreadClipboard(Read read, Write write, std::chrono::milliseconds wait = kAnswerWait);

  // From a thread other than the loop's: nothing once the loop has ended or when it does
  // not answer within the wait.
  std::optional<std::string> read();
  // From a thread other than the loop's: applied on the loop's next turn, in the order
  // asked; dropped when the loop has not taken it within the wait or has ended.
  void write(std::string text);

  // On the loop's thread, once a turn: answers every call waiting.
  void serve();
  // The loop has ended: waiting calls and later ones return at once.
  void close();

 private:
  struct Request {
    std::optional<std::string> text;  // what to write; none for a read
    std::optional<std::string> answer;
    bool taken = false;      // the loop has started on it
    bool withdrawn = false;  // its caller stopped waiting before the loop took it
    bool done = false;
  };
  enum class Outcome { Answered, Closed, Withdrawn, Underway };

  // Queues the request and waits for its answer; a request the loop has not taken when the
  // wait runs out is withdrawn.
  Outcome ask(const std::shared_ptr<Request>& request);
  void run(Request& request);

  Read read_;
  Write write_;
  std::chrono::milliseconds wait_;
  std::mutex mutex_;
  std::condition_variable answered_;
  std::deque<std::shared_ptr<Request>> waiting_;
  bool closed_ = false;
};

// A clipboard for the session that goes through `clipboard`.
std::unique_ptr<media::Clipboard> session_clipboard(std::shared_ptr<MainThreadClipboard> clipboard);

}  // namespace tavren::client
