/*
 * Encodes and decodes base64 in the standard and URL alphabets through nettle. The public encoders
 * share one helper and differ in alphabet and in stripping the padding. The decoders run the
 * library's decoder, then encode the result again and compare it with the input.
 */
#include "platform/base64.hpp"

#include <nettle/base64.h>

namespace tavren::platform {
namespace {

enum class Alphabet { Standard, Url };

std::string encode(std::span<const uint8_t> bytes, Alphabet alphabet) {
  base64_encode_ctx ctx;
  if (alphabet == Alphabet::Standard) {
    base64_encode_init(&ctx);
  } else {
    base64url_encode_init(&ctx);
  }
  // An upper bound that the resize below trims: one byte reserves 5 characters and yields 4,
  // padding included.
  std::string out(BASE64_ENCODE_LENGTH(bytes.size()) + BASE64_ENCODE_FINAL_LENGTH, '\0');
  size_t length = base64_encode_update(&ctx, out.data(), bytes.size(), bytes.data());
  length += base64_encode_final(&ctx, out.data() + length);
  out.resize(length);
  return out;
}

std::optional<std::vector<uint8_t>> lenient_decode(std::string_view text, Alphabet alphabet) {
  base64_decode_ctx ctx;
  if (alphabet == Alphabet::Standard) {
    base64_decode_init(&ctx);
  } else {
    base64url_decode_init(&ctx);
  }
  std::vector<uint8_t> out(BASE64_DECODE_LENGTH(text.size()));
  size_t length = 0;
  if (base64_decode_update(&ctx, &length, out.data(), text.size(), text.data()) != 1 ||
      base64_decode_final(&ctx) != 1) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::span<const uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string strip_padding(std::string text) {
  while (!text.empty() && text.back() == '=')
    text.pop_back();
  return text;
}

}  // namespace

std::string base64_encode(std::span<const uint8_t> bytes) {
  return encode(bytes, Alphabet::Standard);
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(as_bytes(bytes));
}

// The library's decoder tolerates white space and loose padding; a decoding counts only
// when encoding its bytes again gives back the very text.
std::optional<std::vector<uint8_t>> base64_decode(std::string_view text) {
  // A multiple of four is not enough by itself: "QQ==" followed by four newlines passes here and
  // fails the comparison below.
  if (text.size() % 4 != 0) return std::nullopt;
  auto bytes = lenient_decode(text, Alphabet::Standard);
  if (!bytes || base64_encode(*bytes) != text) return std::nullopt;
  return bytes;
}

std::string base64url_encode(std::span<const uint8_t> bytes) {
  return strip_padding(encode(bytes, Alphabet::Url));
}

std::string base64url_encode(std::string_view bytes) {
  return base64url_encode(as_bytes(bytes));
}

std::optional<std::vector<uint8_t>> base64url_decode(std::string_view text) {
  // A single leftover character carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string padded(text);
  // Completes the last group for the decoder: 2 leftover characters get two "=", 3 get one, 0 get
  // none.
  padded.append((4 - padded.size() % 4) % 4, '=');
  auto bytes = lenient_decode(padded, Alphabet::Url);
  // Compares with the unpadded input, so a text that brought its own "=" fails.
  if (!bytes || base64url_encode(*bytes) != text) return std::nullopt;
  return bytes;
}

}  // namespace tavren::platform
