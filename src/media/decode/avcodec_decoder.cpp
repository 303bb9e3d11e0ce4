/*
 * Turns H.264 and HEVC access units into CPU pictures through libavcodec, one packet at a time on
 * the caller's thread. Opening builds a configured codec context and hands it to a decoder object,
 * which then owns the context, one reusable packet and two reusable frames. Each decode call runs
 * in a fixed order: inspect the parameter sets, copy the bytes into the packet and send it, then
 * take out pictures until libavcodec has none left. The last picture is compared with the
 * negotiated output, converted or referenced, and timed for a periodic cost log. Size, bit depth
 * and refusal carry over from packet to packet, so one decoder serves one stream and its calls
 * must not overlap.
 */
#include "media/decode/avcodec_decoder.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include <fmt/format.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <new>

#include "env/log.hpp"
#include "media/decode/annexb.hpp"
#include "media/decode/pixel_format.hpp"
#include "media/decode/planar_readback.hpp"

namespace tavren::media {

namespace {

using protocol::VideoCodec;
using Clock = std::chrono::steady_clock;

// libavcodec's free functions take the address of the pointer and null it. Here that is the
// deleter's own parameter, so the smart pointer's copy is unaffected.
struct ContextDeleter {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using ContextPtr = std::unique_ptr<AVCodecContext, ContextDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// libavcodec out of memory is memory out as anywhere else: std::bad_alloc, which the
// session turns into its error.
void throw_if_out_of_memory(int code) {
  // Other codes, including success, pass through, so callers still test the code themselves after
  // this call.
  if (code == AVERROR(ENOMEM)) throw std::bad_alloc();
}

// The number is kept beside the text so that a code libavutil has no specific message for can
// still be identified.
std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return fmt::format("{} ({})", text, code);
}

std::string_view format_name(PixelFormat format) {
  switch (format) {
    case PixelFormat::Bgra8:
      return "Bgra8";
    case PixelFormat::Nv12:
      return "Nv12";
    case PixelFormat::P010:
      return "P010";
    case PixelFormat::I420:
      return "I420";
  }
  // Reached when the value matches no enumerator, which a cast could produce; the cases above
  // cover each one named here.
  return "unknown";
}

// libavcodec's own messages (a corrupt slice, a missing reference) go to our log at debug,
// not to stderr.
void forward_av_log(void* object, int level, const char* format, va_list args) {
  // libavutil's levels grow with verbosity, so a greater value is a less severe message. Testing
  // our own level first avoids formatting text that would be dropped.
  if (level > AV_LOG_WARNING || !log::may_emit(log::Level::Debug)) return;
  char line[512];
  // Set anew for each call, so each message is formatted as the start of a line and carries its
  // component prefix.
  int print_prefix = 1;
  va_list copy;
  // Formatting consumes a va_list, so it works on a copy and the caller's list stays usable.
  va_copy(copy, args);
  av_log_format_line2(object, level, format, copy, line, sizeof line, &print_prefix);
  va_end(copy);
  std::string text(line);
  // libavcodec ends its messages with a newline, which would leave blank lines in our log.
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  log::debug(log::kH264Target, "libavcodec: " + text);
}

void route_av_log_once() {
  static std::once_flag once;
  // The callback is global to the process, not part of a context, so it is installed once however
  // many decoders are opened, even from several threads.
  std::call_once(once, [] { av_log_set_callback(forward_av_log); });
}

// The caller must pass a nonzero frame count. For example, 12345 us over 5 frames is 2469 us each,
// printed as "2.5".
std::string elapsed_ms_per_frame(uint64_t total_us, uint64_t frames) {
  return fmt::format("{:.1f}",
                     static_cast<double>(total_us) / static_cast<double>(frames) / 1000.0);
}

// Truncates to whole microseconds, so 1999 ns counts as 1.
uint64_t whole_us(Clock::duration elapsed) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

// One picture's planes as libavcodec left them, `rows` of each.
PlaneView plane_of(const AVFrame& frame, int index, size_t rows) {
  // The stride is libavcodec's line size, which can exceed the visible width because of padding.
  // The view's length covers the padding too: a stride of 1920 and 540 rows give 1036800 bytes.
  const auto stride = static_cast<size_t>(frame.linesize[index]);
  return PlaneView{frame.data[index], stride * rows, stride};
}

// The picture's planes as they are: the frame keeps a reference to the decoder's buffers
// instead of a copy.
CpuFrame planes_of(const AVFrame& frame, size_t rows, uint32_t width, uint32_t height,
                   uint64_t pts_ms) {
  // The clone holds its own references to the buffers, so the planes outlive the unref that
  // drain() does on the source frame. A shared_ptr runs its deleter even for a null pointer, which
  // av_frame_free accepts.
  std::shared_ptr<const AVFrame> owner(av_frame_clone(&frame), FrameDeleter());
  if (!owner) throw std::bad_alloc();
  // Rounds up, because an odd last luma row still has a chroma row: 1081 rows give 541.
  const size_t chroma_rows = (rows + 1) / 2;
  // Braced initializers are evaluated left to right, so the three views are read from the owner
  // before it is moved into the picture.
  PlanarPicture picture{{plane_of(*owner, 0, rows), plane_of(*owner, 1, chroma_rows),
                         plane_of(*owner, 2, chroma_rows)},
                        std::move(owner)};
  return CpuFrame{{}, pts_ms, width, height, PixelFormat::I420, std::move(picture)};
}

// Keeps the state of one stream. decode() is the entry point; send() and drain() form a pair
// around the codec context, and negotiate() must have accepted a frame before pack() reads the
// picture size and format.
class AvcodecContextDecoder final : public AvcodecDecoder {
 public:
  // The clock must be callable, since it is called here to start the cost window. That works
  // because clock_ is declared before cost_window_start_, and members are initialized in
  // declaration order.
  AvcodecContextDecoder(VideoCodec codec, bool zero_copy, DecoderClock clock, ContextPtr context,
                        PacketPtr packet, FramePtr frame)
      : codec_(codec),
        clock_(std::move(clock)),
        context_(std::move(context)),
        packet_(std::move(packet)),
        frame_(std::move(frame)),
        received_(av_frame_alloc()),
        zero_copy_(zero_copy),
        cost_window_start_(clock_()) {}

