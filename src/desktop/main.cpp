#include "desktop/launcher_main.hpp"

int main(int argc, char** argv) {
  return tavren::desktop::launcher_main(argc, argv);
}
