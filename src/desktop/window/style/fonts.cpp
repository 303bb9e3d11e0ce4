#include "desktop/window/style/native/fonts.hpp"

#include <array>

namespace tavren::desktop::style {
namespace {

// Basic Latin and Latin-1, then the punctuation and spacing marks the subset keeps.
constexpr ImWchar kGlyphRanges[] = {0x0020, 0x00FF, 0x2009, 0x200A, 0x2013, 0x2014, 0x2018,
                                    0x2019, 0x201C, 0x201D, 0x2022, 0x2022, 0x2026, 0x2026,
                                    0x2039, 0x2039, 0x2192, 0x2192, 0};

enum class Face : uint8_t { Archivo400, Archivo600, Michroma, ToolkitMonospace };

struct RoleFont {
  Face face;
  float size;
};

constexpr std::array<RoleFont, size_t(TextRole::Count)> kRoleFonts{{
    {Face::Archivo400, 15.0f},
    {Face::Archivo400, 12.0f},
    {Face::Archivo400, 13.0f},
    {Face::Archivo600, 26.0f},
    {Face::Archivo600, 20.0f},
    {Face::Archivo600, 17.0f},
    {Face::ToolkitMonospace, 13.0f},
    {Face::Michroma, 16.0f},
    {Face::Archivo400, 16.0f},
    {Face::Michroma, 12.0f},
}};

std::span<const uint8_t> face_bytes(Face face) {
  switch (face) {
    case Face::Archivo400:
      return archivo_400_ttf();
    case Face::Archivo600:
      return archivo_600_ttf();
    case Face::Michroma:
      return michroma_ttf();
    case Face::ToolkitMonospace:
      break;
  }
  return {};
}

ImFont* add_font(ImGuiIO& io, const RoleFont& role, float zoom) {
  const float pixels = role.size * zoom;
  if (role.face == Face::ToolkitMonospace) {
    // ProggyClean is a bitmap face drawn crisp only at its own 13 pixels.
    ImFontConfig config;
    config.SizePixels = pixels;
    return io.Fonts->AddFontDefault(&config);
  }
  const std::span<const uint8_t> bytes = face_bytes(role.face);
  ImFontConfig config;
  // The bytes live in the program image for the whole run: the atlas only reads them.
  config.FontDataOwnedByAtlas = false;
  config.OversampleH = 2;
  config.OversampleV = 1;
  return io.Fonts->AddFontFromMemoryTTF(const_cast<uint8_t*>(bytes.data()), int(bytes.size()),
                                        pixels, &config, kGlyphRanges);
}

// A font rasterised at `zoom` times its size, measured again in points: ImGui lays the text
// out at its size in points and the renderer draws each point `zoom` pixels wide, so the
// glyphs meet the screen's pixels one texel each.
void measure_in_points(ImFont& face, float zoom) {
  const float k = 1.0f / zoom;
  for (ImFontGlyph& glyph : face.Glyphs) {
    glyph.AdvanceX *= k;
    glyph.X0 *= k;
    glyph.Y0 *= k;
    glyph.X1 *= k;
    glyph.Y1 *= k;
  }
  for (float& advance : face.IndexAdvanceX)
    advance *= k;
  face.FallbackAdvanceX *= k;
  face.FontSize *= k;
  face.Ascent *= k;
  face.Descent *= k;
}

// The embedded faces come first: a merged face only fills in the characters they lack.
void merge_face(ImGuiIO& io, const RoleFont& role, float zoom, const MergedFace& face) {
  ImFontConfig config;
  config.MergeMode = true;
  config.FontDataOwnedByAtlas = false;
  config.FontNo = face.face_index;
  config.OversampleH = 2;
  config.OversampleV = 1;
  io.Fonts->AddFontFromMemoryTTF(const_cast<uint8_t*>(face.bytes.data()), int(face.bytes.size()),
                                 role.size * zoom, &config, face.ranges);
}

}  // namespace

float text_size(TextRole role) {
  return kRoleFonts[size_t(role)].size;
}

void install_fonts(ImGuiIO& io, float zoom, std::span<const MergedFace> merged) {
  io.Fonts->Clear();
  for (const RoleFont& role : kRoleFonts) {
    add_font(io, role, zoom);
    for (const MergedFace& face : merged)
      merge_face(io, role, zoom, face);
  }
  io.FontDefault = io.Fonts->Fonts[0];
  if (zoom == 1.0f) return;
  io.Fonts->Build();
  for (ImFont* face : io.Fonts->Fonts)
    measure_in_points(*face, zoom);
}

ImFont* font(TextRole role) {
  const ImGuiIO& io = ImGui::GetIO();
  const int index = int(role);
  if (index >= io.Fonts->Fonts.Size) return ImGui::GetFont();
  return io.Fonts->Fonts[index];
}

}  // namespace tavren::desktop::style
