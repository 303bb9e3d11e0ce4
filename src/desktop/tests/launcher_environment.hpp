#pragma once

// What a real launcher or desktop tool started by a test runs in: every folder it touches
// inside the test's own, none of the machine's desktop, plain info logs and no registration.

#include <cstdlib>
#include <string>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tavren::desktop {

// The user's and the system's desktop folders inside `dir`, and no desktop named, as the
// desktop tools (xdg-mime and the like) read them.
inline void isolate_desktop_folders(tavren::testing::ScopedEnv& env,
                                    const tavren::testing::TempDir& dir) {
  env.set("HOME", (dir / "home").string())
      .set("XDG_DATA_HOME", (dir / "data").string())
      .set("XDG_CONFIG_HOME", (dir / "config").string())
      .set("XDG_DATA_DIRS", (dir / "system").string())
      .set("XDG_CONFIG_DIRS", (dir / "system-config").string())
      .unset("XDG_CURRENT_DESKTOP")
      .unset("DESKTOP_SESSION")
      .unset("KDE_FULL_SESSION")
      .unset("GNOME_DESKTOP_SESSION_ID");
}

inline void isolate_launcher(tavren::testing::ScopedEnv& env, const tavren::testing::TempDir& dir) {
  isolate_desktop_folders(env, dir);
  env.set("LOCALAPPDATA", (dir / "local").string())
      .set("APPDATA", (dir / "roaming").string())
      .set("ProgramData", (dir / "programdata").string())
      .set("NO_COLOR", "1")
      .set("TAVREN_LOG", "info")
      .set("TAVREN_NO_REGISTER", "1");
  // SDL 2.26 opens a D-Bus connection for the screen saver and never lets libdbus free it,
  // and the GL driver keeps what it allocates until it is unloaded.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.set("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0");
}

}  // namespace tavren::desktop
