#pragma once

// The host's side of audio: packets paced one every 20 ms after the opening, on the media
// stream or as datagrams that each carry the packet before their own, through seeded
// loss and reordering, then the End of the session.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include <asio/awaitable.hpp>

#include "peers/media_host_script.hpp"
#include "protocol/media/media_records.hpp"

namespace tavren::testing {

enum class AudioRoute { Stream, Datagram };

// One send of the host: on the stream only `current` goes out.
struct AudioSend {
  protocol::AudioDatagram datagram;
  // On top of the 20 ms pace: a stall, and the time of datagrams lost just before.
  std::chrono::milliseconds pause_before{0};
};

struct AudioFaults {
  // Packets whose own datagram never goes out (the next datagram still carries them).
  std::set<uint64_t> lost;
  // Beside those, a datagram goes missing with this chance, and a pair of neighbours
  // swaps places with the same chance; both only where the next datagram's copy covers
  // the loss in time: never next to a lost datagram or another seeded fault, never within
  // four packets of `lost`, never at the ends.
  double seeded_chance = 0;
  uint64_t seed = 1;
  // The host holds back before sending this packet's datagram.
  std::map<uint64_t, std::chrono::milliseconds> stalls;
};

// What the host sends for `packets` (in sequence order) through `faults`, in sending
// order, with what chance dropped and swapped, for a test to tell.
struct AudioSendPlan {
  std::vector<AudioSend> sends;
  std::set<uint64_t> dropped;
  std::set<uint64_t> swapped;  // the first packet of each swapped pair
};
AudioSendPlan plan_audio_sends(const std::vector<protocol::AudioPacket>& packets,
                               const AudioFaults& faults);

// Whether a send may go now, asked once its time on the wall has come and then every
// millisecond until it says yes: a test holds the host to another clock with it.
using AudioPace = std::function<bool(const AudioSend&)>;

// Accepts the Join with audio on `route` (no datagram video), sends `sends` 20 ms apart
// (each after its own pause), waits a little for datagrams in flight, says End and
// records the rest.
class AudioHostScript : public MediaHostScript {
 public:
  AudioHostScript(AudioRoute route, std::vector<AudioSend> sends, AudioPace pace = {})
      : route_(route), sends_(std::move(sends)), pace_(std::move(pace)) {}
  asio::awaitable<void> play(MediaHostStream& stream) override;

 private:
  asio::awaitable<void> send_audio(MediaHostStream& stream);

  AudioRoute route_;
  std::vector<AudioSend> sends_;
  AudioPace pace_;
};

}  // namespace tavren::testing
