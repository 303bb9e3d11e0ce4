/*
 * Turns an instance's port, token and process id into one JSON object and back, and keeps that
 * object in a file. Reading gives nothing on any failure, so a caller cannot tell a missing advert
 * from a damaged one; writing reports which step failed.
 */
#include "desktop/instance/advert.hpp"

#include <array>

#include "json/fields.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "platform/file_info.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"

namespace tavren::desktop {
namespace {

// The order here is the index that parse_advert switches on: 0 is port, 1 is token, 2 is pid. Move
// one and the switch has to move with it.
constexpr std::array<json::Field, 3> kAdvertFields{{{"port"}, {"token"}, {"pid"}}};
constexpr json::RecordShape kAdvertShape{"struct Advert", kAdvertFields};

// The most an advert file may hold; a real one is about a hundred bytes.
constexpr size_t kAdvertFileLimit = 4096;

}  // namespace

std::string encode_advert(const Advert& advert) {
  json::Writer writer;
  writer.begin_object()
      .key("port")
      .u64(advert.port)
      .key("token")
      .string(advert.token)
      .key("pid")
      .u64(advert.pid)
      .end_object();
  return writer.text();
}

std::optional<Advert> parse_advert(std::string_view text) {
  if (!platform::is_valid_utf8(text)) return std::nullopt;
  Advert advert;
  const Status read = json::read_document(text, [&](json::Reader& reader) -> Status {
    // The record reader also takes an array of the values; an advert is an object.
    if (reader.peek_byte() != '{') return reader.invalid_type("an object");
    return json::read_record(reader, kAdvertShape, [&](size_t index) -> Status {
      switch (index) {
        case 0:
          return json::read_into(reader, advert.port);
        case 1:
          return json::read_into(reader, advert.token);
        default:
          return json::read_into(reader, advert.pid);
      }
    });
  });
  // Fields read before the failure are already in `advert`, so it is dropped whole rather than
  // returned half filled.
  if (!read.ok()) return std::nullopt;
  return advert;
}

std::optional<Advert> read_advert(const std::filesystem::path& path) {
  auto text = platform::read_file(path, kAdvertFileLimit);
  if (!text.ok()) return std::nullopt;
  return parse_advert(*text);
}

Status write_advert(const InstanceFiles& files, const Advert& advert, uint32_t own_pid) {
  const auto temporary = files.advert_temporary(own_pid);
  // A failed write returns here, before the replacement, so the advert already in place is kept.
  TAVREN_RETURN_IF_ERROR(platform::write_whole_file(temporary, encode_advert(advert))
                             .context("writing the instance advert"));
  return platform::replace_file(temporary, files.advert()).context("placing the instance advert");
}

}  // namespace tavren::desktop
