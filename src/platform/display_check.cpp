/*
 * Judges from the environment and the chosen video driver whether a window can be seen. One check
 * needs only the variables; the other takes the driver's name and accepts an invisible one only on
 * request.
 */
#include "platform/display_check.hpp"

#include <array>

#include <fmt/format.h>

#include "platform/environment.hpp"
#include "platform/text.hpp"

namespace tavren::platform {
namespace {

constexpr std::array<std::string_view, 3> kDriversWithoutDisplay{"offscreen", "dummy", "evdev"};
constexpr std::string_view kNoDisplay = "no display: set DISPLAY or WAYLAND_DISPLAY";

bool shows_nothing(std::string_view driver) {
  for (std::string_view name : kDriversWithoutDisplay) {
    if (iequals_ascii(driver, name)) return true;
  }
  return false;
}

// SDL reads the hint as a comma-separated list and matches names without regard to case.
bool names_driver(std::string_view list, std::string_view driver) {
  while (!list.empty()) {
    const size_t comma = list.find(',');
    // Without a comma, substr takes the whole rest, so the last name is compared before the loop
    // ends.
    if (iequals_ascii(list.substr(0, comma), driver)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// A variable that is set but empty counts as not set.
bool is_set(const std::optional<std::string>& value) {
  return value && !value->empty();
}

}  // namespace

DisplayEnv display_env_from_process() {
  return {env_text("SDL_VIDEODRIVER"), env_text("DISPLAY"), env_text("WAYLAND_DISPLAY")};
}

Status require_some_display(const DisplayEnv& env) {
  // Any requested driver passes here, even an invisible one or a name that does not exist.
  if (is_set(env.requested_drivers) || is_set(env.x11_display) || is_set(env.wayland_display)) {
    return success();
  }
  return Error(std::string(kNoDisplay));
}

Status require_visible_driver(std::string_view video_driver, const DisplayEnv& env) {
  if (!shows_nothing(video_driver)) return success();
  // With "wayland,dummy" requested, a start on "dummy" passes.
  if (env.requested_drivers && names_driver(*env.requested_drivers, video_driver)) {
    return success();
  }
  // A display was named but the driver shows nothing, so the message quotes its value; DISPLAY
  // goes first when both are set.
  if (is_set(env.x11_display) || is_set(env.wayland_display)) {
    const bool x11 = is_set(env.x11_display);
    return Error(fmt::format(
        "no display: {} {} could not be opened; set DISPLAY or WAYLAND_DISPLAY to a running one",
        x11 ? "DISPLAY" : "WAYLAND_DISPLAY", x11 ? *env.x11_display : *env.wayland_display));
  }
  return Error(std::string(kNoDisplay));
}

}  // namespace tavren::platform
