/*
 * Decodes AV1 packets into CPU frames with dav1d. open_av1_decoder sets up the context; av1_decode
 * copies a packet into a dav1d buffer, send_all hands it over, and at most one picture is fetched
 * per call. An 8-bit 4:2:0 picture leaves as I420 planes still held by dav1d's reference, other
 * layouts as an NV12 copy. An empty result can mean that more input is needed, or that the packet
 * or picture was not usable.
 */
#include "media/decode/av1_decoder.hpp"

#include <dav1d/dav1d.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "env/log.hpp"
#include "media/decode/i420_to_nv12.hpp"

namespace tavren::media {

namespace {

// Drops the reference to the buffer but does not delete the struct, which lives on the stack of
// av1_decode.
struct DataReleaser {
  void operator()(Dav1dData* data) const { dav1d_data_unref(data); }
};

// dav1d's own messages go to the log, not to standard error.
void log_dav1d_message(void*, const char* format, va_list arguments) {
  char text[256];
  std::vsnprintf(text, sizeof text, format, arguments);
  std::string message = text;
  while (!message.empty() && message.back() == '\n')
    message.pop_back();
  TAVREN_LOG_DEBUG(log::kAv1Target, "av1: dav1d: " + message);
}

void discard_one_picture(Dav1dContext* context) {
  Dav1dPicture picture{};
  // A result of 0 hands over a reference, which has to be released or the picture's memory would
  // leak.
  if (dav1d_get_picture(context, &picture) == 0) dav1d_picture_unref(&picture);
}

// Sends the whole buffer; false when the decoder refused it.
bool send_all(Dav1dContext* context, Dav1dData& data) {
  // dav1d lowers data.sz by what it consumed, so the loop ends once everything is taken. EAGAIN
  // consumes nothing, hence the retry with the same data.
  while (data.sz > 0) {
    const int result = dav1d_send_data(context, &data);
    if (result == DAV1D_ERR(EAGAIN)) {
      // Output is full: the oldest picture makes room and is lost.
      discard_one_picture(context);
      continue;
    }
    if (result != 0) {
      TAVREN_LOG_WARN(log::kAv1Target, "av1: sending data to the decoder failed",
                      {{"code", result}});
      return false;
    }
  }
  return true;
}

PlaneView plane(const Dav1dPicture& picture, int index, size_t rows) {
  // Both chroma planes share the second stride.
  const size_t stride = static_cast<size_t>(picture.stride[index == 0 ? 0 : 1]);
  return PlaneView{static_cast<const uint8_t*>(picture.data[index]), stride * rows, stride};
}

std::optional<std::vector<uint8_t>> to_nv12(const Dav1dPicture& picture) {
  const auto width = static_cast<uint32_t>(picture.p.w);
  const auto height = static_cast<uint32_t>(picture.p.h);
  // Rounded up, so that a height of 5 has 3 chroma rows.
  const size_t chroma_rows = (size_t{height} + 1) / 2;
  const size_t size = picture_size(PixelFormat::Nv12, width, height);
  std::vector<uint8_t> out;
  out.reserve(size);
  append_luma(plane(picture, 0, height), width, height, out);
  // Must come before the check for null chroma planes, because a monochrome picture has none. 128
  // is neutral chroma: a 4 x 2 picture has 8 luma bytes and gets 4 bytes of 128.
  if (picture.p.layout == DAV1D_PIXEL_LAYOUT_I400) {
    out.insert(out.end(), size - out.size(), 128);
    return out;
  }
  if (picture.p.layout != DAV1D_PIXEL_LAYOUT_I420) {
    TAVREN_LOG_WARN(log::kAv1Target,
                    "av1: chroma layout not handled, only 4:2:0 is supported; treating the "
                    "picture as 4:2:0, so its colours will be wrong",
                    {{"layout", static_cast<int>(picture.p.layout)}});
  }
  if (picture.data[1] == nullptr || picture.data[2] == nullptr) return std::nullopt;
  append_chroma(plane(picture, 1, chroma_rows), plane(picture, 2, chroma_rows), width, height, out);
  return out;
}

}  // namespace

void Av1Decoder::ContextCloser::operator()(Dav1dContext* context) const {
  // dav1d_close also nulls the pointer it is given, which here is just the local parameter.
  dav1d_close(&context);
}

Result<Av1Decoder> open_av1_decoder() {
  Dav1dSettings settings;
  dav1d_default_settings(&settings);
  // One thread and a frame delay of 1 keep dav1d from holding pictures back for frame threading,
  // which suits the one fetch per packet in av1_decode.
  settings.n_threads = 1;
  settings.max_frame_delay = 1;
  // dav1d refuses pictures with more pixels than this.
  settings.frame_size_limit = static_cast<unsigned>(kMaxPicturePixels);
  settings.logger = Dav1dLogger{nullptr, log_dav1d_message};
  Dav1dContext* context = nullptr;
  if (const int result = dav1d_open(&context, &settings); result != 0) {
    return Error(fmt::format("dav1d_open failed with code {}", result));
  }
  TAVREN_LOG_INFO(log::kAv1Target, "av1: dav1d software decoder ready");
  return Av1Decoder(context);
}

std::optional<CpuFrame> av1_decode(Av1Decoder& decoder, const protocol::EncodedPacket& packet) {
  Dav1dContext* context = decoder.context_.get();
  Dav1dData data{};
  uint8_t* buffer = dav1d_data_create(&data, packet.data.size());
  if (buffer == nullptr) return std::nullopt;
  // Owns the buffer from here on, so that every return below releases whatever send_all left
  // unconsumed.
  const std::unique_ptr<Dav1dData, DataReleaser> data_owner(&data);
  if (!packet.data.empty()) std::memcpy(buffer, packet.data.data(), packet.data.size());
  data.m.timestamp = static_cast<int64_t>(packet.pts_ms);
  if (!send_all(context, data)) return std::nullopt;

  // Shared, so that a 4:2:0 frame can keep the picture's planes instead of a copy of them.
  const std::shared_ptr<Dav1dPicture> held(new Dav1dPicture{}, [](Dav1dPicture* picture) {
    // Runs even when no picture arrived; the struct then still holds no reference and there is
    // nothing to release.
    dav1d_picture_unref(picture);
    delete picture;
  });
  if (dav1d_get_picture(context, held.get()) != 0) return std::nullopt;  // needs more input
  const Dav1dPicture& picture = *held;
  if (picture.p.w <= 0 || picture.p.h <= 0) return std::nullopt;
  // Deeper samples take two bytes each, which the 8-bit plane handling below would misread.
  if (picture.p.bpc != 8) {
    TAVREN_LOG_WARN(log::kAv1Target, "av1: bit depth not handled, only 8-bit is supported",
                    {{"bit_depth", picture.p.bpc}});
    return std::nullopt;
  }
  if (picture.data[0] == nullptr) return std::nullopt;
  const auto width = static_cast<uint32_t>(picture.p.w);
  const auto height = static_cast<uint32_t>(picture.p.h);
  if (picture.p.layout == DAV1D_PIXEL_LAYOUT_I420) {
    if (picture.data[1] == nullptr || picture.data[2] == nullptr) return std::nullopt;
    const size_t chroma_rows = (size_t{height} + 1) / 2;
    PlanarPicture planes{
        {plane(picture, 0, height), plane(picture, 1, chroma_rows), plane(picture, 2, chroma_rows)},
        held};
    // The byte vector stays empty for I420; the pixels are reached through the planes, each with
    // its own stride.
    return CpuFrame{{}, packet.pts_ms, width, height, PixelFormat::I420, std::move(planes)};
  }
  // Other layouts are rare enough to pay for the tight copy.
  auto nv12 = to_nv12(picture);
  if (!nv12) return std::nullopt;
  return CpuFrame{std::move(*nv12), packet.pts_ms, width, height, PixelFormat::Nv12};
}

}  // namespace tavren::media
