#include <cstdio>

int main() {
  std::fputs("tavren: the launcher is not available in this build yet.\n", stderr);
  return 1;
}
