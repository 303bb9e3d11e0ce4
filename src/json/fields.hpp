#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "json/reader.hpp"
#include "json/record.hpp"
#include "platform/error.hpp"

// Small readers that store one JSON value into a field of a record being read.
namespace tavren::json {

// Stores a value read into `out`, or passes the read's error on.
template <typename T>
Status store(Result<T> value, T& out) {
  TAVREN_ASSIGN_OR_RETURN(out, std::move(value));
  return success();
}

// Reads a value of the field's own type into it.
Status read_into(Reader& reader, std::string& out);
Status read_into(Reader& reader, bool& out);
Status read_into(Reader& reader, std::uint64_t& out);
Status read_into(Reader& reader, std::uint32_t& out);
Status read_into(Reader& reader, std::uint16_t& out);

// null is none; anything else is read by `read_value(reader, value)` into the value.
template <typename T, typename ReadValue>
Status read_optional(Reader& reader, std::optional<T>& out, ReadValue read_value) {
  if (reader.next_is_null()) {
    out.reset();
    return reader.read_null();
  }
  T value{};
  TAVREN_RETURN_IF_ERROR(read_value(reader, value));
  out = std::move(value);
  return success();
}

// The same for a value that `read_into` reads.
template <typename T>
Status read_optional(Reader& reader, std::optional<T>& out) {
  return read_optional(reader, out, [](Reader& r, T& value) { return read_into(r, value); });
}

// Reads a whole document holding one choice: `read_content(reader, variant, reply)` fills
// the reply for the variant found.
template <typename Reply, typename ReadContent>
Result<Reply> read_choice_document(std::string_view body, std::span<const Variant> variants,
                                   ReadContent read_content) {
  Reply reply;
  auto read_body = [&](Reader& reader) -> Status {
    TAVREN_RETURN_IF_ERROR(read_choice(reader, variants, [&](std::size_t variant) {
      return read_content(reader, variant, reply);
    }));
    return success();
  };
  TAVREN_RETURN_IF_ERROR(read_document(body, read_body));
  return reply;
}

}  // namespace tavren::json
