#include "peers/audio_host_script.hpp"

#include <random>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "peers/fec_shard_sender.hpp"

namespace tavren::testing {
namespace {

constexpr auto kPace = std::chrono::milliseconds(20);
// The stream may overtake the last datagrams; End waits for them.
constexpr auto kLastDatagramsInFlight = std::chrono::milliseconds(150);

// Seeded faults leave this many packets on either side of a lost one alone.
constexpr uint64_t kClearOfLost = 4;

class FaultDice {
 public:
  FaultDice(double chance, uint64_t seed)
      : per_mille_(static_cast<uint64_t>(chance * 1000)), random_(seed) {}
  // The engine's raw output, so a seed means the same run with every standard library.
  bool roll() { return random_() % 1000 < per_mille_; }

 private:
  uint64_t per_mille_;
  std::mt19937_64 random_;
};

// Whether a sequence number in `seqs` lies within `distance` of `k`.
bool close_to_any(uint64_t k, const std::set<uint64_t>& seqs, uint64_t distance) {
  const auto first = seqs.lower_bound(k >= distance ? k - distance : 0);
  return first != seqs.end() && *first <= k + distance;
}

}  // namespace

AudioSendPlan plan_audio_sends(const std::vector<protocol::AudioPacket>& packets,
                               const AudioFaults& faults) {
  const uint64_t count = packets.size();
  FaultDice dice(faults.seeded_chance, faults.seed);
  AudioSendPlan plan;
  std::set<uint64_t> stalled;
  for (const auto& [k, pause] : faults.stalls)
    stalled.insert(k);
  const auto clear = [&](uint64_t k) {
    return k >= 2 && k + 2 < count && !close_to_any(k, faults.lost, kClearOfLost) &&
           !close_to_any(k, stalled, 2) && !close_to_any(k, plan.dropped, 2) &&
           !close_to_any(k, plan.swapped, 3);
  };
  std::vector<uint64_t> order;
  for (uint64_t k = 0; k < count; ++k) {
    if (faults.lost.contains(k)) continue;
    if (clear(k) && dice.roll()) {
      plan.dropped.insert(k);
      continue;
    }
    order.push_back(k);
  }
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    const uint64_t a = order[i];
    if (order[i + 1] != a + 1 || !clear(a) || !clear(a + 1) || !dice.roll()) continue;
    std::swap(order[i], order[i + 1]);
    plan.swapped.insert(a);
    ++i;
  }
  // A datagram that never goes out still takes its 20 ms.
  std::set<uint64_t> missing = faults.lost;
  missing.insert(plan.dropped.begin(), plan.dropped.end());
  for (const uint64_t k : order) {
    AudioSend send;
    send.datagram.current = packets[k];
    if (k > 0) send.datagram.previous = packets[k - 1];
    if (const auto stall = faults.stalls.find(k); stall != faults.stalls.end())
      send.pause_before = stall->second;
    for (uint64_t before = k; before > 0 && missing.contains(before - 1); --before)
      send.pause_before += kPace;
    plan.sends.push_back(std::move(send));
  }
  return plan;
}

asio::awaitable<void> AudioHostScript::play(MediaHostStream& stream) {
  using namespace asio::experimental::awaitable_operators;
  auto acceptance = default_acceptance();
  acceptance.datagram_video = false;
  acceptance.datagram_audio = route_ == AudioRoute::Datagram;
  const protocol::MediaHostToClient reply{acceptance};
  if (!co_await answer_join(stream, reply)) co_return;
  // Receiving goes on until the client ends its stream, after the End.
  auto both = send_audio(stream) && keep_receiving(stream);
  co_await std::move(both);
}

asio::awaitable<void> AudioHostScript::send_audio(MediaHostStream& stream) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  auto due = std::chrono::steady_clock::now();
  for (const auto& send : sends_) {
    timer.expires_at(due + send.pause_before);
    co_await timer.async_wait(asio::use_awaitable);
    while (pace_ && !pace_(send)) {
      timer.expires_after(std::chrono::milliseconds(1));
      co_await timer.async_wait(asio::use_awaitable);
    }
    // A host held back goes on at its pace rather than catching up in a burst.
    due = std::chrono::steady_clock::now() + kPace;
    if (route_ == AudioRoute::Datagram) {
      (void)stream.connection()->send_datagram(audio_datagram(send.datagram));
      continue;
    }
    const protocol::MediaHostToClient audio{
        protocol::MediaHostToClient::Audio{send.datagram.current}};
    if (!(co_await stream.send(audio)).ok()) co_return;
  }
  timer.expires_after(kLastDatagramsInFlight);
  co_await timer.async_wait(asio::use_awaitable);
  const protocol::MediaHostToClient end{protocol::MediaHostToClient::End{}};
  (void)co_await stream.send(end);
}

}  // namespace tavren::testing
