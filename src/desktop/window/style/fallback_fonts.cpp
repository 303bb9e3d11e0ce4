#include "desktop/window/style/fallback_fonts.hpp"

#include <imgui.h>

#include <algorithm>
#include <optional>
#include <type_traits>

#include <fmt/format.h>

#include "desktop/window/style/native/fonts.hpp"
#include "desktop/window/style/window_icon.hpp"
#include "env/log.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"

namespace tavren::desktop::style {
namespace {

// The header keeps ImGui out and names the atlas's characters by their width.
static_assert(std::is_same_v<ImWchar, std::uint16_t>);

// ImGui keeps characters as 16 bits: those beyond the Basic Multilingual Plane stay out.
constexpr char32_t kCodePoints = 0x10000;
// A CJK collection holds tens of megabytes.
constexpr std::size_t kFontFileLimit = std::size_t{64} << 20;

// The atlas's first-and-last pairs for a set of code points, 0-ended.
std::vector<ImWchar> glyph_ranges(std::vector<char32_t> code_points) {
  std::sort(code_points.begin(), code_points.end());
  std::vector<ImWchar> ranges;
  for (char32_t code_point : code_points) {
    if (!ranges.empty() && char32_t(ranges.back()) + 1 >= code_point) {
      ranges.back() = ImWchar(code_point);
      continue;
    }
    ranges.push_back(ImWchar(code_point));
    ranges.push_back(ImWchar(code_point));
  }
  ranges.push_back(0);
  return ranges;
}

}  // namespace

FallbackFonts::FallbackFonts(std::unique_ptr<platform::SystemFonts> system)
    : system_(std::move(system)), noted_(kCodePoints, false) {}

void FallbackFonts::note(std::string_view utf8) {
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  if (atlas.Fonts.empty()) return;
  const ImFont& body = *atlas.Fonts[0];
  for (std::size_t at = 0; at < utf8.size();) {
    // Most texts are ASCII, which the embedded faces have.
    if (static_cast<unsigned char>(utf8[at]) < 0x80) {
      ++at;
      continue;
    }
    const auto decoded = platform::decode_utf8(utf8.substr(at));
    if (!decoded) {
      ++at;
      continue;
    }
    at += decoded->length;
    const char32_t code_point = decoded->code_point;
    if (code_point >= kCodePoints || noted_[code_point]) continue;
    noted_[code_point] = true;
    if (body.FindGlyphNoFallback(ImWchar(code_point)) != nullptr) continue;
    wanted_.push_back(code_point);
    waiting_.push_back(code_point);
  }
}

void FallbackFonts::install(ImGuiIO& io, float zoom) {
  const bool looked_up = !waiting_.empty();
  if (looked_up) find_faces();
  std::vector<MergedFace> merged;
  for (const LoadedFace& face : faces_) {
    merged.push_back(
        {std::span(reinterpret_cast<const uint8_t*>(face.bytes.data()), face.bytes.size()),
         face.face_index, face.ranges.data()});
  }
  install_fonts(io, zoom, merged);
  if (!looked_up) return;
  // Rasterised here rather than at the upload, so that the line below comes once the new
  // characters are in the atlas.
  if (!io.Fonts->IsBuilt()) io.Fonts->Build();
  log::info(kStyleTarget, "the window's fonts draw characters from the system's fonts",
            {{"characters", std::uint64_t(covered_)},
             {"missing", std::uint64_t(wanted_.size() - covered_)},
             {"files", files_}});
}

void FallbackFonts::find_faces() {
  waiting_.clear();
  std::vector<LoadedFace> faces;
  covered_ = 0;
  std::vector<std::string> files;
  for (const platform::SystemFontFace& face : system_->faces_covering(wanted_)) {
    std::optional<LoadedFace> kept = take_loaded(face);
    if (!kept) continue;
    kept->ranges = glyph_ranges(face.covers);
    covered_ += face.covers.size();
    files.push_back(face.file.filename().string());
    faces.push_back(std::move(*kept));
  }
  faces_ = std::move(faces);
  files_ = fmt::format("{}", fmt::join(files, ", "));
}

// The face's bytes: those read for an earlier build, or read now; nothing when the file
// cannot be read.
std::optional<FallbackFonts::LoadedFace> FallbackFonts::take_loaded(
    const platform::SystemFontFace& face) {
  for (LoadedFace& have : faces_) {
    if (have.file == face.file && have.face_index == face.face_index) return std::move(have);
  }
  auto bytes = platform::read_file(face.file, kFontFileLimit);
  if (!bytes.ok()) {
    log::warn(kStyleTarget, "a system font could not be read",
              {{"file", face.file.string()}, {"error", bytes.error().full()}});
    return std::nullopt;
  }
  return LoadedFace{face.file, face.face_index, std::move(bytes).value(), {}};
}

}  // namespace tavren::desktop::style
