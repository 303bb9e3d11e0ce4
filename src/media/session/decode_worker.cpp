/*
 * Owns the decode thread and what it shares with the session. start builds the queue, the feedback
 * channel and the sink, then spawns the thread; finish closes the queue and awaits the thread's
 * end before joining. The destructor and the runtime's shutdown use end_now instead, which blocks
 * until the thread has drained the queue.
 */
#include "media/session/decode_worker.hpp"

#include <system_error>
#include <utility>

namespace tavren::media {
namespace {

// Decodes and drops: for a session nobody watches.
class DiscardingSink final : public FrameSink {
 public:
  void new_monitor(uint16_t) override {}
  bool decode(uint16_t, MonitorDecoders& decoders, const protocol::EncodedPacket& packet) override {
    return decode_packet(decoders, packet).has_value();
  }
};

}  // namespace

DecodeWorker::DecodeWorker(asio::any_io_executor executor,
                           std::shared_ptr<platform::CrossThreadSignal> wake)
    : executor_(std::move(executor)), wake_(std::move(wake)) {}

DecodeWorker::~DecodeWorker() {
  // The shutdown hook captures `this`, so it is dropped before the worker's members go away.
  stop_.forget();
  end_now();
}

Status DecodeWorker::start(std::unique_ptr<FrameSink> sink,
                           AvcodecDecoderOpener platform_decoders) {
  queue_ = std::make_shared<DecodeQueue>(executor_);
  auto [feedback_sender, feedback_receiver] = FeedbackQueue::make();
  feedback_receiver.set_notify([wake = wake_] { wake->notify(); });
  feedback_.emplace(std::move(feedback_receiver));
  sink_ = sink ? std::move(sink) : std::make_unique<DiscardingSink>();
  done_ = std::make_shared<platform::CrossThreadSignal>(executor_);
  try {
    // The thread shares ownership of the queue, flags and signals but holds the sink by plain
    // pointer, so it must be joined before `sink_` is destroyed.
    thread_ = std::thread([queue = queue_, sink = sink_.get(), awaiting = awaiting_keyframe_,
                           done = done_, out_of_memory = out_of_memory_, wake = wake_,
                           sender = std::move(feedback_sender),
                           opener = std::move(platform_decoders)] {
      if (run_decode_loop(*queue, *sink, *awaiting, sender, opener) == DecodeLoopEnd::OutOfMemory) {
        out_of_memory->store(true);
        wake->notify();
      }
      // The thread's last step, after any out-of-memory flag is set, so a finish that wakes on it
      // finds the flag in place.
      done->notify();
    });
  } catch (const std::system_error&) {
    return Error("failed to spawn thread");
  }
  // Registered only once the thread runs; after a failed spawn there is nothing to join, and
  // finish returns early.
  stop_ = platform::StopAtShutdown(executor_, [this] { end_now(); });
  return Status();
}

asio::awaitable<void> DecodeWorker::finish() {
  if (queue_) queue_->close_sender();
  if (!thread_.joinable()) co_return;
  // Waiting for the signal first means the join below finds a thread that is already returning, so
  // the session's executor is not held up while queued packets are decoded.
  co_await done_->wait();
  stop_.forget();
  thread_.join();
}

void DecodeWorker::end_now() {
  // Makes a second call, or one after finish, do nothing, since a joined thread is no longer
  // joinable.
  if (!thread_.joinable()) return;
  queue_->close_sender();
  thread_.join();
}

}  // namespace tavren::media
