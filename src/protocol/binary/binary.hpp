#pragma once

// The fixed-width binary encoding. A type is encodable through its field list
// (binary_fields.hpp), or, where its wire form is no plain sequence of fields, through
//   template <ByteSink Out> void encode(Out&, const T&);   the write pass
//   void decode(Reader&, T&);                               one value (check reader.ok())
// written out beside it. No size is counted by hand: encoded_size runs the write pass
// against a SizeCounter. encode(value) and decode<T>(bytes) below drive them.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/error.hpp"
#include "protocol/binary/binary_fields.hpp"
#include "protocol/binary/binary_reader.hpp"
#include "protocol/binary/binary_writer.hpp"
#include "protocol/identifiers.hpp"

namespace tavren::protocol {

// Fixed-width numbers and booleans.
template <ByteSink Out>
void encode(Out& out, uint8_t v) {
  out.u8(v);
}
template <ByteSink Out>
void encode(Out& out, uint16_t v) {
  out.u16(v);
}
template <ByteSink Out>
void encode(Out& out, uint32_t v) {
  out.u32(v);
}
template <ByteSink Out>
void encode(Out& out, uint64_t v) {
  out.u64(v);
}
template <ByteSink Out>
void encode(Out& out, int32_t v) {
  out.i32(v);
}
template <ByteSink Out>
void encode(Out& out, float v) {
  out.f32(v);
}
template <ByteSink Out>
void encode(Out& out, bool v) {
  out.boolean(v);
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
template <ByteSink Out>
void encode(Out& out, const std::string& s) {
  out.text(s);
}
inline void decode(Reader& r, std::string& s) {
  s = r.text();
}
template <ByteSink Out>
void encode(Out& out, const SharedBytes& b) {
  out.bytes(b.span());
}
inline void decode(Reader& r, SharedBytes& b) {
  b = r.shared_bytes();
}
template <ByteSink Out>
void encode(Out& out, const std::vector<uint8_t>& bytes) {
  out.bytes(bytes);
}
inline void decode(Reader& r, std::vector<uint8_t>& bytes) {
  bytes = r.bytes();
}
template <ByteSink Out, typename Tag>
void encode(Out& out, const Identifier<Tag>& id) {
  out.text(id.value);
}
template <typename Tag>
void decode(Reader& r, Identifier<Tag>& id) {
  id.value = r.text();
}

// Choices without payload whose enumerators are their variant numbers.
template <ByteSink Out, WireEnum E>
void encode(Out& out, E value) {
  out.variant(static_cast<uint32_t>(value));
}
template <WireEnum E>
void decode(Reader& r, E& value) {
  const uint32_t n = r.variant(variant_count<E>());
  if (r.ok()) value = static_cast<E>(n);
}

// Declared ahead so that each can hold any of the others.
template <ByteSink Out, typename A, typename B>
void encode(Out& out, const std::pair<A, B>& p);
template <typename A, typename B>
void decode(Reader& r, std::pair<A, B>& p);
template <ByteSink Out, typename T>
void encode(Out& out, const std::optional<T>& v);
template <typename T>
void decode(Reader& r, std::optional<T>& v);
template <ByteSink Out, typename T>
void encode(Out& out, const std::vector<T>& list);
template <typename T>
void decode(Reader& r, std::vector<T>& list);
template <ByteSink Out, Described T>
void encode(Out& out, const T& value);
template <Described T>
void decode(Reader& r, T& value);

template <typename T>
requires requires(SizeCounter& counter, const T& value) {
  encode(counter, value);
}
uint64_t encoded_size(const T& value) {
  SizeCounter counter;
  encode(counter, value);
  return counter.size();
}

// The fewest bytes any value of T encodes to: what a list may reserve per byte left.
template <typename T>
uint64_t smallest_encoded_size();

// A pair of two fixed-width values, written in order.
template <ByteSink Out, typename A, typename B>
void encode(Out& out, const std::pair<A, B>& p) {
  encode(out, p.first);
  encode(out, p.second);
}
template <typename A, typename B>
void decode(Reader& r, std::pair<A, B>& p) {
  decode(r, p.first);
  decode(r, p.second);
}

// Optional values: a tag byte, then the value when present.
template <ByteSink Out, typename T>
void encode(Out& out, const std::optional<T>& v) {
  out.tag(v.has_value());
  if (v) encode(out, *v);
}
template <typename T>
void decode(Reader& r, std::optional<T>& v) {
  v.reset();
  if (!r.tag()) return;
  T value{};
  decode(r, value);
  if (r.ok()) v = std::move(value);
}

// Lists: a u64 count, then the elements. Byte strings (above) copy at once.
template <ByteSink Out, typename T>
void encode(Out& out, const std::vector<T>& list) {
  out.length(list.size());
  for (const T& element : list)
    encode(out, element);
}
template <typename T>
void decode(Reader& r, std::vector<T>& list) {
  list.clear();
  const uint64_t count = r.count();
  if (!r.ok()) return;
  // The declared count is not trusted: reserve what the bytes left could hold and grow as
  // elements actually arrive, so a short buffer fails at its first missing element.
  list.reserve(r.reserve_for(count, sizeof(T), smallest_encoded_size<T>()));
  for (uint64_t i = 0; i < count && r.ok(); ++i) {
    T element{};
    decode(r, element);
    if (r.ok()) list.push_back(std::move(element));
  }
}

// The passes over a field list: the sinks write them and the reader reads them themselves
// (binary_writer.hpp, binary_reader.hpp).
// Adds up the smallest encoded size of each field; a choice takes its smallest member.
class SmallestFields {
 public:
  void record(std::string_view) {}
  void wrapper(std::string_view) {}
  template <typename M>
  void operator()(std::string_view, const M&) {
    size_ += smallest_encoded_size<M>();
  }
  template <typename M>
  void secret(std::string_view, const M&) {
    size_ += smallest_encoded_size<M>();
  }
  template <typename... M, typename U = Unheld<>>
  void choice(const std::variant<M...>&, U = {}) {
    size_ += sizeof(uint32_t) + std::min({smallest_encoded_size<M>()...});
  }
  uint64_t size() const { return size_; }

 private:
  uint64_t size_ = 0;
};

template <ByteSink Out, Described T>
void encode(Out& out, const T& value) {
  fields(out, value);
}
template <Described T>
void decode(Reader& r, T& value) {
  fields(r, value);
}

template <typename T>
uint64_t smallest_encoded_size() {
  const T probe{};
  if constexpr (Described<T>) {
    SmallestFields smallest;
    fields(smallest, probe);
    return smallest.size();
  } else {
    // Default values are the smallest: empty texts and lists, absent options, IPv4.
    return encoded_size(probe);
  }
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
