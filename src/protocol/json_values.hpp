#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "json/reader.hpp"
#include "json/record.hpp"
#include "platform/error.hpp"

// Small readers that store one JSON value into a message field, for the record readers
// of the control messages.
namespace tavren::protocol::json_values {

template <typename T>
Status store(Result<T> value, T& out) {
  if (!value) return std::move(value).error();
  out = std::move(*value);
  return success();
}

inline Status read_text(json::Reader& reader, std::string& out) {
  return store(reader.read_string(), out);
}
inline Status read_flag(json::Reader& reader, bool& out) {
  return store(reader.read_bool(), out);
}
inline Status read_u64(json::Reader& reader, std::uint64_t& out) {
  return store(reader.read_u64(), out);
}
inline Status read_u16(json::Reader& reader, std::uint16_t& out) {
  return store(reader.read_u16(), out);
}

// null is none; anything else is read by `read_value` into the optional's value.
template <typename T, typename ReadValue>
Status read_optional(json::Reader& reader, std::optional<T>& out, ReadValue read_value) {
  if (reader.next_is_null()) {
    out.reset();
    return reader.read_null();
  }
  T value{};
  if (auto status = read_value(reader, value); !status) return status;
  out = std::move(value);
  return success();
}

inline Status read_optional_text(json::Reader& reader, std::optional<std::string>& out) {
  return read_optional(reader, out, read_text);
}

// Reads a whole reply body holding one choice: `read_content(variant, reply)` fills the
// reply for the variant found.
template <typename Reply, typename ReadContent>
Result<Reply> read_choice_document(std::string_view body, std::span<const json::Variant> variants,
                                   ReadContent read_content) {
  Reply reply;
  auto status = json::read_document(body, [&](json::Reader& reader) -> Status {
    auto index = json::read_choice(reader, variants, [&](std::size_t variant) {
      return read_content(reader, variant, reply);
    });
    if (!index) return std::move(index).error();
    return success();
  });
  if (!status) return std::move(status).error();
  return reply;
}

}  // namespace tavren::protocol::json_values
