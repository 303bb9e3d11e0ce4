// Runs <count> rounds of settings updates as one program would, for the tests of
// launchers and viewers changing one file at once; exits non-zero at the first failure.
//   launcher <p> <count>: each round saves connection L<p>-<k>, uses it, gives it a host,
//     saves and forgets a scratch connection, and gives destinations L<p>-<k>-codec and
//     L<p>-<k>-screens a codec and a screen count; process 0 also saves a frame rate of 48
//     on the settings page once.
//   viewer <p> <count>: each round remembers 10-bit colour for destination V<p>-<k> and a
//     use of V<p>-<k>-used; process 0 also saves 10-bit colour installation-wide once.
// Destination k of process p is always used at round_time(p, k).
#include <cstdint>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "client_settings/choices.hpp"
#include "client_settings/launcher_updates.hpp"

namespace cs = tavren::client_settings;

namespace {

std::uint64_t round_time(int p, int k) {
  return 1'000'000 + static_cast<std::uint64_t>(k) * 10 + static_cast<std::uint64_t>(p);
}

tavren::Status launcher_round(int p, int k) {
  const std::string id = fmt::format("L{}-{}", p, k);
  const std::uint64_t t = round_time(p, k);
  cs::Connection saved{id, "desk " + id, "", "", "desk", "https://portal.test", {}, 0};
  TAVREN_RETURN_IF_ERROR(cs::save_connection(saved));
  TAVREN_RETURN_IF_ERROR(cs::save_entry_last_used(id, t));
  TAVREN_RETURN_IF_ERROR(cs::record_learned_host({{id, "host-" + id}}));
  cs::Connection scratch{id + "-scratch", "scratch", "", "", "", {}, {}, 0};
  TAVREN_RETURN_IF_ERROR(cs::save_connection(scratch));
  TAVREN_RETURN_IF_ERROR(cs::save_entries_last_used({id, scratch.id}, t));
  TAVREN_RETURN_IF_ERROR(cs::forget_connection(scratch.id));
  TAVREN_RETURN_IF_ERROR(cs::save_destination_codec(id + "-codec", "av1", t));
  TAVREN_RETURN_IF_ERROR(cs::save_destination_screens(id + "-screens", 2, t));
  if (p == 0 && k == 0) {
    cs::SessionDefaultsPatch page{};
    page.frame_rate = {48, 60};
    TAVREN_RETURN_IF_ERROR(cs::save_session_defaults(page));
  }
  return tavren::success();
}

tavren::Status viewer_round(int p, int k) {
  const std::string key = fmt::format("V{}-{}", p, k);
  const std::uint64_t t = round_time(p, k);
  TAVREN_RETURN_IF_ERROR(cs::save_destination_ten_bit(key, true, t));
  TAVREN_RETURN_IF_ERROR(cs::save_destination_use(key + "-used", t));
  if (p == 0 && k == 0) TAVREN_RETURN_IF_ERROR(cs::save_destination_ten_bit(std::nullopt, true, t));
  return tavren::success();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string role = argv[1];
  const int p = std::stoi(argv[2]);
  const int count = std::stoi(argv[3]);
  for (int k = 0; k < count; ++k) {
    const tavren::Status status = role == "launcher" ? launcher_round(p, k) : viewer_round(p, k);
    if (!status.ok()) {
      std::fprintf(stderr, "%s\n", status.error().full().c_str());
      return 1;
    }
  }
  return 0;
}
