#include "json/record.hpp"

#include <optional>
#include <vector>

#include <fmt/format.h>

namespace tavren::json {
namespace {

std::optional<std::size_t> field_index(const RecordShape& shape, std::string_view name) {
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if (shape.fields[i].name == name) return i;
  }
  return std::nullopt;
}

Status read_record_object(Reader& reader, const RecordShape& shape, const FieldReader& read_field) {
  ObjectCursor cursor(reader);
  if (auto s = cursor.begin(shape.expecting); !s) return s;
  std::vector<bool> seen(shape.fields.size(), false);
  while (true) {
    auto key = cursor.next_key();
    if (!key) return std::move(key).error();
    if (!*key) break;
    auto index = field_index(shape, **key);
    if (!index) {
      if (auto s = reader.skip_value(); !s) return s;
      continue;
    }
    if (seen[*index]) {
      return reader.error_at(cursor.key_end(), fmt::format("duplicate field `{}`", **key));
    }
    seen[*index] = true;
    if (auto s = read_field(*index); !s) return s;
  }
  if (auto s = cursor.end(); !s) return s;
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if (!seen[i] && shape.fields[i].absent == Absent::Required) {
      return reader.error(fmt::format("missing field `{}`", shape.fields[i].name));
    }
  }
  return success();
}

Status read_record_array(Reader& reader, const RecordShape& shape, const FieldReader& read_field) {
  ArrayCursor cursor(reader);
  if (auto s = cursor.begin(shape.expecting); !s) return s;
  std::size_t count = 0;
  for (; count < shape.fields.size(); ++count) {
    auto more = cursor.next();
    if (!more) return std::move(more).error();
    if (!*more) break;
    if (auto s = read_field(count); !s) return s;
  }
  bool short_allowed = true;
  for (std::size_t i = count; i < shape.fields.size(); ++i) {
    if (shape.fields[i].absent != Absent::Default) short_allowed = false;
  }
  if (auto s = cursor.end(); !s) return s;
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

Result<std::size_t> read_choice_string(Reader& reader, std::span<const Variant> variants) {
  auto name = reader.parse_string_token();
  if (!name) return std::move(name).error();
  auto index = variant_index(reader, variants, *name);
  if (!index) return index;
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

Result<std::size_t> read_choice_object(Reader& reader, std::span<const Variant> variants,
                                       const ContentReader& read_content) {
  if (auto s = reader.enter_container(); !s) return std::move(s).error();
  reader.bump();
  auto c = reader.peek_byte();
  if (!c) return reader.peek_error("EOF while parsing a value");
  if (*c == '}') return reader.peek_error("expected value");
  if (*c != '"') return reader.peek_error("key must be a string");
  auto name = reader.parse_string_token();
  if (!name) return std::move(name).error();
  auto index = variant_index(reader, variants, *name);
  if (!index) return index;
  if (auto s = reader.expect_colon(); !s) return std::move(s).error();
  if (variants[*index].kind == VariantKind::Unit) {
    if (auto s = reader.read_null(); !s) return std::move(s).error();
  } else if (auto s = read_content(*index); !s) {
    return std::move(s).error();
  }
  auto close = reader.peek_byte();
  if (!close) return reader.error("EOF while parsing an object");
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

Status read_list(Reader& reader, const std::function<Status()>& read_element) {
  ArrayCursor cursor(reader);
  if (auto s = cursor.begin("a sequence"); !s) return s;
  while (true) {
    auto more = cursor.next();
    if (!more) return std::move(more).error();
    if (!*more) break;
    if (auto s = read_element(); !s) return s;
  }
  return cursor.end();
}

Status read_map(Reader& reader, const std::function<Status(std::string key)>& read_entry) {
  ObjectCursor cursor(reader);
  if (auto s = cursor.begin("a map"); !s) return s;
  while (true) {
    auto key = cursor.next_key();
    if (!key) return std::move(key).error();
    if (!*key) break;
    if (auto s = read_entry(std::move(**key)); !s) return s;
  }
  return cursor.end();
}

Status read_document(std::string_view text, const std::function<Status(Reader&)>& read) {
  Reader reader(text);
  if (auto s = read(reader); !s) return s;
  return reader.finish();
}

}  // namespace tavren::json
