#pragma once

// The session's side of its decode thread: the queue the loop feeds, the feedback it reads
// back, and the thread's start and end.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "media/decode/avcodec_decoder.hpp"
#include "media/decode/frame_sink.hpp"
#include "media/session/decode_queue.hpp"
#include "media/session/decode_thread.hpp"
#include "platform/cross_thread_signal.hpp"
#include "platform/error.hpp"
#include "platform/stop_at_shutdown.hpp"

namespace tavren::media {

// Threads: the decode thread reads the queue, the sink, the keyframe wait and the
// out-of-memory flag (the last two atomic) and sends the feedback; everything else here
// belongs to the session's strand. The runtime's shutdown may end the thread from the
// thread that shuts it down.
class DecodeWorker {
 public:
  // `wake` is raised by the feedback and when the thread runs out of memory.
  DecodeWorker(asio::any_io_executor executor, std::shared_ptr<platform::CrossThreadSignal> wake);
  DecodeWorker(const DecodeWorker&) = delete;
  DecodeWorker& operator=(const DecodeWorker&) = delete;
  // A session torn down unfinished (its runtime destroyed under it) may still own a running
  // thread: destroying a joinable thread ends the process.
  ~DecodeWorker();

  // Without a sink the pictures are decoded and dropped.
  Status start(std::unique_ptr<FrameSink> sink, AvcodecDecoderOpener platform_decoders);
  // The thread drains what is queued and ends; its end is awaited, never blocked on.
  // Nothing to wait for when it never started.
  asio::awaitable<void> finish();

  DecodeQueue& queue() { return *queue_; }
  size_t waiting() const { return queue_->waiting(); }
  std::optional<DecodeFeedback> take_feedback() { return feedback_->try_receive(); }
  // Some monitor still waits for its first keyframe.
  bool awaiting_keyframe() const { return awaiting_keyframe_->load() != 0; }
  bool out_of_memory() const { return out_of_memory_->load(); }

 private:
  // Closes the queue and joins the thread; nothing when it is not running.
  void end_now();

  asio::any_io_executor executor_;
  std::shared_ptr<platform::CrossThreadSignal> wake_;
  std::shared_ptr<DecodeQueue> queue_;
  std::optional<FeedbackQueue::Receiver> feedback_;
  std::shared_ptr<std::atomic<uint64_t>> awaiting_keyframe_ =
      std::make_shared<std::atomic<uint64_t>>(0);
  std::shared_ptr<std::atomic<bool>> out_of_memory_ = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<FrameSink> sink_;
  std::shared_ptr<platform::CrossThreadSignal> done_;
  std::thread thread_;
  // Ends the thread if the runtime goes first: the thread uses the runtime's signals.
  platform::StopAtShutdown stop_;
};

}  // namespace tavren::media
