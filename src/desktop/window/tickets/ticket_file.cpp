#include "desktop/window/tickets/ticket_file.hpp"

#include <array>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/private_folder.hpp"
#include "platform/random.hpp"
#include "protocol/ticket/ticket_link.hpp"

namespace tavren::desktop {

Result<std::filesystem::path> write_private_ticket_file(const std::filesystem::path& folder,
                                                        std::string_view link) {
  TAVREN_ASSIGN_OR_RETURN(const std::string json, protocol::ticket_link_json(link));
  TAVREN_RETURN_IF_ERROR(platform::make_private_directory(folder),
                         fmt::format("making {}", folder.string()));
  std::array<uint8_t, 8> random{};
  TAVREN_RETURN_IF_ERROR(platform::fill_random(random));
  std::string name = "ticket-";
  for (uint8_t byte : random)
    name += fmt::format("{:02x}", byte);
  const std::filesystem::path path = folder / (name + ".tavren");
  TAVREN_ASSIGN_OR_RETURN(auto file, platform::create_new_file(path, false, 0600),
                          fmt::format("creating {}", path.string()));
  if (Status written = file.write_all(json); !written.ok()) {
    file.close();
    (void)platform::remove_file(path);
    return std::move(written).error().context(fmt::format("writing {}", path.string()));
  }
  return path;
}

}  // namespace tavren::desktop
