/*
 * Decodes a monitor's packets and writes chosen pictures as PNG files. decode_for_capture gets a
 * picture from decode_packet and counts it in the monitor's state; the count decides whether it
 * goes to a burst file, the capture path, both or neither. Pictures left on the GPU are neither
 * counted nor written. Outcomes that concern the run go to the shared CaptureResults, which wakes
 * it, and lines go to the state's printer.
 */
#include "media/decode/capture_sink.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "media/decode/capture_paths.hpp"
#include "media/decode/png_writer.hpp"
#include "platform/native_path.hpp"

namespace tavren::media {

namespace {

void refuse_gpu_picture(CaptureSinkState& sink) {
  // The claim is shared by the monitors of a run, so one line is printed however many GPU pictures
  // come. It precedes the notify, so the woken run finds zero_copy_warned() true.
  if (!sink.results->claim_zero_copy_warning()) return;
  sink.print("cannot capture a frame on the zero-copy path; re-run without TAVREN_ZEROCOPY");
  sink.results->notification().notify();
}

void write_burst_picture(CaptureSinkState& sink, const CpuFrame& frame) {
  const std::filesystem::path path = burst_path(sink.path, sink.count);
  const Status written = write_frame_png(path, frame);
  if (!written.ok()) {
    // A failed burst file is only printed: unlike a failed capture picture, it does not reach
    // CaptureResults.
    sink.print(fmt::format("burst: monitor {} frame #{} failed: {}", sink.monitor_id, sink.count,
                           written.error().full()));
    return;
  }
  sink.print(fmt::format("burst: monitor {} frame #{} ({}x{}) -> {}", sink.monitor_id, sink.count,
                         frame.width, frame.height, platform::path_text(path)));
}

void write_capture_picture(CaptureSinkState& sink, const CpuFrame& frame) {
  const Status written = write_frame_png(sink.path, frame);
  if (!written.ok()) {
    std::string line = "png save failed: " + written.error().full();
    // Printed before the move below gives the line away.
    sink.print(line);
    sink.results->record_save_failure(std::move(line));
    return;
  }
  sink.results->record_saved(sink.monitor_id, sink.path);
  sink.print(fmt::format("captured monitor {} frame #{} ({}x{}, {} bytes) -> {}", sink.monitor_id,
                         sink.count, frame.width, frame.height, picture_bytes(frame),
                         platform::path_text(sink.path)));
}

}  // namespace

CaptureLinePrinter stdout_printer() {
  return [](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    // Flushed per line, so that a reader at the end of a pipe need not wait for a full buffer.
    std::fflush(stdout);
  };
}

CaptureSinkState new_capture_monitor(const std::filesystem::path& capture_path, uint16_t monitor_id,
                                     uint64_t burst, std::shared_ptr<CaptureResults> results) {
  CaptureSinkState sink;
  sink.path = capture_path_for_monitor(capture_path, monitor_id);
  sink.burst = burst;
  sink.monitor_id = monitor_id;
  sink.results = std::move(results);
  return sink;
}

MaybeFrame decode_for_capture(MonitorDecoders& decoders, CaptureSinkState& sink,
                              const protocol::EncodedPacket& packet) {
  MaybeFrame frame = decode_packet(decoders, packet);
  if (!frame) return frame;
  const CpuFrame* picture = std::get_if<CpuFrame>(&*frame);
  if (picture == nullptr) {
    refuse_gpu_picture(sink);
    return frame;
  }
  ++sink.count;
  // With burst 3 and save_at 1, picture 1 goes to both shot.f01.png and shot.png, pictures 2 and 3
  // to burst files alone, and picture 4 to none.
  if (sink.burst != 0 && sink.count <= sink.burst) write_burst_picture(sink, *picture);
  if (sink.count == sink.save_at) write_capture_picture(sink, *picture);
  return frame;
}

}  // namespace tavren::media
