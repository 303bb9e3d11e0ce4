/*
 * Routes the window's input, builds the menu row and draws it, as separate steps joined by member
 * state. offer records pointer, button, wheel and key state and decides who keeps an event;
 * lay_out turns that state into one toolkit frame and refreshes the row's box, the item boxes and
 * a signature of the draw data; paint draws the latest such frame. Routing therefore works from
 * the box of the previous pass. Choices other than volume changes go into a single command slot,
 * which take_command empties. paint does nothing until lay_out has run once.
 */
#include "client/window/flyout/flyout_menu.hpp"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include "client/present/native/gl.hpp"
#include "client/window/native/imgui_shared.hpp"
#include "protocol/overloaded.hpp"

namespace tavren::client {
namespace {

constexpr const char* kPlayWhenUnfocusedTip =
    "Keep hearing the remote machine while you work in another window. Remembered for this "
    "destination.";
constexpr const char* kTenBitTip =
    "Smoother gradients, less banding. Needs an HEVC host that supports it; the host refuses "
    "harmlessly if not. Takes effect on the next connect, and is remembered for this destination.";
constexpr const char* kReduceColourTip =
    "Spends fewer bits on colour and none on sharpness: measured at 15% less bandwidth with no "
    "loss of text legibility. Not for colour-critical work. Takes effect on the next connect, and "
    "is remembered for this destination.";
constexpr const char* kSwapTip =
    "Ctrl works as the Windows (Command) key on the remote desktop and the Windows key as Ctrl, "
    "for a host that expects a Mac keyboard. Applies to the next key you press; remembered for "
    "this destination.";
constexpr const char* kFullResolutionTip =
    "Keeps text and fine lines as drawn: the host sends every pixel this window can show, however "
    "slow the link, and compresses harder where the picture moves. Untick to let it send a "
    "smaller picture on a slow link instead, which is smoother in motion and softer everywhere. "
    "Applies immediately; remembered for this destination.";
constexpr const char* kSlowTip =
    "Drops to 1 frame per second while this window is in the background, saving bandwidth and "
    "host CPU. Leave off if you watch this session while working elsewhere -- a dashboard or a "
    "build log will stop updating. Applies immediately; remembered for this destination.";
constexpr const char* kTypeClipboardTip =
    "Types the text on this computer's clipboard into the host, one key at a time. For a password "
    "box that will not take a paste: the lock screen, the sign-in screen, a UAC prompt. One line, "
    "at most 256 characters.";

// In pixels; show_volume uses it both to reserve room in the row and to size the slider, so the
// two agree.
constexpr float kSliderWidth = 120.0f;
constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
    ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;

// An unset preference reads as off here, so items whose unset state means something else compare
// the cell themselves.
bool pref_on(const ViewerPrefs& prefs, Pref pref) {
  return prefs.cell(pref) == kCellOn;
}

// The toolkit's tick box is a square as high as a frame, followed by the inner gap and the text.
// The sum has to follow the toolkit's own layout, because place decides on it before the item is
// drawn.
float check_width(const char* text) {
  const ImGuiStyle& style = ImGui::GetStyle();
  return ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize(text).x;
}

float button_width(const char* text) {
  return ImGui::CalcTextSize(text).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

}  // namespace

FlyoutMenu::FlyoutMenu(bool stats_visible) : statistics_tick_(stats_visible) {}

Result<std::unique_ptr<FlyoutMenu>> FlyoutMenu::create(bool stats_visible) {
  std::unique_ptr<FlyoutMenu> menu(new FlyoutMenu(stats_visible));
  TAVREN_RETURN_IF_ERROR(menu->start());
  return menu;
}

Status FlyoutMenu::start() {
  ImGuiContextScope scope(nullptr);
  context_ = make_menu_context();
  if (context_ == nullptr) return Error("the full-screen menu's toolkit context could not be made");
  ImGuiIO& io = ImGui::GetIO();
  ImGui::StyleColorsDark();
  // Its own pixels, so that it lays out before its renderer exists.
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  if (pixels == nullptr) return Error("the full-screen menu's font could not be made");
  // No input backend fills the map, so it starts as unmapped. KeysDown is indexed by SDL scancode
  // in offer, and the entries set below tell the toolkit which scancodes stand for its named keys.
  for (int key = 0; key < ImGuiKey_COUNT; ++key)
    io.KeyMap[key] = -1;
  io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
  io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
  io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
  io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
  return success();
}

FlyoutMenu::~FlyoutMenu() {
  // A failed start still ends here through the unique_ptr in create, possibly before a context was
  // made.
  if (context_ == nullptr) return;
  ImGuiContextScope scope(context_);
  // Its GL objects go from the context and window they were made on; the main window
  // outlives its menu.
  if (renderer_started_ && SDL_GL_MakeCurrent(gl_window_, gl_context_) == 0) {
    // Has to come before DestroyContext, since the renderer keeps its state with the toolkit
    // context.
    ImGui_ImplOpenGL3_Shutdown();
  }
  ImGui::DestroyContext(context_);
}

bool FlyoutMenu::wants_pointer_at(float x, float y) const {
  // The strip spans the whole width, so x is not tested. With a strip of 12, y = 11.9 is inside
  // while 12 and -1 are not.
  if (y >= 0.0f && y < kRevealStrip) return true;
  // A button pressed on it comes up there too.
  return dragging_ || menu_buttons_ != 0 || (row_ && row_->holds(x, y));
}

bool FlyoutMenu::shows_for_pointer_at(float x, float y) {
  if (wants_pointer_at(x, y)) return true;
  // Without this the old box would still count: a pointer returning at y = 20 would bring the menu
  // back although only the strip should.
  row_.reset();
  hovered_ = false;
  return false;
}

// Remembers by bit who got a press, so that its release can follow it. A press at y = 5 sets the
// bit in menu_buttons_, and a release at y = 300 is then still the menu's. Buttons with a negative
// toolkit index are routed the same way but are not shown to the toolkit.
bool FlyoutMenu::take_button(uint8_t button, bool pressed) {
  const uint32_t bit = button_bit(button);
  const int index = toolkit_button(button);
  if (pressed) {
    const bool take = wants_pointer_at(pointer_x_, pointer_y_);
    (take ? menu_buttons_ : host_buttons_) |= bit;
    // The second flag outlives a release that arrives before the next pass; feed_input clears it
    // after one use.
    if (take && index >= 0) buttons_down_[size_t(index)] = buttons_pressed_[size_t(index)] = true;
    return take;
  }
  // Cleared whoever owned the press, so the toolkit cannot be left with a button held down.
  if (index >= 0) buttons_down_[size_t(index)] = false;
  if ((menu_buttons_ & bit) != 0) {
    menu_buttons_ &= ~bit;
    return true;
  }
  if ((host_buttons_ & bit) != 0) {
    host_buttons_ &= ~bit;
    return false;
  }
  // No press is on record, for instance one made before the menu was shown, so the position
  // decides.
  return wants_pointer_at(pointer_x_, pointer_y_);
}

bool FlyoutMenu::take_key(const window_event::Key& key, bool wanted) {
  // A key's repeats and its release go where its press went: a key the host saw go down
  // comes up there too, whatever the menu wants by then.
  if (!key.pressed) return keys_taken_.erase(key.scancode) > 0;
  if (key.repeat) return keys_taken_.contains(key.scancode);
  if (wanted) {
    keys_taken_.insert(key.scancode);
  } else {
    // Drops an entry left by an earlier press whose release never arrived, or this key's repeats
    // and release would go to the menu.
    keys_taken_.erase(key.scancode);
  }
  return wanted;
}

bool FlyoutMenu::offer(const WindowEvent& event) {
  ImGuiContextScope scope(context_);
  ImGuiIO& io = ImGui::GetIO();
  return std::visit(
      protocol::Overloaded{
          [&](const window_event::PointerMoved& e) {
            pointer_x_ = float(e.x);
            pointer_y_ = float(e.y);
            return wants_pointer_at(pointer_x_, pointer_y_);
          },
          [&](const window_event::Button& e) { return take_button(e.button, e.pressed); },
          [&](const window_event::Wheel& e) {
            if (!wants_pointer_at(pointer_x_, pointer_y_)) return false;
            // Added up because several wheel events can arrive between two passes.
            wheel_ += float(e.dy);
            return true;
          },
          [&](const window_event::Key& e) {
            // Scancodes outside the toolkit's array are still routed below, but must not be
            // written.
            if (e.scancode >= 0 && e.scancode < int32_t(IM_ARRAYSIZE(io.KeysDown))) {
              io.KeysDown[e.scancode] = e.pressed;
            }
            // The toolkit is told of the key even when the host gets it. WantCaptureKeyboard was
            // worked out in the last pass, so it lags an item's activation until the next one.
            return take_key(e, io.WantCaptureKeyboard);
          },
          [&](const window_event::ModifiersChanged& e) {
            // Modifiers are copied and not kept, so the menu and the host both know of them.
            io.KeyShift = e.state.shift;
            io.KeyCtrl = e.state.ctrl;
            io.KeyAlt = e.state.alt;
            io.KeySuper = e.state.logo;
            return false;
          },
          [&](const window_event::PointerLeft&) {
            // A position outside the strip and the row; it is also how the toolkit is told that
            // there is no pointer.
            pointer_x_ = pointer_y_ = -FLT_MAX;
            return false;
          },
          [&](const window_event::Focused& e) {
            // A release may go to another window after this, which would leave the toolkit with a
            // button held down.
            if (!e.focused) buttons_down_ = {};
            return false;
          },
          [](const auto&) { return false; },
      },
      event);
}

void FlyoutMenu::feed_input(double seconds, PhysicalSize size) {
  ImGuiIO& io = ImGui::GetIO();
  // A window of zero width or height still gives the toolkit a display of at least one pixel.
  io.DisplaySize = ImVec2(float(std::max(size.width, 1u)), float(std::max(size.height, 1u)));
  io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
  // The toolkit needs a time step above zero, and a long pause should not count in full: 0 becomes
  // 0.001 and 5 seconds become 1.
  io.DeltaTime = float(std::clamp(seconds, 1e-3, 1.0));
  io.MousePos = ImVec2(pointer_x_, pointer_y_);
  // A press since the last pass counts as held for one pass, so that a quick click is seen.
  for (size_t i = 0; i < kButtons; ++i) {
    io.MouseDown[i] = buttons_down_[i] || buttons_pressed_[i];
    buttons_pressed_[i] = false;
  }
  // Taken and zeroed together, so that a turn of the wheel is used in one pass only.
  io.MouseWheel = std::exchange(wheel_, 0.0f);
}

// Runs one whole toolkit frame. Input has to be in place before NewFrame, and the draw data that
// the signature is taken from exists only after Render. It stays valid until the next NewFrame,
// which lets paint draw it later or more than once.
void FlyoutMenu::lay_out(PhysicalSize size, const ViewerPrefs& prefs,
                         const std::optional<VolumeCell>& volume, double seconds) {
  ImGuiContextScope scope(context_);
  feed_input(seconds, size);
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  // A height of 0 makes the toolkit fit the window to its rows, so the row's box grows when items
  // wrap.
  ImGui::SetNextWindowSize(ImVec2(ImGui::GetIO().DisplaySize.x, 0.0f));
  items_.clear();
  tooltip_.clear();
  if (ImGui::Begin("vesk_flyout_menu", nullptr, kPanelFlags)) {
    show_items(prefs, volume);
    // The flag keeps this true while an item in the window is held, as when the slider is being
    // dragged.
    hovered_ = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    const ImVec2 at = ImGui::GetWindowPos();
    const ImVec2 extent = ImGui::GetWindowSize();
    row_ = FlyoutBox{at.x, at.y, at.x + extent.x, at.y + extent.y};
  }
  ImGui::End();
  // Read after the items were submitted, so it covers one activated in this very pass;
  // wants_pointer_at then keeps the pointer wherever it goes.
  dragging_ = ImGui::IsAnyItemActive();
  ImGui::Render();
  signature_ = signature_of(ImGui::GetDrawData());
  laid_out_ = true;
}

// The numbers given to choose identify the commands and do not follow the order on screen. Ticks
// other than Network Stats are read from the preferences on each pass, so a click shows only once
// its command has changed them. Volume and Mute act at once and send no command.
void FlyoutMenu::show_items(const ViewerPrefs& prefs, const std::optional<VolumeCell>& volume) {
  first_in_row_ = true;
  // This tick is the menu's own and is flipped by the toolkit in place; the command carries no
  // state, which is read through statistics_ticked instead.
  if (check_item("Network Stats", &statistics_tick_)) choose(0);
  if (volume && *volume) show_volume(*volume);
  // Unset counts as muting.
  bool plays = prefs.cell(Pref::MuteUnfocused) == kCellOff;
  if (check_item("Play When Unfocused", &plays, kPlayWhenUnfocusedTip)) choose(1, plays);
  show_screens(prefs);
  bool ten_bit = pref_on(prefs, Pref::TenBit);
  if (check_item("10-bit Colour (HEVC)", &ten_bit, kTenBitTip)) choose(2, ten_bit);
  bool reduce = pref_on(prefs, Pref::ReduceColor);
  if (check_item("Reduce Colour Detail", &reduce, kReduceColourTip)) choose(4, reduce);
  bool swap = pref_on(prefs, Pref::SwapCtrlMeta);
  if (check_item("Swap Ctrl and Windows Key", &swap, kSwapTip)) choose(7, swap);
  // Unset counts as on.
  bool full = prefs.cell(Pref::FullResolution) != kCellOff;
  if (check_item("Full Resolution", &full, kFullResolutionTip)) choose(6, full);
  bool slow = pref_on(prefs, Pref::ThrottleUnfocused);
  if (check_item("Slow When Unfocused", &slow, kSlowTip)) choose(5, slow);
  if (button_item("USB Passthrough\u2026")) choose(9);
  if (button_item("Map Drive\u2026")) choose(10);
  if (button_item("Send Ctrl+Alt+Del")) choose(11);
  if (button_item("Type Clipboard", kTypeClipboardTip)) choose(12);
  if (button_item("Leave Full Screen")) choose(8);
}

// saved_volume_ doubles as the muted flag. Muting at 80 saves 80 and stores 0; unmuting stores 80
// again and empties it.
void FlyoutMenu::show_volume(const VolumeCell& volume) {
  place(ImGui::CalcTextSize("Volume").x + ImGui::GetStyle().ItemSpacing.x + kSliderWidth);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Volume");
  ImGui::SameLine();
  const bool muted = saved_volume_.has_value();
  // While muted the slider shows 0 and cannot be moved, so the saved level stays the one to
  // restore. The Mute box lies outside the disabled part and stays clickable.
  ImGui::BeginDisabled(muted);
  int percent = int(std::min(volume->load(), kMaxVolumePercent));
  ImGui::SetNextItemWidth(kSliderWidth);
  if (ImGui::SliderInt("##volume", &percent, 0, int(kMaxVolumePercent), "%d%%",
                       ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput)) {
    volume->store(std::min(uint32_t(std::max(percent, 0)), kMaxVolumePercent));
  }
  note_item("Volume", nullptr);
  ImGui::EndDisabled();
  bool mute = muted;
  if (check_item("Mute", &mute)) {
    if (mute) {
      saved_volume_ = volume->load();
      volume->store(0);
    } else {
      volume->store(std::min(*saved_volume_, kMaxVolumePercent));
      saved_volume_.reset();
    }
  }
}

void FlyoutMenu::show_screens(const ViewerPrefs& prefs) {
  // Only 1 to 4 have a button: a stored 0 marks 1, and a stored 7 marks 4.
  const uint16_t shown =
      prefs.max_monitors() == 0 ? 1 : std::min<uint16_t>(prefs.max_monitors(), 4);
  // Room is asked for once for the whole group, so a row break falls before the caption and not
  // between the buttons.
  place(ImGui::CalcTextSize("Screens").x + 4 * check_width("4"));
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Screens");
  for (uint16_t count = 1; count <= 4; ++count) {
    ImGui::SameLine();
    const std::string text = std::to_string(count);
    // The toolkit hides what follows ## but uses it to tell items apart, so the button reads just
    // "2".
    const std::string id = text + "##screens";
    // A click on the count already shown sends nothing.
    if (ImGui::RadioButton(id.c_str(), count == shown) && count != shown) choose(3, false, count);
    note_item(("Screens " + text).c_str(), nullptr);
  }
}

// Items flow left to right and onto a new row where the window ends.
void FlyoutMenu::place(float width) {
  // The first item starts the row, so it must not be joined to one before it.
  if (std::exchange(first_in_row_, false)) return;
  ImGui::SameLine();
  // After SameLine the space available is what is left beside the last item. With 100 pixels left,
  // an item 140 wide moves to the next row and one 90 wide stays.
  if (ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
}

bool FlyoutMenu::check_item(const char* text, bool* ticked, const char* tooltip) {
  place(check_width(text));
  const bool clicked = ImGui::Checkbox(text, ticked);
  note_item(text, tooltip);
  return clicked;
}

bool FlyoutMenu::button_item(const char* text, const char* tooltip) {
  place(button_width(text));
  const bool clicked = ImGui::Button(text);
  note_item(text, tooltip);
  return clicked;
}

// Has to be called right after its item, because the toolkit's box and hover queries refer to the
// last item submitted.
void FlyoutMenu::note_item(const char* text, const char* tooltip) {
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  items_[text] = FlyoutBox{min.x, min.y, max.x, max.y};
  if (tooltip == nullptr || !ImGui::IsItemHovered()) return;
  tooltip_ = tooltip;
  ImGui::BeginTooltip();
  // The wrap follows the font size: at 13 pixels a line breaks at 416.
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
  ImGui::TextUnformatted(tooltip);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// There is one slot, so a later choice replaces one that has not been taken yet.
void FlyoutMenu::choose(uint8_t code, bool ticked, uint16_t value) {
  command_ = FlyoutCommand{code, ticked, value};
}

std::optional<FlyoutCommand> FlyoutMenu::take_command() {
  return std::exchange(command_, std::nullopt);
}

std::optional<FlyoutBox> FlyoutMenu::item_box(std::string_view text) const {
  const auto found = items_.find(text);
  if (found == items_.end()) return std::nullopt;
  return found->second;
}

// Appearing or disappearing needs a paint. While the menu stays visible only a changed signature
// does, and while it stays hidden nothing does.
bool FlyoutMenu::needs_paint(bool shown) const {
  if (shown != on_screen_) return true;
  return shown && signature_ != painted_signature_;
}

void FlyoutMenu::paint(const DrawTarget& target) {
  if (!laid_out_) return;
  ImGuiContextScope scope(context_);
  if (!renderer_started_ && !renderer_failed_) {
    // Made in the frame's pass, where the GL context is current on the main window.
    renderer_started_ = ImGui_ImplOpenGL3_Init("#version 330 core");
    gl_window_ = SDL_GL_GetCurrentWindow();
    gl_context_ = SDL_GL_GetCurrentContext();
    // A failure is final and later frames skip the menu. renderer_started_ stays true when only
    // the device objects failed, so the destructor still shuts the renderer down.
    renderer_failed_ = !renderer_started_ || !ImGui_ImplOpenGL3_CreateDeviceObjects();
  }
  if (renderer_failed_) return;
  ImDrawData* data = ImGui::GetDrawData();
  if (data == nullptr) return;
  // A pass laid out before the renderer made the font's texture names none.
  const ImTextureID font = ImGui::GetIO().Fonts->TexID;
  for (int i = 0; i < data->CmdListsCount; ++i) {
    for (ImDrawCmd& command : data->CmdLists[i]->CmdBuffer) {
      if (command.TextureId == ImTextureID{}) command.TextureId = font;
    }
  }
  gl::BindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  // The toolkit's colours are meant as they are, not encoded again.
  gl::Disable(GL_FRAMEBUFFER_SRGB);
  ImGui_ImplOpenGL3_RenderDrawData(data);
  // Recorded only after drawing, so a frame that returned early above still counts as unpainted.
  painted_signature_ = signature_;
  on_screen_ = true;
}

}  // namespace tavren::client
