/*
 * Carries cursor shapes, position and visibility from a media session to the window, with one
 * mutex over the shared state. The session writes through a forwarding sink; shapes queue until
 * the window takes them, while the pointer and the embedded flag are overwritten, so a reader sees
 * just the latest. Making a sink begins a new attempt, which advances the generation and empties
 * the queue under one lock, so shapes that are taken together belong to one generation.
 */
#include "client/session/host_cursor_state.hpp"

#include "env/log.hpp"
#include "env/log_targets.hpp"

namespace tavren::client {
namespace {

// Shares ownership of the state, so a session can go on reporting for as long as it holds its
// sink.
class StateSink final : public media::HostCursorSink {
 public:
  explicit StateSink(std::shared_ptr<HostCursorState> state) : state_(std::move(state)) {}

  void push_cursor_shape(const protocol::MediaHostToClient::CursorShape& shape) override {
    state_->push_shape(shape);
  }
  void set_cursor_state(uint64_t serial, uint16_t x, uint16_t y, bool visible) override {
    state_->set_pointer(serial, x, y, visible);
  }
  void set_cursor_embedded(bool embedded) override { state_->set_embedded(embedded); }

 private:
  std::shared_ptr<HostCursorState> state_;
};

// The serials refused so far are kept for their one warning each; a host that names ever
// new ones starts the list again rather than growing it without end.
constexpr size_t kMaxRefusedSerials = 1024;

}  // namespace

void HostCursorState::push_shape(const protocol::MediaHostToClient::CursorShape& shape) {
  // In 64 bits: width × height × 4 of two 16-bit sides overflows 32.
  const uint64_t bytes = uint64_t{shape.width} * shape.height * 4;
  // A zero side gives 0 bytes and is refused. A 32 × 32 shape must bring exactly 4096 bytes,
  // neither fewer nor more.
  if (bytes == 0 || bytes > kMaxShapeBytes || shape.rgba.size() != bytes) {
    refuse_shape(shape, bytes);
    return;
  }
  // Copied before the lock is taken, so that the window never waits for a copy.
  media::CursorImage image{shape.rgba, shape.width, shape.height, shape.hotspot_x, shape.hotspot_y};
  platform::MutexLock lock(mutex_);
  // Making room before the insert keeps the queue at 64 or below and favours the newest shape; the
  // count waits for the warning in take_shapes.
  if (shapes_.size() >= kMaxQueuedShapes) {
    shapes_.pop_front();
    ++dropped_;
  }
  shapes_.emplace_back(shape.serial, std::move(image));
}

void HostCursorState::refuse_shape(const protocol::MediaHostToClient::CursorShape& shape,
                                   uint64_t bytes) {
  {
    // The lock ends with this block, so the warning below is logged without holding it.
    platform::MutexLock lock(mutex_);
    if (refused_serials_.size() >= kMaxRefusedSerials) refused_serials_.clear();
    // The insert reports false for a serial already listed, which silences its repeats until the
    // list is cleared.
    if (!refused_serials_.insert(shape.serial).second) return;
  }
  log::warn(log::kHostCursorTarget,
            "cursor: refusing a shape larger than a media frame can carry or unlike its pixels",
            {{"serial", shape.serial},
             {"width", shape.width},
             {"height", shape.height},
             {"bytes", bytes},
             {"len", shape.rgba.size()}});
}

void HostCursorState::set_pointer(uint64_t serial, uint16_t x, uint16_t y, bool visible) {
  platform::MutexLock lock(mutex_);
  pointer_ = {serial, x, y, visible ? CursorVisibility::Shown : CursorVisibility::Hidden};
}

void HostCursorState::set_embedded(bool embedded) {
  platform::MutexLock lock(mutex_);
  embedded_ = embedded;
}

CursorShapes HostCursorState::take_shapes() {
  platform::MutexLock lock(mutex_);
  // Generation and shapes are read under the same lock, so begin_attempt cannot slip between them.
  // The images are moved out, which leaves emptied entries behind for the clear that follows.
  CursorShapes taken{
      generation_,
      {std::make_move_iterator(shapes_.begin()), std::make_move_iterator(shapes_.end())}};
  shapes_.clear();
  if (dropped_ != 0) {
    log::warn(log::kHostCursorTarget,
              "cursor: shapes arrived faster than the window could upload them",
              {{"dropped", dropped_}});
    dropped_ = 0;
  }
  return taken;
}

HostPointer HostCursorState::pointer() const {
  platform::MutexLock lock(mutex_);
  return pointer_;
}

bool HostCursorState::embedded() const {
  platform::MutexLock lock(mutex_);
  return embedded_;
}

void HostCursorState::begin_attempt() {
  platform::MutexLock lock(mutex_);
  ++generation_;
  shapes_.clear();
  // Serial and position stay as last reported; only the visibility says that the new attempt's
  // host has not spoken yet.
  pointer_.visible = CursorVisibility::Unknown;
}

std::shared_ptr<media::HostCursorSink> host_cursor_sink(std::shared_ptr<HostCursorState> state) {
  state->begin_attempt();
  return std::make_shared<StateSink>(std::move(state));
}

}  // namespace tavren::client
