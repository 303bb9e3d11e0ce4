#include "platform/keyboard_layout.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <memory>
#include <string_view>

namespace tavren::platform {
namespace {

struct CloseDisplay {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
struct FreeKeyboard {
  void operator()(XkbDescPtr keyboard) const { XkbFreeKeyboard(keyboard, 0, True); }
};
struct FreeText {
  void operator()(char* text) const { XFree(text); }
};

}  // namespace

// The XKB group that is active now names the layout; xkeyboard-config names every Korean layout
// "Korean ...".
bool keyboard_layout_is_korean() {
  // A connection of its own for the one question: the window library's belongs to its thread.
  const std::unique_ptr<Display, CloseDisplay> display(XOpenDisplay(nullptr));
  if (!display) return false;
  XkbStateRec state{};
  if (XkbGetState(display.get(), XkbUseCoreKbd, &state) != Success) return false;
  const std::unique_ptr<XkbDescRec, FreeKeyboard> keyboard(XkbAllocKeyboard());
  if (!keyboard || XkbGetNames(display.get(), XkbGroupNamesMask, keyboard.get()) != Success ||
      keyboard->names == nullptr || state.group >= XkbNumKbdGroups) {
    return false;
  }
  const Atom group = keyboard->names->groups[state.group];
  if (group == None) return false;
  const std::unique_ptr<char, FreeText> name(XGetAtomName(display.get(), group));
  return name && std::string_view(name.get()).find("Korean") != std::string_view::npos;
}

}  // namespace tavren::platform
