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
// turn to answer it.
class MainThreadClipboard {
 public:
  using Read = std::function<std::optional<std::string>()>;
  using Write = std::function<void(std::string_view text)>;
  static constexpr std::chrono::milliseconds kAnswerWait{1000};

  MainThreadClipboard(Read read, Write write, std::chrono::milliseconds wait = kAnswerWait);

  // From a thread other than the loop's: nothing once the loop has ended or when it does
  // not answer within the wait.
  std::optional<std::string> read();
  // Applied on the loop's next turn, in the order asked; dropped once the loop has ended.
  void write(std::string text);

  // On the loop's thread, once a turn: answers every call waiting.
  void serve();
  // The loop has ended: waiting calls and later ones return at once.
  void close();

 private:
  struct Request {
    std::optional<std::string> text;  // what to write; none for a read
    std::optional<std::string> answer;
    bool done = false;
  };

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