  // The constructor allocates received_ itself and cannot return an error, so the opener must
  // check this before handing the decoder out.
  bool valid() const { return received_ != nullptr; }
  bool hardware() const override { return false; }
  std::optional<std::string> vendor() const override { return std::nullopt; }
  MaybeFrame decode(const protocol::EncodedPacket& packet) override;

 private:
  bool refuse_unsupported_profile(std::span<const uint8_t> data);
  void track_bit_depth(std::span<const uint8_t> data);
  bool send(std::span<const uint8_t> data, uint64_t pts_ms);
  Result<std::optional<CpuFrame>> drain(uint64_t pts_ms);
  Result<PixelFormat> output_format(const AVFrame& frame) const;
  Status negotiate(const AVFrame& frame);
  CpuFrame pack(const AVFrame& frame, uint64_t pts_ms) const;
  void record_decode_cost();
  std::string codec_name() const { return std::string(protocol::name(codec_)); }

  VideoCodec codec_;
  DecoderClock clock_;
  ContextPtr context_;
  PacketPtr packet_;
  FramePtr frame_;      // the picture handed out
  FramePtr received_;   // a later picture of the same access unit
  uint32_t width_ = 0;  // of the latest packet with a usable size
  uint32_t height_ = 0;
  uint32_t coded_width_ = 0;  // of the negotiated output, aligned as the decoder allocates
  uint32_t coded_height_ = 0;
  uint32_t picture_width_ = 0;  // of the negotiated output, cropped
  uint32_t picture_height_ = 0;
  // The libavutil format of the last accepted frame, kept beside format_ because several libavutil
  // formats map to one PixelFormat.
  int negotiated_av_format_ = AV_PIX_FMT_NONE;
  // The announced format, also passed on for semi-planar frames. 8-bit planar pictures are
  // announced as Nv12 but leave pack() as I420.
  PixelFormat format_ = PixelFormat::Nv12;
  bool ten_bit_ = false;
  // False until a frame is negotiated, and again after a bit depth change, which forces a new
  // announcement.
  bool input_configured_ = false;
  bool sps_seen_ = false;
  // Never cleared: once the profile is refused, each later packet is dropped at the top of
  // decode().
  bool unsupported_ = false;
  bool zero_copy_ = true;
  bool zero_copy_failed_ = false;
  bool dxgi_backed_ = false;
  uint64_t readback_us_ = 0;
  uint64_t convert_us_ = 0;
  uint64_t gpu_copy_us_ = 0;
  uint64_t frames_ = 0;
  Clock::time_point cost_window_start_;
};

// Returns true when the stream must be refused. The first SPS found settles the question for the
// decoder's lifetime, since sps_seen_ stops further scans.
bool AvcodecContextDecoder::refuse_unsupported_profile(std::span<const uint8_t> data) {
  const auto sps = find_h264_sps(data);
  if (!sps) return false;  // scanned again with the next packet
  sps_seen_ = true;
  const std::string name(h264_profile_name(sps->profile_idc));
  // level_idc holds ten times the level, so 41 is logged as level 4.1.
  log::info(log::kH264Target,
            fmt::format("h264: stream is {} (profile_idc={}, level {}.{})", name, sps->profile_idc,
                        sps->level_idc / 10, sps->level_idc % 10));
  const uint8_t profile = sps->profile_idc;
  // These are Baseline, Main, Extended and High. Any other value, such as 110 for High 10, is
  // refused.
  if (profile == 66 || profile == 77 || profile == 88 || profile == 100) return false;
  log::error(log::kH264Target,
             fmt::format("h264: profile_idc={} ({}) cannot be decoded by Media Foundation — it "
                         "supports Baseline/Main/High, 4:2:0 chroma only. Hardware decoders "
                         "(NVDEC, AMD VCN, Intel QuickSync) are 4:2:0 for H.264 as well. "
                         "Re-encode the stream as High 4:2:0 on the host.",
                         profile, name));
  unsupported_ = true;
  return true;
}

// Acts on packets that carry an SPS; others say nothing about depth and leave the state alone.
// ten_bit_ starts false, so the first SPS of a Main 10 stream already counts as a change.
void AvcodecContextDecoder::track_bit_depth(std::span<const uint8_t> data) {
  const auto units = split_annexb(data);
  if (!hevc_parameter_sets(units).sps) return;
  const bool ten = hevc_is_main10(units);
  if (ten == ten_bit_) return;
  log::info(log::kH264Target, "decoder: stream bit depth changed, renegotiating output",
            {{"from_ten_bit", ten_bit_}, {"to_ten_bit", ten}});
  ten_bit_ = ten;
  input_configured_ = false;
}

bool AvcodecContextDecoder::send(std::span<const uint8_t> data, uint64_t pts_ms) {
  // An empty packet would put libavcodec into draining for good, so none is sent.
  if (data.empty() || data.size() > static_cast<size_t>(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE)
    return false;
  // The packet object is reused, and av_new_packet overwrites its fields without releasing what
  // they held.
  av_packet_unref(packet_.get());
  // Allocates the payload plus the zeroed padding that libavcodec's bitstream readers may run
  // into, which is why the size limit above subtracts the padding.
  if (const int made = av_new_packet(packet_.get(), static_cast<int>(data.size())); made < 0) {
    throw_if_out_of_memory(made);
    return false;
  }
  std::memcpy(packet_->data, data.data(), data.size());
  packet_->pts = static_cast<int64_t>(pts_ms);
  // drain() empties the decoder until it asks for more input, so a send is not turned away for
  // pictures still waiting. The packet is reference-counted, so releasing ours afterwards does not
  // take data the decoder still needs.
  const int sent = avcodec_send_packet(context_.get(), packet_.get());
  av_packet_unref(packet_.get());
  // Comes after the unref, so the packet is already empty if this throws.
  throw_if_out_of_memory(sent);
  if (sent < 0) {
    log::warn(log::kH264Target, "ProcessInput failed: " + av_error_text(sent),
              {{"codec", codec_name()}});
    return false;
  }
  return true;
}

// Decided by the frame's own format; ten_bit_ merely words the error.
Result<PixelFormat> AvcodecContextDecoder::output_format(const AVFrame& frame) const {
  switch (frame.format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_NV12:
      return PixelFormat::Nv12;
    case AV_PIX_FMT_YUV420P10LE:
    case AV_PIX_FMT_P010LE:
      return PixelFormat::P010;
    default:
      break;
  }
  // Returns null for a format number libavutil does not know, hence the fallback text below.
  const char* offered = av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame.format));
  return Error(fmt::format("no usable output type offered (wanted {}), for a {} stream",
                           ten_bit_ ? "P010 or NV12" : "NV12", codec_name()))
      .context(fmt::format("the decoder gives {}", offered ? offered : "an unknown format"));
}

// The stream's first picture, and every change of its format or size, announce the output
// as the platform decoder did: with the coded size, aligned as the decoder allocates it.
Status AvcodecContextDecoder::negotiate(const AVFrame& frame) {
  // The size compared is the cropped one, so a change in coded size alone does not announce the
  // output again.
  const bool same = input_configured_ && frame.format == negotiated_av_format_ &&
                    static_cast<uint32_t>(frame.width) == picture_width_ &&
                    static_cast<uint32_t>(frame.height) == picture_height_;
  if (same) return Status();
  // Done before any field is assigned, so a refused format leaves the previous negotiation as it
  // was.
  TAVREN_ASSIGN_OR_RETURN(const PixelFormat format, output_format(frame));
  picture_width_ = static_cast<uint32_t>(frame.width);
  picture_height_ = static_cast<uint32_t>(frame.height);
  // The inner max keeps a negative value from becoming a huge unsigned one; the outer keeps the
  // coded size from falling below the picture. A 1080-row H.264 picture coded in 16-row
  // macroblocks gives 1088 here.
  coded_width_ =
      std::max(picture_width_, static_cast<uint32_t>(std::max(context_->coded_width, 0)));
  coded_height_ =
      std::max(picture_height_, static_cast<uint32_t>(std::max(context_->coded_height, 0)));
  negotiated_av_format_ = frame.format;
  format_ = format;
  input_configured_ = true;
  log::info(log::kH264Target, "decoder: output type negotiated",
            {{"codec", codec_name()},
             {"format", format_name(format_)},
             {"width", coded_width_},
             {"height", coded_height_}});
  return Status();
}

CpuFrame AvcodecContextDecoder::pack(const AVFrame& frame, uint64_t pts_ms) const {
  // The packet's size when it fits in the picture (the host's monitor, without the
  // decoder's alignment rows); the picture's otherwise.
  const bool packet_fits =
      width_ >= 2 && width_ <= picture_width_ && height_ >= 2 && height_ <= picture_height_;
  // With a packet of 1920x1080 and a picture of 1920x1088, the result is 1080 rows high. The
  // planes are still described with all the picture's rows.
  const uint32_t width = packet_fits ? width_ : picture_width_;
  const uint32_t height = packet_fits ? height_ : picture_height_;
  const size_t rows = picture_height_;
  const size_t chroma_rows = (rows + 1) / 2;
  switch (frame.format) {
    case AV_PIX_FMT_NV12:
    case AV_PIX_FMT_P010LE: {
      const auto pitch = static_cast<size_t>(frame.linesize[0]);
      // Semi-planar output sits in two planes; join them as one readback source.
      std::vector<uint8_t> source(pitch * (rows + chroma_rows));
      std::memcpy(source.data(), frame.data[0], pitch * rows);
      // Chroma goes row by row because its line size may differ from luma's; the smaller of the
      // two bounds each copy. With 1080 luma rows, chroma fills rows 1080 to 1619 of the joined
      // buffer.
      for (size_t y = 0; y < chroma_rows; ++y) {
        std::memcpy(source.data() + (rows + y) * pitch,
                    frame.data[1] + y * static_cast<size_t>(frame.linesize[1]),
                    std::min(pitch, static_cast<size_t>(frame.linesize[1])));
      }
      return pack_planar_readback(source, picture_width_, picture_height_, width, height, pitch,
                                  pts_ms, format_);
    }
    case AV_PIX_FMT_YUV420P10LE:
      return pack_yuv420p10_p010(plane_of(frame, 0, rows), plane_of(frame, 1, chroma_rows),
                                 plane_of(frame, 2, chroma_rows), width, height, pts_ms);
    default:
      return planes_of(frame, rows, width, height, pts_ms);
  }
}

// An empty optional means the decoder wants more input, which is not an error. The result is
// stamped with the given pts, not the one stored in the frame.
Result<std::optional<CpuFrame>> AvcodecContextDecoder::drain(uint64_t pts_ms) {
  bool have = false;
  // At most one picture leaves per access unit: should one hold more, the newest wins.
  for (;;) {
    // avcodec_receive_frame clears its target before anything else, so receiving straight into
    // frame_ would lose the picture on the final call that reports no more.
    const int received = avcodec_receive_frame(context_.get(), received_.get());
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
    throw_if_out_of_memory(received);
    if (received < 0) {
      // Discards the decoder's buffered state so that later packets can be accepted after the
      // failure. A picture already received in this call is not returned.
      avcodec_flush_buffers(context_.get());
      return Error("ProcessOutput failed: " + av_error_text(received));
    }
    // av_frame_move_ref overwrites its destination without releasing it, so an older picture would
    // leak without this unref.
    av_frame_unref(frame_.get());
    av_frame_move_ref(frame_.get(), received_.get());
    have = true;
  }
  if (!have) return std::optional<CpuFrame>();
  const AVFrame& frame = *frame_;
  if (frame.width < 1 || frame.height < 1) return Error("no output sample");
  TAVREN_RETURN_IF_ERROR(negotiate(frame));
  dxgi_backed_ = false;  // libavcodec decodes into system memory
  // Times pack() alone; the time libavcodec spends decoding is not part of convert_us_.
  const Clock::time_point start = clock_();
  CpuFrame packed = pack(frame, pts_ms);
  convert_us_ += whole_us(clock_() - start);
  // Gives up this frame's references. An I420 result keeps its planes through the clone made in
  // planes_of().
  av_frame_unref(frame_.get());
  frames_ += 1;
  record_decode_cost();
  return std::optional<CpuFrame>(std::move(packed));
}

// Runs when a picture leaves, so a window lasts at least five seconds and longer if the stream
// pauses. The zero test also guards the per-frame divisions below.
void AvcodecContextDecoder::record_decode_cost() {
  const Clock::time_point now = clock_();
  if (frames_ == 0 || now - cost_window_start_ < std::chrono::seconds(5)) return;
  log::info(log::kH264Target,
            "decode cost split: readback is GPU->CPU, gpu_copy is the GPU-local copy the "
            "zero-copy path pays instead",
            {{"readback_ms", elapsed_ms_per_frame(readback_us_, frames_)},
             {"convert_ms", elapsed_ms_per_frame(convert_us_, frames_)},
             {"gpu_copy_ms", elapsed_ms_per_frame(gpu_copy_us_, frames_)},
             // No GPU device here, so no picture ever stays on the GPU.
             {"zero_copy", zero_copy_ && !zero_copy_failed_ && hardware()},
             {"dxgi_backed", dxgi_backed_},
             {"frames", frames_},
             {"codec", codec_name()}});
  // Totals and frame count restart together, so the averages describe one window and not the whole
  // session.
  readback_us_ = convert_us_ = gpu_copy_us_ = frames_ = 0;
  cost_window_start_ = now;
}

MaybeFrame AvcodecContextDecoder::decode(const protocol::EncodedPacket& packet) {
  if (unsupported_) return std::nullopt;
  // A size below 2 in either direction is ignored, and the last usable one stays in force for
  // pack().
  if (packet.width >= 2 && packet.height >= 2) {
    width_ = packet.width;
    height_ = packet.height;
  }
  const std::span<const uint8_t> data = packet.data.span();
  // H.264 packets that arrive before any SPS are still sent on; a refused stream stops here,
  // before libavcodec sees the packet.
  if (codec_ == VideoCodec::H264 && !sps_seen_ && refuse_unsupported_profile(data))
    return std::nullopt;
  // Must precede drain(), so that a depth change is already marked when the picture is negotiated.
  if (codec_ == VideoCodec::Hevc) track_bit_depth(data);
  if (!send(data, packet.pts_ms)) return std::nullopt;
  auto drained = drain(packet.pts_ms);
  if (!drained.ok()) {
    log::warn(log::kH264Target, "decode failed: " + drained.error().full(),
              {{"codec", codec_name()}});
    return std::nullopt;
  }
  if (!drained.value()) return std::nullopt;
  return DecodedFrame(std::move(*drained.value()));
}

constexpr std::string_view kCpuDecodeNote =
    "h264: libavcodec decodes on the CPU, as every decoder does on this platform";

// The forced warning is given at each opening, the general note once per process.
void log_software_path(bool forced) {
  if (forced) {
    log::warn(log::kH264Target,
              "h264: VESK_H264_FORCE_SOFTWARE set — ignoring available hardware decode, forcing "
              "the CPU fallback path deliberately");
  }
  // libavcodec is this platform's decoder and decodes on the CPU by design: said once.
  static std::once_flag cpu_decode_noted;
  std::call_once(cpu_decode_noted,
                 [] { log::info(log::kH264Target, std::string(kCpuDecodeNote)); });
}

void log_zero_copy_off() {
  log::info(log::kH264Target,
            "h264: zero-copy decode disabled by TAVREN_ZEROCOPY; using the readback");
}

}  // namespace

