/*
 * Makes an executable the desktop's handler of ticket links and files through files in the XDG
 * data folder. Projecting writes a desktop entry and a MIME package, refreshes the caches built
 * from them, and then names the entry as the default. Removal deletes the two files and refreshes
 * the caches again. Steps return a status and the first failure stops the rest, but the two
 * interface methods only log it, since the registry change is already made.
 */
#include "desktop/registration/xdg_projection.hpp"

#include <chrono>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "desktop/registration/registry_entries.hpp"
#include "env/log.hpp"
#include "platform/file_info.hpp"
#include "platform/files.hpp"
#include "platform/program.hpp"

namespace tavren::desktop {
namespace {

// The limit holds for each tool run, not for the whole projection.
constexpr std::chrono::seconds kToolLimit{20};
constexpr std::string_view kSchemeTypes[] = {"x-scheme-handler/tavren", "x-scheme-handler/vesk"};

// One argument of an Exec line: quoted, with the characters the desktop-entry rules
// reserve inside quotes escaped, "%" doubled, then backslashes escaped again for the
// entry's string value.
std::string exec_argument(std::string_view text) {
  // Two passes, because the entry's string value is unescaped before the Exec line is split into
  // arguments. For a path like /opt/a$b the first pass gives "/opt/a\$b" and the second
  // "/opt/a\\$b"; a single backslash in the path ends up as four. A lone "%" would be read as a
  // field code such as %u.
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string escaped;
  for (const char c : quoted) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

Status write_file(const std::filesystem::path& path, std::string_view text) {
  TAVREN_RETURN_IF_ERROR(platform::make_directories(path.parent_path()));
  // The text goes to a neighbouring file first, so a failed write leaves the old file at path
  // untouched. Being in the same folder, the temporary can take its place by a rename.
  auto temporary = path;
  temporary += ".tmp";
  TAVREN_RETURN_IF_ERROR(platform::write_whole_file(temporary, text));
  return platform::replace_file(temporary, path);
}

Status remove_if_present(const std::filesystem::path& path) {
  const Status removed = platform::remove_file(path);
  // A file that is already gone counts as removed, so removal can run twice.
  if (removed.ok() || platform::io_error_kind(removed.error()) == platform::IoErrorKind::NotFound) {
    return success();
  }
  return removed;
}

// Runs a desktop tool; one that is not installed is passed over.
Status run_tool(const std::vector<std::string>& argv) {
  auto status = platform::run_program(argv, kToolLimit);
  if (!status.ok()) {
    // A missing tool is no error, as a desktop without it can still use the files written. A tool
    // that ran and ended with a status other than zero does fail the projection.
    if (status.error().is<platform::ProgramMissing>()) return success();
    return std::move(status).error();
  }
  if (*status != 0) return Error(fmt::format("{} ended with status {}", argv[0], *status));
  return success();
}

Status refresh_caches(const std::filesystem::path& data_home) {
  // The tools read the files on disk, so this has to follow the writing or removing. A failure of
  // the first keeps the second from running.
  TAVREN_RETURN_IF_ERROR(run_tool({"update-mime-database", (data_home / "mime").string()}));
  return run_tool({"update-desktop-database", "-q", (data_home / "applications").string()});
}

}  // namespace

Result<std::string> desktop_entry_text(const std::filesystem::path& exe) {
  const std::string path = exe_text(exe);
  // A line break would end the Exec line early and turn the rest of the path into a line of its
  // own.
  if (path.find_first_of("\r\n") != std::string::npos) {
    return Error("the program's path holds a line break, which a desktop entry cannot hold");
  }
  // Each type ends with a semicolon, the last one too, as lists in desktop entries are written.
  std::string types;
  for (const auto type : kSchemeTypes)
    types += fmt::format("{};", type);
  types += fmt::format("{};", kTicketContentType);
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Tavren\n"
      "Comment=Opens Tavren tickets and ticket links\n"
      "Exec={} %u\n"
      "Terminal=false\n"
      "NoDisplay=true\n"
      "MimeType={}\n",
      exec_argument(path), types);
}

std::string mime_package_text() {
  // The glob becomes "*.tavren", which ties the extension to the same type that the desktop entry
  // lists.
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"{}\">\n"
      "    <comment>Tavren ticket</comment>\n"
      "    <glob pattern=\"*{}\"/>\n"
      "  </mime-type>\n"
      "</mime-info>\n",
      kTicketContentType, kTicketExtension);
}

Status XdgProjection::project(const std::filesystem::path& exe) {
  // Projecting needs a folder to write to, while remove treats its absence as nothing to do.
  if (!data_home_) return Error("no XDG data folder");
  // Built before anything is written, so a path that cannot be held leaves no files behind.
  TAVREN_ASSIGN_OR_RETURN(const std::string entry, desktop_entry_text(exe));
  TAVREN_RETURN_IF_ERROR(write_file(*data_home_ / "applications" / kDesktopEntryName, entry));
  TAVREN_RETURN_IF_ERROR(
      write_file(*data_home_ / "mime" / "packages" / kMimePackageName, mime_package_text()));
  TAVREN_RETURN_IF_ERROR(refresh_caches(*data_home_));
  // The command takes the entry's file name and then the types it should open by default. It comes
  // last because the entry must exist by then.
  std::vector<std::string> argv{"xdg-mime", "default", std::string(kDesktopEntryName)};
  for (const auto type : kSchemeTypes)
    argv.emplace_back(type);
  argv.emplace_back(kTicketContentType);
  return run_tool(argv);
}

Status XdgProjection::remove() {
  if (!data_home_) return success();
  // An error other than a missing file stops here, leaving the MIME package and the caches as they
  // are.
  TAVREN_RETURN_IF_ERROR(remove_if_present(*data_home_ / "applications" / kDesktopEntryName));
  TAVREN_RETURN_IF_ERROR(remove_if_present(*data_home_ / "mime" / "packages" / kMimePackageName));
  return refresh_caches(*data_home_);
}

// The interface returns nothing, so the log is the only place where a failure shows;
// register_ticket_handler still reports success.
void XdgProjection::registered(const std::filesystem::path& exe) {
  if (const Status done = project(exe); !done.ok()) {
    log::warn(
        log::kRegisterTarget,
        "xdg: could not make this copy the desktop's handler of tickets: " + done.error().full());
  }
}

void XdgProjection::unregistered() {
  if (const Status done = remove(); !done.ok()) {
    log::warn(log::kRegisterTarget,
              "xdg: could not remove the desktop's ticket handler entry: " + done.error().full());
  }
}

}  // namespace tavren::desktop
