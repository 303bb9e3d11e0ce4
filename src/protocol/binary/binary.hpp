#pragma once

// The fixed-width binary encoding: every encodable type T offers
//   uint64_t encoded_size(const T&);      the exact number of bytes encode writes
//   void encode(Writer&, const T&);       the write pass
//   void decode(Reader&, T&);             one value from the reader (check reader.ok())
// next to its definition; encode(value) and decode<T>(bytes) below drive them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "protocol/binary/binary_reader.hpp"
#include "protocol/binary/binary_writer.hpp"
#include "protocol/identifiers.hpp"

namespace tavren::protocol {

// Fixed-width numbers and booleans.
inline uint64_t encoded_size(uint8_t) {
  return 1;
}
inline uint64_t encoded_size(uint16_t) {
  return 2;
}
inline uint64_t encoded_size(uint32_t) {
  return 4;
}
inline uint64_t encoded_size(uint64_t) {
  return 8;
}
inline uint64_t encoded_size(int32_t) {
  return 4;
}
inline uint64_t encoded_size(float) {
  return 4;
}
inline uint64_t encoded_size(bool) {
  return 1;
}
inline void encode(Writer& w, uint8_t v) {
  w.u8(v);
}
inline void encode(Writer& w, uint16_t v) {
  w.u16(v);
}
inline void encode(Writer& w, uint32_t v) {
  w.u32(v);
}
inline void encode(Writer& w, uint64_t v) {
  w.u64(v);
}
inline void encode(Writer& w, int32_t v) {
  w.i32(v);
}
inline void encode(Writer& w, float v) {
  w.f32(v);
}
inline void encode(Writer& w, bool v) {
  w.boolean(v);
}
inline void decode(Reader& r, uint8_t& v) {
  v = r.u8();
}
inline void decode(Reader& r, uint16_t& v) {
  v = r.u16();
}
inline void decode(Reader& r, uint32_t& v) {
  v = r.u32();
}
inline void decode(Reader& r, uint64_t& v) {
  v = r.u64();
}
inline void decode(Reader& r, int32_t& v) {
  v = r.i32();
}
inline void decode(Reader& r, float& v) {
  v = r.f32();
}
inline void decode(Reader& r, bool& v) {
  v = r.boolean();
}

// Texts, byte strings and identifiers (written exactly as their text).
inline uint64_t encoded_size(const std::string& s) {
  return 8 + s.size();
}
inline void encode(Writer& w, const std::string& s) {
  w.text(s);
}
inline void decode(Reader& r, std::string& s) {
  s = r.text();
}
inline uint64_t encoded_size(const SharedBytes& b) {
  return 8 + b.size();
}
inline void encode(Writer& w, const SharedBytes& b) {
  w.bytes(b.span());
}
inline void decode(Reader& r, SharedBytes& b) {
  b = r.shared_bytes();
}
template <typename Tag>
uint64_t encoded_size(const Identifier<Tag>& id) {
  return 8 + id.value.size();
}
template <typename Tag>
void encode(Writer& w, const Identifier<Tag>& id) {
  w.text(id.value);
}
template <typename Tag>
void decode(Reader& r, Identifier<Tag>& id) {
  id.value = r.text();
}

// A pair of two fixed-width values, written in order.
template <typename A, typename B>
uint64_t encoded_size(const std::pair<A, B>& p) {
  return encoded_size(p.first) + encoded_size(p.second);
}
template <typename A, typename B>
void encode(Writer& w, const std::pair<A, B>& p) {
  encode(w, p.first);
  encode(w, p.second);
}
template <typename A, typename B>
void decode(Reader& r, std::pair<A, B>& p) {
  decode(r, p.first);
  decode(r, p.second);
}

// Optional values: a tag byte, then the value when present.
template <typename T>
uint64_t encoded_size(const std::optional<T>& v) {
  return 1 + (v ? encoded_size(*v) : 0);
}
template <typename T>
void encode(Writer& w, const std::optional<T>& v) {
  w.tag(v.has_value());
  if (v) encode(w, *v);
}
template <typename T>
void decode(Reader& r, std::optional<T>& v) {
  v.reset();
  if (!r.tag()) return;
  T value{};
  decode(r, value);
  if (r.ok()) v = std::move(value);
}

// Lists: a u64 count, then the elements. Byte strings are uint8_t lists and copy at once.
template <typename T>
uint64_t encoded_size(const std::vector<T>& list) {
  uint64_t size = 8;
  for (const T& element : list)
    size += encoded_size(element);
  return size;
}
inline uint64_t encoded_size(const std::vector<uint8_t>& bytes) {
  return 8 + bytes.size();
}
template <typename T>
void encode(Writer& w, const std::vector<T>& list) {
  w.length(list.size());
  for (const T& element : list)
    encode(w, element);
}
inline void encode(Writer& w, const std::vector<uint8_t>& bytes) {
  w.bytes(bytes);
}
template <typename T>
void decode(Reader& r, std::vector<T>& list) {
  list.clear();
  const uint64_t count = r.count();
  if (!r.ok()) return;
  // The declared count is not trusted: reserve a bounded amount and grow as elements
  // actually arrive, so a short buffer fails at its first missing element.
  list.reserve(Reader::reserve_for(count, sizeof(T)));
  for (uint64_t i = 0; i < count && r.ok(); ++i) {
    T element{};
    decode(r, element);
    if (r.ok()) list.push_back(std::move(element));
  }
}
inline void decode(Reader& r, std::vector<uint8_t>& bytes) {
  bytes = r.bytes();
}

// Choices without payload whose enumerators are their variant numbers.
template <typename Enum>
void decode_enum(Reader& r, Enum& v, uint32_t variants) {
  const uint32_t n = r.variant(variants);
  if (r.ok()) v = static_cast<Enum>(n);
}

// The whole value, in a vector of exactly its encoded size.
template <typename T>
std::vector<uint8_t> encode(const T& value) {
  Writer w(encoded_size(value));
  encode(w, value);
  return std::move(w).finish();
}

// One value from the start of `bytes`; bytes after it are ignored. Failures carry a
// DecodeError detail.
template <typename T>
Result<T> decode_from(Reader& r) {
  T value{};
  decode(r, value);
  if (!r.ok()) return r.error()->to_error();
  return value;
}
template <typename T>
Result<T> decode(std::span<const uint8_t> bytes) {
  Reader r(bytes);
  return decode_from<T>(r);
}
// As above, but takes the received frame over: video payloads become slices of it.
template <typename T>
Result<T> decode(std::shared_ptr<const std::vector<uint8_t>> frame) {
  Reader r(std::move(frame));
  return decode_from<T>(r);
}
template <typename T>
Result<T> decode(std::vector<uint8_t>&& frame) {
  return decode<T>(std::make_shared<const std::vector<uint8_t>>(std::move(frame)));
}

}  // namespace tavren::protocol