Result<std::unique_ptr<AvcodecDecoder>> open_avcodec_decoder(VideoCodec codec,
                                                             AvcodecSettings settings,
                                                             DecoderClock clock) {
  if (codec != VideoCodec::H264 && codec != VideoCodec::Hevc) {
    return Error("no Media Foundation decoder for " + std::string(protocol::name(codec)));
  }
  // Installed before the codec is opened, so that messages from opening it reach our log as well.
  route_av_log_once();
  const bool h264 = codec == VideoCodec::H264;
  const AVCodec* decoder = avcodec_find_decoder(h264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
  if (decoder == nullptr) {
    return Error(h264 ? "H.264 decoder unavailable: libavcodec has no h264 decoder"
                      : "HEVC decoder unavailable: libavcodec has no hevc decoder");
  }
  // From here the smart pointers own all three objects, so each early return or throw below
  // releases them.
  ContextPtr context(avcodec_alloc_context3(decoder));
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  if (!context || !packet || !frame) throw std::bad_alloc();
  // One access unit in, its picture out: no frame threads, no reordering delay.
  context->thread_count = 1;
  context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  // Declares packet timestamps to be in milliseconds, the unit send() stores in pts.
  context->pkt_timebase = AVRational{1, 1000};
  // A hostile parameter set is refused before libavcodec allocates for it.
  context->max_pixels = static_cast<int64_t>(kMaxPicturePixels);
  log_software_path(settings.force_software);
  if (const int opened = avcodec_open2(context.get(), decoder, nullptr); opened < 0) {
    throw_if_out_of_memory(opened);
    return Error(std::string(protocol::name(codec)) +
                 " input type refused: " + av_error_text(opened));
  }
  // Calling an empty std::function throws, and the decoder's constructor already calls the clock.
  if (!clock) clock = platform::monotonic_now;
  if (!settings.zero_copy) log_zero_copy_off();
  auto made = std::make_unique<AvcodecContextDecoder>(codec, settings.zero_copy, std::move(clock),
                                                      std::move(context), std::move(packet),
                                                      std::move(frame));
  if (!made->valid()) throw std::bad_alloc();
  return std::unique_ptr<AvcodecDecoder>(std::move(made));
}

// The error is produced when the opener is called, so a viewer can be set up with it and fail when
// a stream needs this decoder.
AvcodecDecoderOpener no_avcodec_decoder() {
  return [](VideoCodec codec) -> Result<std::unique_ptr<AvcodecDecoder>> {
    return Error("this viewer has no " + std::string(protocol::name(codec)) + " decoder");
  };
}

// The opener holds its own settings and clock and passes copies on, so it can be called
// repeatedly, for instance after a codec change. An empty clock is replaced at each opening.
AvcodecDecoderOpener avcodec_decoder_opener(AvcodecSettings settings, DecoderClock clock) {
  return [settings, clock = std::move(clock)](VideoCodec codec) {
    return open_avcodec_decoder(codec, settings, clock);
  };
}

}  // namespace tavren::media
