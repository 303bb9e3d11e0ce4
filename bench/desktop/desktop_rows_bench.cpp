// The desktops list with 1,000 portal desktops and 1,000 saved connections. Building its
// rows (order, fold, filter on one typed letter) beside a plain stable sort of the same
// 2,000 names lower-cased through ICU; and the list page's frame with those rows, steady and
// while a filter is typed, beside the empty window's, each window in a headless ImGui
// context of its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "desktop/tests/headless_ui.hpp"
#include "desktop/window/desktops/list_rows.hpp"
#include "desktop/window/launcher_app.hpp"
#include "platform/unicode_case.hpp"

namespace {

using namespace tavren::desktop;
using tavren::client_settings::Connection;

constexpr int kEach = 1000;
constexpr const char* kPortal = "https://portal.example";

// Names with some letters beyond ASCII, as a team's list would have.
std::string name_of(int i) {
  static const char* const kWords[] = {"Design", "Studio", "Σίσυφος", "Render", "Köln", "Build"};
  return fmt::format("{} {} {}", kWords[i % 6], i * 7919 % 1000, kWords[(i / 6) % 6]);
}

std::vector<tavren::desktop::portal::Desktop> portal_desktops() {
  std::vector<tavren::desktop::portal::Desktop> desktops(kEach);
  for (int i = 0; i < kEach; ++i) {
    desktops[i].host = fmt::format("host-{}", i);
    desktops[i].display_name = name_of(i);
    desktops[i].online = i % 5 != 0;
  }
  return desktops;
}

// Half of them name a portal desktop, the rest reach a broker.
std::map<std::string, Connection> saved_connections() {
  std::map<std::string, Connection> saved;
  for (int i = 0; i < kEach; ++i) {
    Connection entry;
    entry.id = fmt::format("c-{:04}", i);
    entry.name = name_of(i + kEach);
    entry.desktop = fmt::format("host-{}", i * 2);
    if (i % 2 == 0) {
      entry.portal = kPortal;
    } else {
      entry.broker = "broker.internal:4433";
    }
    entry.last_used_unix_ms = static_cast<std::uint64_t>(i % 37) * 1000;
    saved[entry.id] = entry;
  }
  return saved;
}

void BM_BuildListRows(benchmark::State& state) {
  const auto desktops = portal_desktops();
  const auto saved = saved_connections();
  const SignedInScope scope{kPortal, "acme"};
  for (auto _ : state) {
    const auto ordered = saved_in_list_order(saved, "");
    auto rows = merge_and_filter_desktops(&desktops, scope, ordered, "s");
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_BuildListRows)->Unit(benchmark::kMicrosecond);

// The reference: the same 2,000 names lower-cased through ICU and stably sorted.
void BM_StableSortOfLowerCasedNames(benchmark::State& state) {
  std::vector<std::string> names;
  for (int i = 0; i < 2 * kEach; ++i)
    names.push_back(name_of(i));
  for (auto _ : state) {
    std::vector<std::string> lowered;
    lowered.reserve(names.size());
    for (const std::string& name : names)
      lowered.push_back(tavren::platform::unicode_lower(name));
    std::stable_sort(lowered.begin(), lowered.end());
    benchmark::DoNotOptimize(lowered);
  }
}
BENCHMARK(BM_StableSortOfLowerCasedNames)->Unit(benchmark::kMicrosecond);

// One window for the frame benchmarks, signed in with a fresh list, so nothing is fetched.
// Each has an ImGui context of its own, made current for its frames.
struct ListWindow {
  ListWindow() {
    const auto folder = std::filesystem::temp_directory_path() / "tavren-desktops-bench";
    std::filesystem::create_directories(folder);
    ::setenv("APPDATA", folder.c_str(), 1);
    ::setenv("LOCALAPPDATA", folder.c_str(), 1);
    ui.make_current();
    app = create_launcher_app(creation, InstanceServer::unshared(), std::nullopt,
                              system_launcher_services(), signin::create_account());
    tavren::client_settings::TrustedRoot root;
    root.source = std::string(kPortal) + "/ca.pem";
    app->trust.trust_list_cache = tavren::desktop::trust::WindowTrustList{{root}, std::nullopt};
    frame();
  }
  void fill() {
    tavren::desktop::portal::SignedIn identity;
    identity.portal = kPortal;
    identity.tenant = "acme";
    app->account.signed_in = identity;
    app->account.desktops = portal_desktops();
    ++app->account.desktops_generation;
    app->account.last_list_request = std::chrono::steady_clock::now();
    tavren::client_settings::Settings settings;
    settings.connections = saved_connections();
    app->settings = std::move(settings);
  }
  void empty() {
    app->account.signed_in.reset();
    app->account.desktops.reset();
    ++app->account.desktops_generation;
    app->settings = tavren::client_settings::Settings{};
  }
  void frame() {
    ui.make_current();
    ui.begin_frame();
    update_launcher_frame(*app, control);
    ui.end_frame();
  }
  // Microseconds.
  double timed_frame() {
    const auto start = std::chrono::steady_clock::now();
    frame();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
  }

  tavren::testing::HeadlessUi ui;
  tavren::testing::HeadlessCreation creation;
  tavren::testing::RecordingControl control;
  std::unique_ptr<LauncherApp> app;
};

ListWindow& list_window() {
  static ListWindow shared;
  return shared;
}

// The empty window beside the full one, in a context of its own: a page benchmark draws one
// of its frames before each of its own, so that the ratio sees the same load.
ListWindow& empty_window() {
  static ListWindow shared;
  return shared;
}

void BM_ListPageEmpty(benchmark::State& state) {
  ListWindow& w = empty_window();
  for (auto _ : state)
    w.frame();
}
BENCHMARK(BM_ListPageEmpty)->Unit(benchmark::kMicrosecond);

// Runs `change` before each frame of the full page; reports the page's frame time, the empty
// window's drawn beside it, and their ratio.
template <typename Change>
void time_list_page(benchmark::State& state, Change&& change) {
  ListWindow& empty = empty_window();
  ListWindow& full = list_window();
  full.fill();
  full.frame();
  double ours = 0;
  double theirs = 0;
  for (auto _ : state) {
    theirs += empty.timed_frame();
    change(*full.app);
    const double page = full.timed_frame();
    ours += page;
    state.SetIterationTime(page / 1e6);
  }
  full.empty();
  full.frame();
  const auto frames = static_cast<double>(state.iterations());
  state.counters["empty_us"] = theirs / frames;
  state.counters["x_empty"] = theirs > 0 ? ours / theirs : 0;
}

// Nothing changes from one frame to the next.
void BM_ListPageWith1000DesktopsAnd1000Saved(benchmark::State& state) {
  time_list_page(state, [](LauncherApp&) {});
}
BENCHMARK(BM_ListPageWith1000DesktopsAnd1000Saved)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Each frame the filter differs from the last one's, as while typing.
void BM_ListPageFilterKeystroke(benchmark::State& state) {
  bool longer = false;
  time_list_page(state, [&](LauncherApp& app) {
    longer = !longer;
    app.desktops.filter_text = longer ? "st" : "s";
  });
  list_window().app->desktops.filter_text.clear();
}
BENCHMARK(BM_ListPageFilterKeystroke)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
