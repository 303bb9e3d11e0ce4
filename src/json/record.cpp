/*
 * Decodes records, choices, lists, maps and whole documents in one forward pass over a Reader,
 * with no tree built in between. The first byte after whitespace picks the form, a table of names
 * turns a key into an index, and the caller's callback reads the value for that index. A callback
 * must consume exactly one value, because what follows is read as a separator or a closing
 * bracket. The first failure is returned at once.
 */
#include "json/record.hpp"

#include <optional>
#include <vector>

#include <fmt/format.h>

namespace tavren::json {
namespace {

// Names match byte for byte, so `Id` does not find `id`; an empty result marks an unknown member.
std::optional<std::size_t> field_index(const RecordShape& shape, std::string_view name) {
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if (shape.fields[i].name == name) return i;
  }
  return std::nullopt;
}

Status read_record_object(Reader& reader, const RecordShape& shape, const FieldReader& read_field) {
  ObjectCursor cursor(reader);
  TAVREN_RETURN_IF_ERROR(cursor.begin(shape.expecting));
  // One flag per field serves twice: to refuse a repeat, and to find missing fields after the
  // closing brace.
  std::vector<bool> seen(shape.fields.size(), false);
  while (true) {
    TAVREN_ASSIGN_OR_RETURN(auto key, cursor.next_key());
    if (!key) break;
    auto index = field_index(shape, *key);
    if (!index) {
      TAVREN_RETURN_IF_ERROR(reader.skip_value());
      continue;
    }
    // Checked before the value is read. The colon is already consumed here, so the position comes
    // from key_end(): in `{"id":"a","count":1,"id":"b"}` it is column 24, the end of the second
    // `"id"`.
    if (seen[*index]) {
      return reader.error_at(cursor.key_end(), fmt::format("duplicate field `{}`", *key));
    }
    seen[*index] = true;
    TAVREN_RETURN_IF_ERROR(read_field(*index));
  }
  TAVREN_RETURN_IF_ERROR(cursor.end());
  // Runs in declaration order, so with several required fields missing the first declared one is
  // named.
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if (!seen[i] && shape.fields[i].absent == Absent::Required) {
      return reader.error(fmt::format("missing field `{}`", shape.fields[i].name));
    }
  }
  return success();
}

Status read_record_array(Reader& reader, const RecordShape& shape, const FieldReader& read_field) {
  ArrayCursor cursor(reader);
  TAVREN_RETURN_IF_ERROR(cursor.begin(shape.expecting));
  std::size_t count = 0;
  // Stops at the array's end or once each field has a value. Surplus elements are not read here;
  // cursor.end() refuses them.
  for (; count < shape.fields.size(); ++count) {
    TAVREN_ASSIGN_OR_RETURN(auto more, cursor.next());
    if (!more) break;
    TAVREN_RETURN_IF_ERROR(read_field(count));
  }
  // A short array passes only if the fields from `count` on are all Default. With Required,
  // Required, None, Default, Default, three elements pass and two do not.
  bool short_allowed = true;
  for (std::size_t i = count; i < shape.fields.size(); ++i) {
    if (shape.fields[i].absent != Absent::Default) short_allowed = false;
  }
  // The bracket is consumed before the length is judged, so the length error points at it: column
  // 7 for `["a",1]`.
  TAVREN_RETURN_IF_ERROR(cursor.end());
  if (!short_allowed) {
    return reader.error(
        fmt::format("invalid length {}, expected {}", count, length_expectation(shape)));
  }
  return success();
}

}  // namespace

std::string length_expectation(const RecordShape& shape) {
  auto n = shape.fields.size();
  return fmt::format("{} with {} element{}", shape.expecting, n, n == 1 ? "" : "s");
}

Status read_record(Reader& reader, const RecordShape& shape, const FieldReader& read_field) {
  auto c = reader.peek_byte();
  if (c && *c == '[') return read_record_array(reader, shape, read_field);
  if (c && *c == '{') return read_record_object(reader, shape, read_field);
  return reader.invalid_type(shape.expecting);
}

std::string expected_names(std::span<const std::string_view> names) {
  switch (names.size()) {
    case 0:
      return "there are no variants";
    case 1:
      return fmt::format("`{}`", names[0]);
    case 2:
      return fmt::format("`{}` or `{}`", names[0], names[1]);
    default: {
      std::string text = "one of ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += ", ";
        text += fmt::format("`{}`", names[i]);
      }
      return text;
    }
  }
}

