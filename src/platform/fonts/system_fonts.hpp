#pragma once

// The fonts installed on the system, for the characters a program's own fonts lack: fontconfig
// here, the Windows fonts folder there.

#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace tavren::platform {

// One face of a font file, and the characters it is to draw.
struct SystemFontFace {
  std::filesystem::path file;
  int face_index = 0;  // within a collection (.ttc); 0 for a single font
  std::vector<char32_t> covers;
};

class SystemFonts {
 public:
  virtual ~SystemFonts() = default;
  // Scalable faces that together draw as many of the code points as the system can, the
  // preferred first; each code point is given to one face only. Code points no face has are
  // left out; an empty list when the system has no fonts to offer.
  virtual std::vector<SystemFontFace> faces_covering(std::span<const char32_t> code_points) = 0;
};

// The system's fonts. Opening them costs nothing until the first question.
std::unique_ptr<SystemFonts> open_system_fonts();

}  // namespace tavren::platform
