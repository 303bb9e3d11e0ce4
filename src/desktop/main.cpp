// On Windows SDL starts the program (its WinMain) and calls this main.
#include <SDL_main.h>

#include "desktop/launcher_main.hpp"
#include "platform/parent_console.hpp"

int main(int argc, char** argv) {
  tavren::platform::use_parent_console();
  return tavren::desktop::launcher_main(argc, argv);
}
