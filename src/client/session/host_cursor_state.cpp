#include "client/session/host_cursor_state.hpp"

#include "env/log.hpp"
#include "env/log_targets.hpp"

namespace tavren::client {
namespace {

class StateSink final : public media::HostCursorSink {
 public:
  explicit StateSink(std::shared_ptr<HostCursorState> state) : state_(std::move(state)) {}

  void push_cursor_shape(const protocol::MediaHostToClient::CursorShape& shape) override {
    state_->push_shape(shape.serial, media::CursorImage{shape.rgba, shape.width, shape.height,
                                                        shape.hotspot_x, shape.hotspot_y});
  }
  void set_cursor_state(uint64_t serial, uint16_t x, uint16_t y, bool visible) override {
    state_->set_pointer(serial, x, y, visible);
  }
  void set_cursor_embedded(bool embedded) override { state_->set_embedded(embedded); }

 private:
  std::shared_ptr<HostCursorState> state_;
};

}  // namespace

void HostCursorState::push_shape(uint64_t serial, media::CursorImage image) {
  std::lock_guard lock(mutex_);
  if (shapes_.size() >= kMaxQueuedShapes) {
    shapes_.pop_front();
    ++dropped_;
  }
  shapes_.emplace_back(serial, std::move(image));
}

void HostCursorState::set_pointer(uint64_t serial, uint16_t x, uint16_t y, bool visible) {
  std::lock_guard lock(mutex_);
  pointer_ = {serial, x, y, visible ? CursorVisibility::Shown : CursorVisibility::Hidden};
}

void HostCursorState::set_embedded(bool embedded) {
  std::lock_guard lock(mutex_);
  embedded_ = embedded;
}

CursorShapes HostCursorState::take_shapes() {
  std::lock_guard lock(mutex_);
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
  std::lock_guard lock(mutex_);
  return pointer_;
}

bool HostCursorState::embedded() const {
  std::lock_guard lock(mutex_);
  return embedded_;
}

void HostCursorState::begin_attempt() {
  std::lock_guard lock(mutex_);
  ++generation_;
  shapes_.clear();
  pointer_.visible = CursorVisibility::Unknown;
}

std::shared_ptr<media::HostCursorSink> host_cursor_sink(std::shared_ptr<HostCursorState> state) {
  state->begin_attempt();
  return std::make_shared<StateSink>(std::move(state));
}

}  // namespace tavren::client
