/*
 * Lowercases UTF-8 text with ICU, which works on UTF-16. unicode_lower first passes the text
 * through utf8_lossy, converts it, lowers it and converts it back. Each ICU step runs twice: once
 * without a buffer to learn the length, then into a buffer of that size.
 */
#include "platform/unicode_case.hpp"

#include <unicode/ustring.h>

#include <vector>

#include "platform/text.hpp"

namespace tavren::platform {
namespace {

std::vector<UChar> to_utf16(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  std::vector<UChar> out(static_cast<size_t>(length) + 1);
  // The measuring call leaves a buffer overflow status behind, and ICU functions do nothing when
  // given a failed status, so it is reset.
  status = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                static_cast<int32_t>(text.size()), &status);
  // Drops the extra unit that held the terminator; a failed conversion gives an empty result.
  out.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
  return out;
}

std::string to_utf8(const std::vector<UChar>& text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  std::string out(static_cast<size_t>(length) + 1, '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
              static_cast<int32_t>(text.size()), &status);
  out.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
  return out;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  const std::string valid = utf8_lossy(text);
  const std::vector<UChar> source = to_utf16(valid);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t needed =
      u_strToLower(nullptr, 0, source.data(), static_cast<int32_t>(source.size()), "", &status);
  // Measured afresh because lowercasing can change the length: U+0130 may become two units.
  std::vector<UChar> lowered(static_cast<size_t>(needed) + 1);
  status = U_ZERO_ERROR;
  const int32_t length =
      u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()), source.data(),
                   static_cast<int32_t>(source.size()), "", &status);
  // If ICU fails, the ASCII letters at least are lowered.
  if (U_FAILURE(status)) return ascii_lower(valid);
  lowered.resize(static_cast<size_t>(length));
  return to_utf8(lowered);
}

}  // namespace tavren::platform
