#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "json/reader.hpp"

namespace tavren::json {

// What a record field takes when it is not given.
enum class Absent {
  Required,  // "missing field"; an array must reach it
  None,      // an optional field: none when left out of an object; an array must reach it
  Default,   // a stated default: may be left out of an object and off the end of an array
};

struct Field {
  std::string_view name;
  Absent absent = Absent::Required;
};

// A record's fields in declaration order, and its expectation text ("struct Settings",
// "struct variant Handoff::Native") used in mismatch errors.
struct RecordShape {
  std::string_view expecting;
  std::span<const Field> fields;
};

// Reads the value of field `index` of the record being read.
using FieldReader = std::function<Status(std::size_t index)>;

// Reads one record, as an object (members in any order, unknown members skipped,
// repeated fields refused) or as the array of its values in declaration order. Fields
// that are not read keep whatever the caller put there, so callers start from defaults.
Status read_record(Reader& reader, const RecordShape& shape, const FieldReader& read_field);

// "struct Settings with 12 elements".
std::string length_expectation(const RecordShape& shape);

enum class VariantKind { Unit, Record, Value };

struct Variant {
  std::string_view name;
  VariantKind kind = VariantKind::Unit;
};

// Reads the content of the variant at `index` (a record or value variant).
using ContentReader = std::function<Status(std::size_t index)>;

// Reads a choice: a string naming a unit variant, or an object with exactly one member
// named after the variant holding its content (null for a unit variant). Returns the
// variant's index.
Result<std::size_t> read_choice(Reader& reader, std::span<const Variant> variants,
                                const ContentReader& read_content = {});

// The accepted names of an "unknown variant" error: "`a`", "`a` or `b`",
// "one of `a`, `b`, `c`".
std::string expected_names(std::span<const std::string_view> names);

// Reads an array, calling `read_element` for each element.
Status read_list(Reader& reader, const std::function<Status()>& read_element);

// Reads an object used as a map; `read_entry` reads the value of each key in turn
// (a repeated key is handed over again).
Status read_map(Reader& reader, const std::function<Status(std::string key)>& read_entry);

// Reads a whole document: `read` reads the one value, then only whitespace may follow.
Status read_document(std::string_view text, const std::function<Status(Reader&)>& read);

}  // namespace tavren::json
