// Our strict reader against nlohmann's parser on the same documents: a control reply
// decoded into a record, and a settings file with many destinations.
#include <benchmark/benchmark.h>

#include <array>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json/fields.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"

namespace {

using tavren::Status;
using namespace tavren::json;

// Times two JSON parsers over two inputs built in memory: the constant reply below and text
// generated by settings_file. For the reply, both sides end with the values in a fresh Grant. Ours
// goes through read_grant and the constexpr tables that describe the record, while nlohmann's
// builds a document first and then copies the members out. For the settings text neither side
// fills a record. Every benchmark reports bytes processed, so throughput can be compared within a
// pair.
const std::string kGrant =
    R"({"SessionGranted":{"session":"s-7f3a","desktop":"d-office","host":"h-12",)"
    R"("expires_at_unix_ms":1765000000000,"media_token":"eyJhbGciOiJFUzI1NiJ9.payload.sig",)"
    R"("relay_endpoint":"relay.example.net:4433","host_cert_sha256":null,"p2p":true}})";

// The comma goes in front of every entry but the first, so the object is valid JSON for any count,
// zero included. For i = 7 the entry is "desktop-007" with last_used_unix_ms 1765000000007.
std::string settings_file(int destinations) {
  std::string text = "{\n  \"max_fps\": 60,\n  \"mute_unfocused\": null,\n  \"destinations\": {";
  for (int i = 0; i < destinations; ++i) {
    text += fmt::format(
        "{}\n    \"desktop-{:03}\": {{\n      \"max_fps\": 30,\n      \"ten_bit\": true,\n"
        "      \"last_used_unix_ms\": {}\n    }}",
        i ? "," : "", i, 1765000000000 + i);
  }
  text += "\n  },\n  \"connections\": {}\n}";
  return text;
}

struct Grant {
  std::string session, desktop, host, media_token, relay_endpoint;
  std::uint64_t expires_at_unix_ms = 0;
  std::optional<std::string> host_cert_sha256;
  bool p2p = true;
};

// The order here is a contract with read_grant, whose switch picks the Grant member by index into
// this array. Moving or inserting an entry means renumbering the cases there.
constexpr std::array kGrantFields{
    Field{"session"},
    Field{"desktop"},
    Field{"host"},
    Field{"expires_at_unix_ms"},
    Field{"media_token"},
    Field{"relay_endpoint"},
    Field{"host_cert_sha256", Absent::Default},
    Field{"p2p", Absent::Default},
};
constexpr RecordShape kGrantShape{"struct SessionGrant", kGrantFields};
constexpr std::array kReply{Variant{"SessionGranted", VariantKind::Record}};

Status read_grant(Reader& r, Grant& g) {
  // The outer choice has a single variant, so its index is ignored.
  TAVREN_RETURN_IF_ERROR(read_choice(r, kReply, [&](std::size_t) {
    return read_record(r, kGrantShape, [&](std::size_t i) -> Status {
      switch (i) {
        case 0:
          return read_into(r, g.session);
        case 1:
          return read_into(r, g.desktop);
        case 2:
          return read_into(r, g.host);
        case 3:
          return read_into(r, g.expires_at_unix_ms);
        case 4:
          return read_into(r, g.media_token);
        case 5:
          return read_into(r, g.relay_endpoint);
        case 6:
          return read_optional(r, g.host_cert_sha256);
        // Index 7, p2p, lands here. A ninth field without its own case would also be read into
        // p2p.
        default:
          return read_into(r, g.p2p);
      }
    });
  }));
  return tavren::success();
}

void BM_ControlMessage_Ours(benchmark::State& state) {
  for (auto _ : state) {
    // Made anew in each pass, so filling empty strings is part of the cost on both sides.
    Grant grant;
    auto status = read_document(kGrant, [&](Reader& r) { return read_grant(r, grant); });
    benchmark::DoNotOptimize(status.ok());
    benchmark::DoNotOptimize(grant.expires_at_unix_ms);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kGrant.size()));
}
BENCHMARK(BM_ControlMessage_Ours);

void BM_ControlMessage_Nlohmann(benchmark::State& state) {
  for (auto _ : state) {
    auto doc = nlohmann::json::parse(kGrant);
    const auto& g = doc.at("SessionGranted");
    Grant grant;
    grant.session = g.at("session").get<std::string>();
    grant.desktop = g.at("desktop").get<std::string>();
    grant.host = g.at("host").get<std::string>();
    grant.expires_at_unix_ms = g.at("expires_at_unix_ms").get<std::uint64_t>();
    grant.media_token = g.at("media_token").get<std::string>();
    grant.relay_endpoint = g.at("relay_endpoint").get<std::string>();
    // host_cert_sha256 is not fetched: it is null in kGrant, and get<std::string>() throws on
    // null. The member stays an empty optional.
    grant.p2p = g.at("p2p").get<bool>();
    benchmark::DoNotOptimize(grant.expires_at_unix_ms);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kGrant.size()));
}
BENCHMARK(BM_ControlMessage_Nlohmann);

// Full well-formedness check of a settings file with 100 destinations.
void BM_SettingsFile_Ours(benchmark::State& state) {
  const std::string text = settings_file(100);
  for (auto _ : state) {
    // A new reader per pass starts again at the beginning of the text, which is built once outside
    // the timed loop.
    Reader reader(text);
    auto status = reader.skip_value();
    benchmark::DoNotOptimize(status.ok());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SettingsFile_Ours);

void BM_SettingsFile_Nlohmann(benchmark::State& state) {
  const std::string text = settings_file(100);
  for (auto _ : state) {
    auto doc = nlohmann::json::parse(text);
    // The whole tree has been built by now; size() counts only the four top-level keys and serves
    // to keep the result in use.
    benchmark::DoNotOptimize(doc.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SettingsFile_Nlohmann);

}  // namespace
