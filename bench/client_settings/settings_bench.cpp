// Reading a settings file with 100 destinations: our strict reader into the model, and
// nlohmann's parser into the same model.
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "client_settings/settings_json.hpp"

namespace {

using tavren::client_settings::Destination;
using tavren::client_settings::Settings;

// Parses one generated JSON text in two ways and reports bytes per second for each. Both
// benchmarks call this function before their loop, so they read the same content and writing it is
// not timed. The first hands the text to parse_client_settings_json; the second builds a JSON
// tree, then copies its fields into a fresh Settings, using take for the optional ones.
std::string settings_file() {
  Settings s;
  s.max_fps = 60;
  for (int i = 0; i < 100; ++i) {
    Destination d;
    d.max_fps = 30;
    d.ten_bit = true;
    d.last_used_unix_ms = 1765000000000 + i;
    s.destinations[fmt::format("desktop-{:03}", i)] = d;
  }
  return *tavren::client_settings::format_client_settings(s);
}

void BM_ReadSettings_Ours(benchmark::State& state) {
  const auto text = settings_file();
  for (auto _ : state) {
    auto s = tavren::client_settings::parse_client_settings_json(text);
    benchmark::DoNotOptimize(s.ok());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadSettings_Ours);

// A missing key or a null leaves `out` as it was; a value of an incompatible type makes get throw.
template <typename T>
void take(const nlohmann::json& object, const char* name, std::optional<T>& out) {
  auto it = object.find(name);
  if (it != object.end() && !it->is_null()) out = it->get<T>();
}

void BM_ReadSettings_Nlohmann(benchmark::State& state) {
  const auto text = settings_file();
  for (auto _ : state) {
    auto doc = nlohmann::json::parse(text);
    Settings s;
    take(doc, "max_fps", s.max_fps);
    for (const auto& [key, value] : doc.at("destinations").items()) {
      Destination d;
      take(value, "max_fps", d.max_fps);
      take(value, "ten_bit", d.ten_bit);
      // Unlike the optional fields, this one must be present, as at() throws otherwise. Values
      // near 1765000000000 need 64 bits.
      d.last_used_unix_ms = value.at("last_used_unix_ms").get<std::uint64_t>();
      s.destinations[key] = d;
    }
    benchmark::DoNotOptimize(s.destinations.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadSettings_Nlohmann);

}  // namespace
