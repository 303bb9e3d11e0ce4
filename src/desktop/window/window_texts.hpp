#pragma once

#include <cstdint>

namespace tavren::desktop {

struct LauncherApp;

// The copies of the saved connections and the portal's desktops whose texts were noted last:
// a frame in which neither was replaced does not go through their thousands of names again.
struct NotedLists {
  std::uint64_t settings_generation = 0;
  std::uint64_t desktops_generation = 0;
  friend bool operator==(const NotedLists&, const NotedLists&) = default;
};

// Hands the texts of the window's state that may hold any script (names of desktops,
// connections and deployments, what is typed, notices) to the fallback fonts, which ask for
// the atlas to be built again when one holds a character the atlas lacks. Texts of the
// program's own are Latin and stay out.
void note_window_texts(LauncherApp& app);

}  // namespace tavren::desktop
