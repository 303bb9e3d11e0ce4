#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>

#include "platform/environment.hpp"
#include "platform/fonts/system_fonts.hpp"

namespace tavren::platform {
namespace {

// A block of code points and the face of the fonts folder that Windows 10 and later draw it
// with, in the order they are tried.
struct KnownFace {
  const char* file;
  int face_index;
  char32_t first;
  char32_t last;
};

constexpr std::array<KnownFace, 16> kKnownFaces{{
    {"segoeui.ttf", 0, 0x0100, 0x024F},   // Latin Extended
    {"segoeui.ttf", 0, 0x0370, 0x052F},   // Greek, Cyrillic
    {"segoeui.ttf", 0, 0x0590, 0x06FF},   // Hebrew, Arabic
    {"segoeui.ttf", 0, 0x1E00, 0x1FFF},   // Latin Extended Additional, Greek Extended
    {"segoeui.ttf", 0, 0xFB00, 0xFEFF},   // presentation forms
    {"Nirmala.ttf", 0, 0x0900, 0x0DFF},   // the scripts of India and Sri Lanka
    {"LeelawUI.ttf", 0, 0x0E00, 0x0EFF},  // Thai, Lao
    {"malgun.ttf", 0, 0x1100, 0x11FF},    // Hangul Jamo
    {"malgun.ttf", 0, 0xAC00, 0xD7AF},    // Hangul syllables
    {"seguisym.ttf", 0, 0x2000, 0x2BFF},  // punctuation, arrows and symbols
    {"msyh.ttc", 0, 0x2E80, 0x33FF},      // CJK radicals, punctuation, kana
    {"msyh.ttc", 0, 0x3400, 0x4DBF},      // CJK Extension A
    {"msyh.ttc", 0, 0x4E00, 0x9FFF},      // CJK ideographs
    {"msyh.ttc", 0, 0xF900, 0xFAFF},      // CJK compatibility ideographs
    {"msyh.ttc", 0, 0xFF00, 0xFFEF},      // full-width forms
    {"ebrima.ttf", 0, 0x07C0, 0x07FF},    // N'Ko
}};

std::filesystem::path fonts_folder() {
  const auto windows = env_native("WINDIR");
  return windows ? std::filesystem::path(*windows) / "Fonts" : std::filesystem::path();
}

// The folder's font for the code point's block; nothing when the block is not known or the
// file is not there.
const KnownFace* face_for(char32_t code_point, const std::filesystem::path& folder) {
  for (const KnownFace& face : kKnownFaces) {
    if (code_point < face.first || code_point > face.last) continue;
    std::error_code ignored;
    if (std::filesystem::exists(folder / face.file, ignored)) return &face;
  }
  return nullptr;
}

// The folder keeps no index of which font has which character: the known blocks stand for one.
class FontsFolder final : public SystemFonts {
 public:
  std::vector<SystemFontFace> faces_covering(std::span<const char32_t> code_points) override {
    const std::filesystem::path folder = fonts_folder();
    if (folder.empty()) return {};
    std::vector<SystemFontFace> faces;
    for (char32_t code_point : code_points) {
      const KnownFace* known = face_for(code_point, folder);
      if (known == nullptr) continue;
      const std::filesystem::path file = folder / known->file;
      auto same = std::find_if(faces.begin(), faces.end(), [&](const SystemFontFace& face) {
        return face.file == file && face.face_index == known->face_index;
      });
      if (same == faces.end())
        same = faces.insert(faces.end(), SystemFontFace{file, known->face_index, {}});
      same->covers.push_back(code_point);
    }
    return faces;
  }
};

}  // namespace

std::unique_ptr<SystemFonts> open_system_fonts() {
  return std::make_unique<FontsFolder>();
}

}  // namespace tavren::platform
