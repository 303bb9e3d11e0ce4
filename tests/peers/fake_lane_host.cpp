/*
 * Plays the host's end of each lane a client opens and lets a test steer it from outside the
 * io_context. serve() reads the kind byte, records the lane in State, then works the stream from
 * two coroutines: a reader chosen by kind, which stores what arrives, and run_commands(), which
 * takes writes, finishes and resets from the lane's channel. Test calls queue commands on that
 * channel, and the getters copy State out under its mutex. The owner must call drop_lanes() before
 * the io_context goes.
 */
#include "peers/fake_lane_host.hpp"

#include <algorithm>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "peers/session_pki.hpp"
#include "protocol/binary/binary.hpp"
#include "trust/pin.hpp"

namespace tavren::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// The bytes count for Write alone and go out just as they are, so whoever queues them adds any
// length header first.
struct LaneCommand {
  enum class Kind { Write, Fail, Finish } kind = Kind::Write;
  Bytes bytes;
};
using Outbox = asio::experimental::concurrent_channel<void(std::error_code, LaneCommand)>;

// Least significant byte first: 0x01020304 is appended as 04 03 02 01.
void put_u32_le(Bytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void put_u64_le(Bytes& out, uint64_t value) {
  for (int i = 0; i < 8; ++i)
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
// Checks no bounds: the caller makes sure that four bytes are there from `at` on.
uint32_t get_u32_le(const Bytes& in, size_t at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value |= static_cast<uint32_t>(in[at + i]) << (8 * i);
  return value;
}
uint64_t get_u64_le(const Bytes& in, size_t at) {
  uint64_t value = 0;
  // Each byte is widened before the shift, as an int could not be shifted by 32 bits or more.
  for (int i = 0; i < 8; ++i)
    value |= static_cast<uint64_t>(in[at + i]) << (8 * i);
  return value;
}

// Most significant byte first, unlike the numbers inside a body: 300 becomes 00 00 01 2C.
Bytes length_header(uint32_t length) {
  return {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
          static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
}

// Sized once and filled in place: no insert that grows the vector.
Bytes framed(const Bytes& body) {
  // The header counts the body without its own four bytes. A body of 4 GiB or more would have its
  // length cut by the cast.
  const Bytes header = length_header(static_cast<uint32_t>(body.size()));
  Bytes out(header.size() + body.size());
  std::copy(header.begin(), header.end(), out.begin());
  std::copy(body.begin(), body.end(), out.begin() + static_cast<std::ptrdiff_t>(header.size()));
  return out;
}

// A lane message body, or nothing once the lane ends or fails.
asio::awaitable<std::optional<Bytes>> read_message(quic::Stream& lane) {
  auto header = co_await lane.read_exact(4);
  if (!header.ok()) co_return std::nullopt;
  const uint32_t length = (uint32_t{(*header)[0]} << 24) | (uint32_t{(*header)[1]} << 16) |
                          (uint32_t{(*header)[2]} << 8) | uint32_t{(*header)[3]};
  auto body = co_await lane.read_exact(length);
  // An end between messages and a frame cut short both give nothing, so the reader loops stop on
  // either.
  if (!body.ok()) co_return std::nullopt;
  co_return std::move(*body);
}

// A text as a u64 length and its bytes, filling the whole body.
std::optional<std::string> read_counted_text(const Bytes& body, size_t at) {
  // Comes first so that the subtraction below cannot wrap and the length read stays in range.
  if (body.size() < at + 8) return std::nullopt;
  const uint64_t length = get_u64_le(body, at);
  // The text must fill the body exactly: 13 bytes read at 0 need a length of 5, and 4 or 6 gives
  // nothing.
  if (body.size() - at - 8 != length) return std::nullopt;
  return std::string(body.begin() + static_cast<ptrdiff_t>(at + 8), body.end());
}

}  // namespace

struct LaneHost::State {
  struct Lane {
    uint8_t kind = 0;
    std::shared_ptr<Outbox> outbox;
    size_t ordinal = 0;  // counts lanes of every kind
    bool failed = false;
    bool ended = false;   // the client's side ended or failed
    bool closed = false;  // takes no more commands
  };

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  // Kept apart from `lanes`, so the kinds can still be read after drop_lanes() has cleared those.
  std::vector<uint8_t> kinds;
  std::vector<std::shared_ptr<Lane>> lanes;
  // This and the next two vectors grow together in one update, so one index means the same event
  // in all three.
  std::vector<protocol::InputEvent> input;
  std::vector<size_t> input_lanes;
  std::vector<std::chrono::steady_clock::time_point> input_times;
  size_t malformed_input = 0;
  size_t ended = 0;
  std::vector<ReceivedClipboard> clipboard;
  std::vector<std::string> type_requests;
  size_t failed_answered = 0;
  TypingAnswer typing;
  std::optional<Bytes> clipboard_greeting;  // framed
  std::vector<quic::Stream> parked;         // silent typing lanes, held open
  // Set once the owner of the io_context lets go of the lanes: a lane still arriving then is
  // not kept, or it would outlive the io_context its channel belongs to.
  bool dropped = false;

  // Runs `change` under the lock and wakes waiters after letting it go. `change` must not call
  // update() or a LaneHost getter, since the mutex is not recursive.
  template <typename F>
  void update(F&& change) {
    {
      std::lock_guard lock(mutex);
      change();
    }
    changed.notify_all();
  }

  enum class Which { Newest, Oldest, All };
  // Queues the command for lanes of this kind that are not closed; with none, it is dropped. If
  // lanes of kinds 1, 2, 1 arrived, Newest for kind 1 means the third and Oldest the first. Once
  // the third closes, both mean the first.
  void command(uint8_t kind, const LaneCommand& command, Which which) {
    std::lock_guard lock(mutex);
    std::vector<std::shared_ptr<Lane>> open;
    for (const auto& lane : lanes) {
      if (lane->kind == kind && !lane->closed) open.push_back(lane);
    }
    if (open.empty()) return;
    // The braces copy the pointer before the assignment, so `open` can be replaced by one of its
    // own elements.
    if (which == Which::Newest) open = {open.back()};
    if (which == Which::Oldest) open = {open.front()};
    for (const auto& lane : open)
      lane->outbox->try_send(std::error_code{}, command);
  }

  // The flag goes up first, so command() passes the lane by before its channel closes. Closing the
  // channel ends a run_commands() that waits on it.
  void close(Lane& entry) {
    update([&] { entry.closed = true; });
    entry.outbox->close();
  }

  // Holds its own stream handle and entry because it runs detached and can outlast serve(): a
  // clipboard lane still takes writes after the client's side has ended.
  asio::awaitable<void> run_commands(quic::Stream lane, std::shared_ptr<Lane> entry) {
    for (;;) {
      // as_tuple hands a closed channel back as an error value instead of throwing, which makes it
      // the ordinary way out of the loop.
      auto [error, command] =
          co_await entry->outbox->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
      if (error) co_return;
      switch (command.kind) {
        case LaneCommand::Kind::Write: {
          auto bytes = std::move(command.bytes);
          (void)co_await lane.write_all(bytes);
          break;
        }
        case LaneCommand::Kind::Finish:
          (void)lane.finish();
          // Nothing can be written after the finish, so command() must stop choosing this lane.
          close(*entry);
          co_return;
        case LaneCommand::Kind::Fail:
          // Set before the stop and reset go out: serve() looks at it when its reader returns, to
          // count the lane as answered and to close it.
          update([&] { entry->failed = true; });
          (void)lane.stop_reading(1);
          (void)lane.reset(1);
          break;
      }
    }
  }

  asio::awaitable<void> read_input(quic::Stream& lane, size_t ordinal) {
    while (auto body = co_await read_message(lane)) {
      // Taken before the decoding and the wait for the lock, so neither delays the recorded time.
      const auto arrived = std::chrono::steady_clock::now();
      auto event = protocol::decode<protocol::InputEvent>(std::span<const uint8_t>(*body));
      update([&] {
        if (event.ok()) {
          input.push_back(*event);
          input_lanes.push_back(ordinal);
          input_times.push_back(arrived);
        } else {
          // A body that does not decode is counted and reading goes on, as the length header has
          // kept the lane in step.
          ++malformed_input;
        }
      });
    }
  }

  asio::awaitable<void> read_clipboard(quic::Stream& lane) {
    while (auto body = co_await read_message(lane)) {
      ReceivedClipboard received;
      // Four bytes of form and eight of length make the 12; what follows must match the length, so
      // a 17-byte body needs 5. The size test comes first to keep the subtraction and the reads in
      // range.
      if (body->size() >= 12 && body->size() - 12 == get_u64_le(*body, 4)) {
        received.form = get_u32_le(*body, 0);
        received.bytes.assign(body->begin() + 12, body->end());
      } else {
        // The message is still recorded, with empty bytes, so clipboard_count() moves and a
        // waiting test can see it.
        received.form = UINT32_MAX;  // not one ClipboardWire
      }
      update([&] { clipboard.push_back(std::move(received)); });
    }
  }

  // Reads a single request, so a second message on the same lane is not looked at.
  asio::awaitable<void> answer_type_request(quic::Stream& lane) {
    auto body = co_await read_message(lane);
    if (!body) co_return;
    auto text = read_counted_text(*body, 0);
    TypingAnswer answer;
    update([&] {
      type_requests.push_back(text.value_or("<malformed>"));
      // Copied in the update that records the request: once a test can see the request, a new
      // set_typing_answer() no longer changes its answer.
      answer = typing;
    });
    Bytes reply;
    switch (answer.kind) {
      case TypingAnswer::Kind::Typed:
        put_u32_le(reply, 0);
        put_u32_le(reply, answer.count);
        break;
      case TypingAnswer::Kind::Refused:
        // Status 1, the count, then the reason as a u64 length and its bytes. Count 3 with reason
        // "no" makes 4 + 4 + 8 + 2 = 18 bytes.
        put_u32_le(reply, 1);
        put_u32_le(reply, answer.count);
        put_u64_le(reply, answer.reason.size());
        reply.insert(reply.end(), answer.reason.begin(), answer.reason.end());
        break;
      case TypingAnswer::Kind::Silent:
        // serve() and run_commands() both end after this return and give up their handles, so the
        // parked copy is what holds the lane open.
        update([&] {
          if (!dropped) parked.push_back(lane);
        });
        co_return;
      case TypingAnswer::Kind::Close:
        (void)lane.finish();
        co_return;
      case TypingAnswer::Kind::Raw:
        reply = answer.raw;
        break;
    }
    const Bytes message = framed(reply);
    (void)co_await lane.write_all(message);
    (void)lane.finish();
  }

  asio::awaitable<void> serve(quic::Stream lane) {
    auto kind_byte = co_await lane.read_exact(1);
    // A lane that ends before its kind byte leaves nothing in the records or counts.
    if (!kind_byte.ok()) co_return;
    auto entry = std::make_shared<Lane>();
    entry->kind = (*kind_byte)[0];
    const auto executor = co_await asio::this_coro::executor;
    // Room for 16 waiting commands. try_send does not wait, so a command that finds the channel
    // full is lost.
    entry->outbox = std::make_shared<Outbox>(executor, 16);
    bool kept = false;
    update([&] {
      if (dropped) return;
      kept = true;
      // Read before the push, so the first lane gets 0.
      entry->ordinal = lanes.size();
      kinds.push_back(entry->kind);
      lanes.push_back(entry);
      // Queued under the lock that makes the lane visible, so no command from a test can get ahead
      // of the greeting.
      if (entry->kind == kClipboardLaneByte && clipboard_greeting)
        entry->outbox->try_send(std::error_code{},
                                LaneCommand{LaneCommand::Kind::Write, *clipboard_greeting});
    });
    if (!kept) co_return;
    // Runs beside the reader below, so the host can write or reset while a read is still waiting
    // for the client.
    asio::co_spawn(executor, run_commands(lane, entry), asio::detached);
    switch (entry->kind) {
      case kInputLaneByte:
        co_await read_input(lane, entry->ordinal);
        break;
      case kClipboardLaneByte:
        co_await read_clipboard(lane);
        break;
      case kTypeLaneByte:
        co_await answer_type_request(lane);
        break;
      // Other kinds are recorded but not read further, so they count as ended at once.
      default:
        break;
    }
    update([&] {
      entry->ended = true;
      ++ended;
      if (entry->failed) ++failed_answered;
    });
    // A clipboard lane stays open for the host's updates until the host finishes it, as
    // after the client's stop.
    if (entry->kind != kClipboardLaneByte || entry->failed) close(*entry);
  }
};

// Gives the body without its frame length, which send_clipboard_body() adds. Form 2 with three
// bytes makes 15: 02 00 00 00, then 03 and seven zeros, then the bytes.
std::vector<uint8_t> clipboard_body(uint32_t form, const std::vector<uint8_t>& bytes) {
  Bytes body;
  put_u32_le(body, form);
  put_u64_le(body, bytes.size());
  body.insert(body.end(), bytes.begin(), bytes.end());
  return body;
}

LaneHost::LaneHost() : state_(std::make_shared<State>()) {}

asio::awaitable<void> LaneHost::serve(quic::Stream lane) {
  auto state = state_;  // the lane may outlive this host's owner
  co_await state->serve(std::move(lane));
}

// Flag and clearing share one lock, so a lane arriving meanwhile is either cleared here or turned
// away in State::serve(). The records stay readable.
void LaneHost::drop_lanes() {
  std::lock_guard lock(state_->mutex);
  state_->dropped = true;
  state_->lanes.clear();
  state_->parked.clear();
}

FakeLaneHost::FakeLaneHost(const std::string& certificate)
    : pin_(trust::certificate_sha256_hex(session_pki()[certificate].der)) {
  auto options = session_peer_options(certificate, "vesk-media/1");
  // The callback holds a bare `this`, so the peer must be gone before this object is, which the
  // destructor sees to.
  options.on_stream = [this](quic::Stream lane) { return serve(std::move(lane)); };
  peer_ = std::make_unique<QuicPeer>(std::move(options));
}

FakeLaneHost::~FakeLaneHost() {
  // The lanes' channels and streams belong to the peer's io_context: only the peer's own
  // tasks may hold them when it goes.
  drop_lanes();
  peer_.reset();
}

// Like the getters below, returns a copy made under the lock. Two calls may see different moments,
// so input() and input_lanes() can differ in length while events still arrive.
std::vector<uint8_t> LaneHost::lane_kinds() const {
  std::lock_guard lock(state_->mutex);
  return state_->kinds;
}

std::vector<protocol::InputEvent> LaneHost::input() const {
  std::lock_guard lock(state_->mutex);
  return state_->input;
}

size_t LaneHost::input_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->input.size();
}

std::vector<std::chrono::steady_clock::time_point> LaneHost::input_times() const {
  std::lock_guard lock(state_->mutex);
  return state_->input_times;
}

std::vector<size_t> LaneHost::input_lanes() const {
  std::lock_guard lock(state_->mutex);
  return state_->input_lanes;
}

size_t LaneHost::lanes_ended() const {
  std::lock_guard lock(state_->mutex);
  return state_->ended;
}

size_t LaneHost::malformed_input() const {
  std::lock_guard lock(state_->mutex);
  return state_->malformed_input;
}

std::vector<ReceivedClipboard> LaneHost::clipboard() const {
  std::lock_guard lock(state_->mutex);
  return state_->clipboard;
}

size_t LaneHost::clipboard_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->clipboard.size();
}

