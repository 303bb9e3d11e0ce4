#pragma once

// The loop's steady beat, kept by a timer of its own so that it keeps its pace however
// busy the loop is and whatever clock the session reads.

#include <chrono>
#include <memory>

#include <asio/any_io_executor.hpp>

#include "platform/cross_thread_signal.hpp"

namespace tavren::media {

inline constexpr std::chrono::milliseconds kSessionTick{250};

class SessionTick {
 public:
  SessionTick(asio::any_io_executor executor, std::shared_ptr<platform::CrossThreadSignal> wake,
              std::chrono::milliseconds period = kSessionTick);
  ~SessionTick();
  SessionTick(const SessionTick&) = delete;
  SessionTick& operator=(const SessionTick&) = delete;

  // The first beat comes one period from now.
  void start();
  // A beat came since the last call; beats the loop missed fold into one.
  bool take();

 private:
  struct Beat;
  static void await_beat(const std::shared_ptr<Beat>& beat);

  std::shared_ptr<Beat> beat_;
};

}  // namespace tavren::media
