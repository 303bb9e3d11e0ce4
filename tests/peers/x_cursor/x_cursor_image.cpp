// Prints the pointer the X server shows now, as the XFixes extension gives it: a first line
// "width height xhot yhot", then one line per row of pixels as 8-digit ARGB hex, blank
// separated. For the window tests, which compare it with the host's shape.

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no X display\n");
    return 2;
  }
  int event_base = 0, error_base = 0;
  if (!XFixesQueryExtension(display, &event_base, &error_base)) {
    std::fprintf(stderr, "no XFixes extension\n");
    XCloseDisplay(display);
    return 2;
  }
  XFixesCursorImage* image = XFixesGetCursorImage(display);
  if (image == nullptr) {
    std::fprintf(stderr, "no pointer image\n");
    XCloseDisplay(display);
    return 1;
  }
  std::printf("%u %u %u %u\n", unsigned(image->width), unsigned(image->height),
              unsigned(image->xhot), unsigned(image->yhot));
  for (unsigned row = 0; row < image->height; ++row) {
    for (unsigned column = 0; column < image->width; ++column) {
      // XFixes hands 32-bit pixels in longs.
      const unsigned long pixel = image->pixels[row * image->width + column];
      std::printf(column == 0 ? "%08lx" : " %08lx", pixel & 0xffffffffUL);
    }
    std::printf("\n");
  }
  XFree(image);
  XCloseDisplay(display);
  return 0;
}
