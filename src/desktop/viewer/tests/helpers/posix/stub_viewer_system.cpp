#include "desktop/viewer/tests/helpers/stub_viewer_system.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace tavren::testing::stub_viewer {

bool stdin_is_null() {
  struct stat in {};
  struct stat null {};
  // Device numbers are compared, not paths, so a descriptor counts however the null device was
  // opened.
  return ::fstat(0, &in) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(in.st_mode) &&
         in.st_rdev == null.st_rdev;
}

std::string inherited_descriptors() {
  std::string out;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return "unknown";
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    // Leaves out the dot entries, the three standard streams and the descriptor that this listing
    // itself opened.
    if (entry->d_name[0] == '.' || fd <= 2 || fd == own) continue;
    if (!out.empty()) out += ',';
    out += std::to_string(fd);
  }
  ::closedir(dir);
  return out;
}

void write_to(int stream, const std::string& text) {
  if (::write(stream, text.data(), text.size()) < 0) std::_Exit(90);
}

void die_of_signal(int number) {
  ::signal(number, SIG_DFL);
  ::raise(number);
  // Reached only if the signal did not end the process, for example because it is blocked.
  std::_Exit(91);
}

bool file_exists(const char* path) {
  return ::access(path, F_OK) == 0;
}

bool show_window(const char*) {
  return false;
}

void handle_window_messages() {}

}  // namespace tavren::testing::stub_viewer
