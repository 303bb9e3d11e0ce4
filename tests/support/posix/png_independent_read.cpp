#include <chrono>

#include "support/child_process.hpp"
#include "support/media_fixtures.hpp"
#include "support/picture_reference.hpp"

namespace tavren::testing {

// The fixtures' Python reader, in a process of its own.
std::vector<std::optional<std::vector<uint8_t>>> read_pngs_independently(
    const std::vector<std::filesystem::path>& pngs, const TempDir& dir) {
  // The interpreter's start dominates on a loaded machine, so the readers run together.
  std::vector<std::optional<ChildProcess>> readers;
  for (const auto& png : pngs) {
    auto child =
        ChildProcess::start({"python3", fixture_path("png_to_rgba.py").string(), png.string(),
                             (dir / (png.filename().string() + ".rgba")).string()},
                            dir / (png.filename().string() + ".log"));
    readers.push_back(child.ok() ? std::optional<ChildProcess>(std::move(child).value())
                                 : std::nullopt);
  }
  std::vector<std::optional<std::vector<uint8_t>>> pictures;
  for (size_t i = 0; i < pngs.size(); ++i) {
    const bool read = readers[i] && readers[i]->wait_for(std::chrono::seconds(20)) == 0;
    pictures.push_back(
        read ? std::optional(read_file_bytes(dir / (pngs[i].filename().string() + ".rgba")))
             : std::nullopt);
  }
  return pictures;
}

}  // namespace tavren::testing
