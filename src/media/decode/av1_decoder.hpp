#pragma once

#include <memory>

#include "media/decode/decoded_frame.hpp"
#include "platform/error.hpp"
#include "protocol/media/media_records.hpp"

struct Dav1dContext;

namespace tavren::media {

// A dav1d decoder set for latency: one thread and a frame delay of one, so each packet
// gives its picture at once. A picture held back for a later packet would count as a
// decode failure and make the session ask the host for keyframes.
class Av1Decoder {
 public:
  Av1Decoder(const Av1Decoder&) = delete;
  Av1Decoder& operator=(const Av1Decoder&) = delete;
  Av1Decoder(Av1Decoder&&) noexcept = default;
  Av1Decoder& operator=(Av1Decoder&&) noexcept = default;
  ~Av1Decoder() = default;

  struct ContextCloser {
    void operator()(Dav1dContext* context) const;
  };

 private:
  explicit Av1Decoder(Dav1dContext* context) : context_(context) {}
  friend Result<Av1Decoder> open_av1_decoder();
  friend std::optional<CpuFrame> av1_decode(Av1Decoder& decoder,
                                            const protocol::EncodedPacket& packet);

  std::unique_ptr<Dav1dContext, ContextCloser> context_;
};

Result<Av1Decoder> open_av1_decoder();

// An I420 picture of 8-bit 4:2:0 AV1 (holding dav1d's planes), an Nv12 one of monochrome
// AV1 (neutral chroma), or none. Other bit depths are refused; other chroma layouts are
// taken as 4:2:0 with a warning.
std::optional<CpuFrame> av1_decode(Av1Decoder& decoder, const protocol::EncodedPacket& packet);

}  // namespace tavren::media
