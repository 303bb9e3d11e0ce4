#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "platform/fonts/system_fonts.hpp"

namespace tavren::platform {
namespace {

struct ConfigDestroy {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct PatternDestroy {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct CharSetDestroy {
  void operator()(FcCharSet* set) const { FcCharSetDestroy(set); }
};
struct FontSetDestroy {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
using Config = std::unique_ptr<FcConfig, ConfigDestroy>;
using Pattern = std::unique_ptr<FcPattern, PatternDestroy>;
using CharSet = std::unique_ptr<FcCharSet, CharSetDestroy>;
using FontSet = std::unique_ptr<FcFontSet, FontSetDestroy>;

// Fonts past this many in the preference order are not looked at: the rest of the list only
// ever adds faces for a code point or two.
constexpr int kFontsLookedAt = 64;

// Outlines a TrueType rasteriser draws: colour bitmap fonts (emoji) and Type 1 are left out.
bool drawable(const FcPattern& font) {
  FcBool colour = FcFalse;
  FcPatternGetBool(&font, FC_COLOR, 0, &colour);
  FcChar8* format = nullptr;
  if (colour || FcPatternGetString(&font, FC_FONTFORMAT, 0, &format) != FcResultMatch) {
    return false;
  }
  const std::string_view name(reinterpret_cast<const char*>(format));
  return name == "TrueType" || name == "CFF";
}

// The code points of `remaining` that the font has, taken out of `remaining`.
std::vector<char32_t> take_covered(const FcPattern& font, std::vector<char32_t>& remaining) {
  FcCharSet* has = nullptr;
  if (FcPatternGetCharSet(&font, FC_CHARSET, 0, &has) != FcResultMatch) return {};
  std::vector<char32_t> covered;
  std::erase_if(remaining, [&](char32_t code_point) {
    if (!FcCharSetHasChar(has, code_point)) return false;
    covered.push_back(code_point);
    return true;
  });
  return covered;
}

// The system's sans-serif fonts ordered by how much of the wanted set each has.
FontSet sorted_fonts(FcConfig* config, std::span<const char32_t> code_points) {
  Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif")));
  CharSet wanted(FcCharSetCreate());
  if (!pattern || !wanted) return nullptr;
  for (char32_t code_point : code_points)
    FcCharSetAddChar(wanted.get(), code_point);
  FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted.get());
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultMatch;
  return FontSet(FcFontSort(config, pattern.get(), FcFalse, nullptr, &result));
}

class FontconfigFonts final : public SystemFonts {
 public:
  std::vector<SystemFontFace> faces_covering(std::span<const char32_t> code_points) override {
    if (code_points.empty()) return {};
    // Loading the configuration reads the font caches: only once a character is wanted.
    if (!config_) config_.reset(FcInitLoadConfigAndFonts());
    if (!config_) return {};
    const FontSet fonts = sorted_fonts(config_.get(), code_points);
    if (!fonts) return {};
    std::vector<char32_t> remaining(code_points.begin(), code_points.end());
    std::vector<SystemFontFace> faces;
    for (int i = 0; i < std::min(fonts->nfont, kFontsLookedAt) && !remaining.empty(); ++i) {
      const FcPattern& font = *fonts->fonts[i];
      FcChar8* file = nullptr;
      if (!drawable(font) || FcPatternGetString(&font, FC_FILE, 0, &file) != FcResultMatch) {
        continue;
      }
      int index = 0;
      FcPatternGetInteger(&font, FC_INDEX, 0, &index);
      std::vector<char32_t> covered = take_covered(font, remaining);
      if (covered.empty()) continue;
      faces.push_back(
          {std::filesystem::path(reinterpret_cast<const char*>(file)), index, std::move(covered)});
    }
    return faces;
  }

 private:
  Config config_;
};

}  // namespace

std::unique_ptr<SystemFonts> open_system_fonts() {
  return std::make_unique<FontconfigFonts>();
}

}  // namespace tavren::platform
