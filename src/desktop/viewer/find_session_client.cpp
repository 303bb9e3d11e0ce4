/*
 * Chooses the path of the viewer program from the launcher's own path, checking the current name
 * before the older one. The result may name a file that does not exist, so the caller must still
 * expect the start to fail.
 */
#include "desktop/viewer/find_session_client.hpp"

#include <system_error>

#include "platform/executable.hpp"

namespace tavren::desktop {
namespace {

// Any kind of entry counts, a folder too. A path whose status cannot be read, or a link whose
// target is gone, counts as absent.
bool entry_exists(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  return !error && status.type() != std::filesystem::file_type::not_found;
}

}  // namespace

std::filesystem::path find_session_client(
    const std::optional<std::filesystem::path>& launcher_executable) {
  const std::filesystem::path bare{platform::program_file_name(kViewerProgram)};
  if (!launcher_executable || !launcher_executable->has_parent_path()) return bare;
  const std::filesystem::path folder = launcher_executable->parent_path();
  for (const std::string_view name : {kViewerProgram, kOlderViewerProgram}) {
    const std::filesystem::path program = folder / platform::program_file_name(name);
    if (entry_exists(program)) return program;
  }
  // With neither program there, the full expected path is returned rather than the bare name, so
  // that a message about the failed start can say where the viewer belongs.
  return folder / bare;
}

std::filesystem::path find_session_client() {
  return find_session_client(platform::executable_path());
}

}  // namespace tavren::desktop
