#!/usr/bin/env bash
# Builds the tests of the viewer's network side with ThreadSanitizer and runs them on runtimes
# of two and four threads: code that is right on one thread can race on several. -O1 keeps every
# access the sanitizer checks and runs the instrumented code several times faster than -O0.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${TAVREN_JOBS:-$(nproc)}
build=build/tsan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVREN_SANITIZE=thread \
  -DTAVREN_WERROR=ON -DTAVREN_BENCH=OFF -DTAVREN_SUITE_PROCESSES=OFF -DCMAKE_UNITY_BUILD=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" >/dev/null
programs=(tavren_quic_tests tavren_session_tests tavren_media_tests tavren_client_tests)
cmake --build "$build" -j "$jobs" --target "${programs[@]}"

# The QUIC engine, the media session with its lanes and direct path, the capture and the
# session driver.
suites='(^|/)(LoopbackConnection|PeerEndings|Datagrams|StreamPriority|StreamRelease|ScriptedFrames|Endpoints|ProbingEndpointTest|SegmentedSends|MediaSessionTest|OpeningRefusalTest|SessionEndTest|DatagramSessionTest|DirectPathSessionTest|StreamingSessionTest|HostMessageChannel|DecodeQueue|DecodeThread|SessionLanesTest|ClipboardLaneTest|InputLaneTest|TypingLaneTest|TypeClipboardTest|ClipboardGrantTest|MoveLanesTest|AttachTest|RedialTest|PunchTaskTest|CaptureRunTest|CaptureAcceptance|CaptureRepeat|CaptureCodecs|SessionAttemptTest|SessionDriverTest|SessionRunnerTest|NetworkStarter|HostCursorState|MainThreadClipboard)\.'
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0}
for threads in 2 4; do
  echo "tsan: network-side tests on a runtime of $threads threads"
  TAVREN_TEST_RUNTIME_THREADS=$threads ctest --test-dir "$build" -R "$suites" \
    -E "_NOT_BUILT\$" --output-on-failure -j "$jobs" --timeout 300
done