namespace {

Result<std::size_t> variant_index(Reader& reader, std::span<const Variant> variants,
                                  const std::string& name) {
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (variants[i].name == name) return i;
  }
  std::vector<std::string_view> names;
  for (const auto& v : variants)
    names.push_back(v.name);
  return reader.error(
      fmt::format("unknown variant `{}`, expected {}", name, expected_names(names)));
}

// Only a Unit variant can be given as a bare string, since the other kinds need content; each of
// those has its own message.
Result<std::size_t> read_choice_string(Reader& reader, std::span<const Variant> variants) {
  TAVREN_ASSIGN_OR_RETURN(auto name, reader.parse_string_token());
  auto index = variant_index(reader, variants, name);
  if (!index.ok()) return index;
  switch (variants[*index].kind) {
    case VariantKind::Unit:
      return index;
    case VariantKind::Record:
      return reader.error("invalid type: unit variant, expected struct variant");
    case VariantKind::Value:
      break;
  }
  return reader.error("invalid type: unit variant, expected newtype variant");
}

// Walks the object by hand instead of through ObjectCursor, because an empty object and a second
// member both have to fail with "expected value".
Result<std::size_t> read_choice_object(Reader& reader, std::span<const Variant> variants,
                                       const ContentReader& read_content) {
  TAVREN_RETURN_IF_ERROR(reader.enter_container());
  reader.bump();
  auto c = reader.peek_byte();
  if (!c) return reader.peek_error("EOF while parsing a value");
  if (*c == '}') return reader.peek_error("expected value");
  if (*c != '"') return reader.peek_error("key must be a string");
  TAVREN_ASSIGN_OR_RETURN(auto name, reader.parse_string_token());
  auto index = variant_index(reader, variants, name);
  if (!index.ok()) return index;
  TAVREN_RETURN_IF_ERROR(reader.expect_colon());
  if (variants[*index].kind == VariantKind::Unit) {
    TAVREN_RETURN_IF_ERROR(reader.read_null());
  } else {
    // Calling an empty std::function throws, so a table with Record or Value variants needs a real
    // `read_content`.
    TAVREN_RETURN_IF_ERROR(read_content(*index));
  }
  auto close = reader.peek_byte();
  if (!close) return reader.error("EOF while parsing an object");
  // A comma lands here too, which is what limits the object to one member.
  if (*close != '}') return reader.error("expected value");
  reader.bump();
  reader.leave_container();
  return index;
}

}  // namespace

Result<std::size_t> read_choice(Reader& reader, std::span<const Variant> variants,
                                const ContentReader& read_content) {
  auto c = reader.peek_byte();
  if (!c) return reader.peek_error("EOF while parsing a value");
  if (*c == '"') return read_choice_string(reader, variants);
  if (*c == '{') return read_choice_object(reader, variants, read_content);
  return reader.peek_error("expected value");
}

// The callback gets no index, so a caller that needs the position must count for itself.
Status read_list(Reader& reader, const std::function<Status()>& read_element) {
  ArrayCursor cursor(reader);
  TAVREN_RETURN_IF_ERROR(cursor.begin("a sequence"));
  while (true) {
    TAVREN_ASSIGN_OR_RETURN(auto more, cursor.next());
    if (!more) break;
    TAVREN_RETURN_IF_ERROR(read_element());
  }
  return cursor.end();
}

Status read_map(Reader& reader, const std::function<Status(std::string key)>& read_entry) {
  ObjectCursor cursor(reader);
  TAVREN_RETURN_IF_ERROR(cursor.begin("a map"));
  while (true) {
    TAVREN_ASSIGN_OR_RETURN(auto key, cursor.next_key());
    if (!key) break;
    TAVREN_RETURN_IF_ERROR(read_entry(std::move(*key)));
  }
  return cursor.end();
}

// The Reader keeps only a view, so `text` must stay alive throughout the call. finish() runs only
// after a successful read and so cannot hide an earlier error.
Status read_document(std::string_view text, const std::function<Status(Reader&)>& read) {
  Reader reader(text);
  TAVREN_RETURN_IF_ERROR(read(reader));
  return reader.finish();
}

}  // namespace tavren::json
