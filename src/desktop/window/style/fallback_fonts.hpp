#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fonts/system_fonts.hpp"

struct ImGuiIO;

namespace tavren::desktop::style {

// The system's faces for the characters of the window's texts that the embedded faces lack
// (names in Cyrillic, Greek, CJK, Arabic, ...). The window notes its texts as it draws them;
// between frames, and only when a new character appeared, the atlas is built again with the
// faces that draw them merged in after the embedded ones.
class FallbackFonts {
 public:
  explicit FallbackFonts(
      std::unique_ptr<platform::SystemFonts> system = platform::open_system_fonts());

  // A text the window draws, while a frame is drawn: its characters that neither the atlas
  // has nor an earlier note asked for wait for the next build.
  void note(std::string_view utf8);
  // Whether characters wait for the atlas to be built again.
  bool outdated() const { return !waiting_.empty(); }
  // Registers the window's fonts for `zoom`, with the system's faces for every character
  // noted so far: looked up again when characters wait.
  void install(ImGuiIO& io, float zoom);

 private:
  struct LoadedFace {
    std::filesystem::path file;
    int face_index = 0;
    std::string bytes;
    std::vector<std::uint16_t> ranges;  // ImWchar pairs, 0-ended
  };
  void find_faces();
  std::optional<LoadedFace> take_loaded(const platform::SystemFontFace& face);

  std::unique_ptr<platform::SystemFonts> system_;
  std::vector<bool> noted_;        // by code point: noted once already
  std::vector<char32_t> wanted_;   // noted, and the embedded faces lack them
  std::vector<char32_t> waiting_;  // wanted since the last build
  std::vector<LoadedFace> faces_;
  std::size_t covered_ = 0;  // of `wanted_`, by `faces_`
  std::string files_;        // the faces' file names, for the log
};

}  // namespace tavren::desktop::style
