#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "desktop/registration/handler_projection.hpp"
#include "platform/error.hpp"

namespace tavren::desktop {

inline constexpr std::string_view kDesktopEntryName = "tavren.desktop";
inline constexpr std::string_view kMimePackageName = "tavren-ticket.xml";

// The desktop entry that opens links of both schemes and ticket files with `exe`; an
// error for a path that an entry cannot hold (a line break).
Result<std::string> desktop_entry_text(const std::filesystem::path& exe);

// The shared-MIME-info package that names the ticket type and its "*.tavren" glob.
std::string mime_package_text();

// Projects the registration into the desktop's own conventions under the XDG data folder:
// the entry in applications/, the ticket type in mime/packages/, the caches rebuilt and
// the entry made the default with xdg-mime, each tool only when it is installed. Failures
// are logged: the registry stays what the status reads.
class XdgProjection final : public HandlerProjection {
 public:
  explicit XdgProjection(std::optional<std::filesystem::path> data_home)
      : data_home_(std::move(data_home)) {}

  void registered(const std::filesystem::path& exe) override;
  void unregistered() override;

  Status project(const std::filesystem::path& exe);
  Status remove();

 private:
  std::optional<std::filesystem::path> data_home_;
};

}  // namespace tavren::desktop
