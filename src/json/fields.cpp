/*
 * Gives each supported field type its read_into: the Reader's typed read checks the value, and
 * store puts it into the field or passes the error on.
 */
#include "json/fields.hpp"

namespace tavren::json {

Status read_into(Reader& reader, std::string& out) {
  return store(reader.read_string(), out);
}

Status read_into(Reader& reader, bool& out) {
  return store(reader.read_bool(), out);
}

Status read_into(Reader& reader, std::uint64_t& out) {
  return store(reader.read_u64(), out);
}

Status read_into(Reader& reader, std::uint32_t& out) {
  return store(reader.read_u32(), out);
}

Status read_into(Reader& reader, std::uint16_t& out) {
  return store(reader.read_u16(), out);
}

}  // namespace tavren::json
