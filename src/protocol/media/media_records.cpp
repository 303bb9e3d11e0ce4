/*
 * Decodes socket addresses by hand and offers typed entry points for audio datagrams and video
 * frames.
 */
#include "protocol/media/media_records.hpp"

namespace tavren::protocol {

void decode(Reader& r, SocketAddress& address) {
  address = SocketAddress{};
  const uint32_t family = r.address_family();
  // Without a valid family the octet count is unknown, so the address stays at its defaults.
  if (!r.ok()) return;
  // Must precede the raw read, whose length follows the family.
  address.ip.family = family == 0 ? IpAddress::Family::V4 : IpAddress::Family::V6;
  r.raw(address.ip.octets.data(), address.ip.size());
  address.port = r.u16();
}

Result<AudioDatagram> decode_audio_datagram(std::span<const uint8_t> body) {
  return decode<AudioDatagram>(body);
}

Result<EncodedPacket> decode_video_frame(std::span<const uint8_t> frame) {
  return decode<EncodedPacket>(frame);
}

Result<EncodedPacket> decode_video_frame(std::vector<uint8_t>&& frame) {
  return decode<EncodedPacket>(std::move(frame));
}

}  // namespace tavren::protocol
