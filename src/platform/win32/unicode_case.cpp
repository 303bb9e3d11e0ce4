#include "platform/unicode_case.hpp"

#include <windows.h>

#include "platform/text.hpp"
#include "platform/win32/wide.hpp"

namespace tavren::platform {
namespace {

constexpr wchar_t kCapitalIWithDot = 0x0130;
constexpr wchar_t kCapitalSigma = 0x03A3;
constexpr wchar_t kFinalSigma = 0x03C2;

bool is_letter(const std::wstring& text, size_t at) {
  return at < text.size() && ::IsCharAlphaW(text[at]);
}

// The system's mapping is the simple one; the full mapping differs from it in two places only
// when no language is chosen: U+0130 becomes "i" with a combining dot, and a capital sigma
// that ends a word becomes the final form.
std::wstring with_full_mapping(const std::wstring& source, std::wstring lowered) {
  std::wstring out;
  out.reserve(lowered.size());
  for (size_t i = 0; i < source.size(); ++i) {
    if (source[i] == kCapitalIWithDot) {
      out += L"i\x0307";
    } else if (source[i] == kCapitalSigma && i > 0 && is_letter(source, i - 1) &&
               !is_letter(source, i + 1)) {
      out.push_back(kFinalSigma);
    } else {
      out.push_back(lowered[i]);
    }
  }
  return out;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  const std::string valid = utf8_lossy(text);
  const std::wstring source = win32::to_wide(valid);
  if (source.empty()) return {};
  std::wstring lowered(source.size(), L'\0');
  const int length = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, source.data(),
                                     static_cast<int>(source.size()), lowered.data(),
                                     static_cast<int>(lowered.size()), nullptr, nullptr, 0);
  // The simple mapping keeps the length in UTF-16 units.
  if (length != static_cast<int>(source.size())) return ascii_lower(valid);
  return win32::from_wide(with_full_mapping(source, std::move(lowered)));
}

}  // namespace tavren::platform