std::vector<std::string> LaneHost::type_requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->type_requests;
}

size_t LaneHost::failed_lanes_answered() const {
  std::lock_guard lock(state_->mutex);
  return state_->failed_answered;
}

// Asks the condition without the mutex, because the getters it may call take it. A change between
// the check and the wait can thus miss its wake-up, and the 5 ms cap on each wait makes up for
// that. The condition comes before the deadline, so a limit of zero still asks once.
bool LaneHost::wait_for(const std::function<bool()>& condition,
                        std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, std::chrono::milliseconds(5));
  }
  return true;
}

void LaneHost::set_typing_answer(TypingAnswer answer) {
  state_->update([&] { state_->typing = std::move(answer); });
}

void LaneHost::send_clipboard_body(std::vector<uint8_t> body, bool on_oldest) {
  state_->command(kClipboardLaneByte, {LaneCommand::Kind::Write, framed(body)},
                  on_oldest ? State::Which::Oldest : State::Which::Newest);
}

// The client is left expecting `length` more bytes, so whatever is written next on that lane
// counts as part of this body.
void LaneHost::send_clipboard_length(uint32_t length) {
  state_->command(kClipboardLaneByte, {LaneCommand::Kind::Write, length_header(length)},
                  State::Which::Newest);
}

void LaneHost::greet_clipboard_lanes(std::vector<uint8_t> body) {
  state_->update([&] { state_->clipboard_greeting = framed(body); });
}

// The finish queues behind writes already sent to a lane, so those go out first.
void LaneHost::finish_clipboard_lanes() {
  state_->command(kClipboardLaneByte, {LaneCommand::Kind::Finish, {}}, State::Which::All);
}

void LaneHost::fail_lanes(uint8_t kind) {
  state_->command(kind, {LaneCommand::Kind::Fail, {}}, State::Which::All);
}

}  // namespace tavren::testing
