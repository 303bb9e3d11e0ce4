/*
 * Turns the bundled PNG into a shared window icon by decoding it and then creating the icon, where
 * a failure of either step logs a warning and yields null.
 */
#include "client/window/icon/window_icon.hpp"

#include "client/window/icon/icon_png.hpp"
#include "env/log.hpp"

namespace tavren::client {

std::shared_ptr<const WindowIcon> make_app_icon(std::span<const uint8_t> png) {
  auto pixels = decode_icon_png(png);
  if (!pixels.ok()) {
    log::warn(log::kClientTarget, "the bundled icon did not decode",
              {{"error", pixels.error().full()}});
    return nullptr;
  }
  auto icon = make_window_icon(pixels->rgba, pixels->width, pixels->height);
  if (!icon.ok()) {
    log::warn(log::kClientTarget, "the bundled icon was refused", {{"error", icon.error().full()}});
    return nullptr;
  }
  return std::move(icon).value();
}

std::shared_ptr<const WindowIcon> window_icon() {
  // Initialised on the first call only, so a null from a failure is kept too and not tried again.
  static const std::shared_ptr<const WindowIcon> icon = make_app_icon(bundled_icon_png());
  return icon;
}

WindowAttributes with_app_icon(WindowAttributes attributes) {
  attributes.icon = window_icon();
  return attributes;
}

}  // namespace tavren::client
