#pragma once

#include <string>

#include "json/fields.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "protocol/identifiers.hpp"

namespace tavren::protocol {

// An identifier travels as a plain string; its text is not checked.
template <typename Tag>
Status read_identifier(json::Reader& reader, Identifier<Tag>& out) {
  return json::read_into(reader, out.value);
}

template <typename Tag>
void write_identifier(json::Writer& writer, const Identifier<Tag>& id) {
  writer.string(id.value);
}

}  // namespace tavren::protocol
