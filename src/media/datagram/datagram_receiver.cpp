/*
 * Takes datagrams from the wire and passes audio and video on as host messages. The first byte
 * selects the kind. Audio goes out at once, while video shards gather in the FEC receiver until a
 * frame is whole, which is then decoded, checked against the media stream and the release order,
 * and sent. A false result travels back up through the handlers only when a send fails; bad or
 * unwanted datagrams are dropped and give true.
 */
#include "media/datagram/datagram_receiver.hpp"

#include <limits>

#include "env/log.hpp"

namespace tavren::media {
namespace {

using protocol::MediaHostToClient;
constexpr auto kTarget = log::kMediaPipelineTarget;

uint64_t saturating_next(uint64_t id) {
  // The highest id stays as it is instead of wrapping to 0, which the frame mark uses for "none
  // seen".
  return id == std::numeric_limits<uint64_t>::max() ? id : id + 1;
}

}  // namespace

DatagramReceiver::DatagramReceiver(DatagramShared shared)
    : shared_(std::move(shared)), fec_(kFecDepth) {}

bool DatagramReceiver::handle(std::span<const uint8_t> datagram) {
  if (datagram.empty()) return true;
  const auto body = datagram.subspan(1);
  switch (datagram.front()) {
    case static_cast<uint8_t>(DatagramKind::Audio):
      return handle_audio(body);
    case static_cast<uint8_t>(DatagramKind::VideoShard):
      return handle_shard(body);
    default:
      return true;
  }
}

bool DatagramReceiver::handle_audio(std::span<const uint8_t> body) {
  auto decoded = protocol::decode_audio_datagram(body);
  if (!decoded.ok()) {
    TAVREN_LOG_DEBUG(kTarget, "audio datagram did not decode", {{"error", decoded.error().full()}});
    return true;
  }
  // The previous packet first: the jitter buffer sorts out order and duplicates.
  if (decoded->previous && !shared_.send_host_message(MediaHostToClient{
                               MediaHostToClient::Audio{std::move(*decoded->previous)}})) {
    return false;
  }
  return shared_.send_host_message(
      MediaHostToClient{MediaHostToClient::Audio{std::move(decoded->current)}});
}

void DatagramReceiver::publish_fec_totals() {
  const FecStats& stats = fec_.stats();
  auto& counters = *shared_.counters;
  counters.frames_lost.store(stats.frames_abandoned);
  counters.shards_missing.store(stats.shards_missing);
  counters.shards_expected.store(stats.shards_expected);
  counters.shard_late.store(stats.late_shards);
  // Taken even when no callback is set, so the run does not pile up unreported.
  const uint32_t run = fec_.take_longest_run_since_publish();
  if (shared_.record_fec_stats) shared_.record_fec_stats(stats, run);
}

bool DatagramReceiver::handle_shard(std::span<const uint8_t> body) {
  auto parsed = parse_shard(body);
  if (!parsed.ok()) return true;
  Shard& shard = *parsed;
  auto& counters = *shared_.counters;
  // Refused before it touches any mark: nothing could ever be rebuilt from it.
  if (!shard_is_rebuildable(shard)) {
    counters.shards_refused.fetch_add(1);
    return true;
  }
  counters.shards_rx.fetch_add(1);
  // The mark is read before this shard raises it, so the release order catches up with earlier
  // shards without this one's own id mixed in.
  release_.catch_up_with_mark(shared_.frame_mark->value());
  shared_.frame_mark->raise_to(saturating_next(shard.frame_id));
  if (const uint64_t jumped = release_.note_shard_frame(shard.frame_id); jumped > 0) {
    counters.frames_missing.fetch_add(jumped);
  }
  // Copied out because the shard is moved into the FEC receiver on the next line.
  const uint64_t frame_id = shard.frame_id;
  auto frame = fec_.accept_shard(std::move(shard));
  // Published for each accepted shard, before the early return, so losses show even while no frame
  // completes.
  publish_fec_totals();
  if (!frame) return true;
  counters.frames_done.fetch_add(1);
  return hand_on_frame(frame_id, std::move(*frame));
}

bool DatagramReceiver::hand_on_frame(uint64_t frame_id, std::vector<uint8_t> bytes) {
  auto packet = protocol::decode_video_frame(std::move(bytes));
  if (!packet.ok()) {
    TAVREN_LOG_WARN(kTarget, "reassembled frame did not decode",
                    {{"error", packet.error().full()}});
    return true;
  }
  const uint64_t stream_pts = shared_.stream_pts->value();
  // Equal times count as delivered: with the stream at 500 ms, a frame at 500 is dropped and one
  // at 501 goes on.
  if (packet->pts_ms <= stream_pts) {
    TAVREN_LOG_TRACE(kTarget, "datagram frame is older than the stream has already delivered",
                     {{"pts_ms", packet->pts_ms}, {"stream_pts_ms", stream_pts}});
    return true;
  }
  if (release_.is_late(frame_id)) {
    TAVREN_LOG_TRACE(kTarget, "datagram frame arrived after its slot",
                     {{"frame_id", frame_id}, {"expect", *release_.next_release()}});
    return true;
  }
  auto outcome = release_.admit(frame_id, std::move(*packet));
  if (outcome.skip) {
    // `resumed_at` itself is not lost: skipping from 10 and resuming at 13 adds 3, for frames 10,
    // 11 and 12.
    shared_.counters->frames_gone.fetch_add(outcome.skip->resumed_at - outcome.skip->skipped_from);
    TAVREN_LOG_DEBUG(
        kTarget, "datagram frame never completed; skipping the gap",
        {{"skipped_from", outcome.skip->skipped_from}, {"resumed_at", outcome.skip->resumed_at}});
  }
  // One admitted frame can release several packets; the first failed send stops the loop and the
  // remaining ones are discarded.
  for (auto& released : outcome.released) {
    if (!shared_.send_host_message(
            MediaHostToClient{MediaHostToClient::Packet{std::move(released)}}))
      return false;
  }
  return true;
}

}  // namespace tavren::media
