#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "client/window/flyout/flyout_menu.hpp"
#include "client/window/tests/hung_clipboard_owner.hpp"
#include "client/window/tests/viewer_window_binary_fixture.hpp"
#include "peers/fake_lane_host.hpp"

namespace tavren::client {
namespace {

using namespace viewer_window_testing;
using protocol::InputEvent;
using protocol::MouseButton;
namespace input = protocol::input;

InputEvent host_key(uint32_t code, bool pressed) {
  return InputEvent{input::Key{code, pressed}};
}
InputEvent host_button(MouseButton which, bool pressed) {
  return InputEvent{input::Button{which, pressed}};
}

// Where the drawn menu bar's View entries stand, in window pixels.
constexpr Spot kSwapItem{50, 186};
constexpr Spot kTypeClipboardItem{50, 220};
// The host's screen: 4:3 in the 16:9 window, so the video stands between two bars.
constexpr uint32_t kHostWidth = 640;
constexpr uint32_t kHostHeight = 480;
constexpr int kVideoLeft = 160;  // 960 × 720 in the 1280 × 720 client area
constexpr int kVideoRight = 1119;

// The viewer in a session with a host that records every input event and lane message.
class ViewerInputBinaryTest : public ViewerWindowBinaryTest {
 protected:
  // The viewer's window is up and its session starting; `host_clipboard`, when given, is
  // what the host sends as each clipboard lane opens.
  void open_session(std::optional<std::string_view> host_clipboard = std::nullopt) {
    PatternHostOptions pattern;
    pattern.monitors = {{0, kHostWidth, kHostHeight}};
    pattern.period = 250ms;
    pattern.clipboard = protocol::ClipboardDirection::Both;
    FakeMediaHostOptions options;
    options.script = std::make_shared<PatternHostScript>(pattern);
    host_.emplace(options);
    if (host_clipboard) {
      host_->lanes().greet_clipboard_lanes(tavren::testing::clipboard_body(
          0, std::vector<uint8_t>(host_clipboard->begin(), host_clipboard->end())));
    }
    broker_.emplace(FakeBroker::granting(client::testing::capture_grant_json(
        "session-1", protocol::to_string(host_->address()), false, host_->pin())));
    use_session_environment();
    env_.set("TAVREN_LOG", "info,vesk_client=debug,vesk_clipboard=debug");
    start_window_manager();
    start_viewer({"connect", protocol::to_string(broker_->address()), "acme", "-", "desk-1"},
                 "^Tavren \u2014 desk-1$");
  }
  void start_session() {
    open_session();
    ASSERT_TRUE(wait_until([&] { return geometry().second > kSessionHeight; }, kLimit));
    strip_ = geometry().second - kSessionHeight;
    // The first picture sets the video's size, which places the pointer.
    ASSERT_TRUE(wait_until(
        [&] {
          const std::vector<uint8_t> shot = screenshot();
          const auto pixel = [&](int x, int y) {
            const uint8_t* p = &shot[(size_t(y) * kSessionWidth + size_t(x)) * 3];
            return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
          };
          const int middle = int(strip_) + int(kSessionHeight) / 2;
          return shot.size() >= size_t{kSessionWidth} * (strip_ + kSessionHeight) * 3 &&
                 pixel(80, middle) == 0 && pixel(640, middle) != 0;
        },
        kLimit))
        << log();
    ASSERT_TRUE(tool({"xdotool", "windowactivate", "--sync", window_}));
  }

  std::vector<InputEvent> received() { return host_->lanes().input(); }
  // Waits until the host has received `events` in this order, other events between them.
  ::testing::AssertionResult host_receives(const std::vector<InputEvent>& events) {
    const auto in_order = [&] {
      const std::vector<InputEvent> got = received();
      auto at = got.begin();
      for (const InputEvent& wanted : events) {
        at = std::find(at, got.end(), wanted);
        if (at == got.end()) return false;
        ++at;
      }
      return true;
    };
    if (wait_until(in_order, kLimit)) return ::testing::AssertionSuccess();
    std::string keys;
    for (const InputEvent& got : received()) {
      if (const auto* key = std::get_if<input::Key>(&got.event)) {
        keys += fmt::format(" {:x}{}", key->scan_code, key->pressed ? "+" : "-");
      }
    }
    return ::testing::AssertionFailure() << received().size() << " events, not those in order;"
                                         << " the keys:" << keys;
  }
  bool host_got(const InputEvent& event) {
    const std::vector<InputEvent> got = received();
    return std::find(got.begin(), got.end(), event) != got.end();
  }
  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_TRUE(tool(args)) << args[1];
  }
  void move_to(int x, int y) {
    xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(int(strip_) + y)});
  }
  // The clipboard as another program sets it: xclip stays behind as its owner.
  void copy_locally(const std::string& text) {
    const auto file = dir_ / "clip.txt";
    dir_.write("clip.txt", text);
    ASSERT_TRUE(tool({"xclip", "-selection", "clipboard", "-i", file.string()}));
  }
  // Waits for the host's latest clipboard text to be `wanted`; says what it got if it never is.
  ::testing::AssertionResult host_clipboard_becomes(const std::string& wanted) {
    std::string last;
    const bool reached = host_->lanes().wait_for(
        [&] {
          const auto updates = host_->lanes().clipboard();
          if (updates.empty()) return false;
          last.assign(updates.back().bytes.begin(), updates.back().bytes.end());
          return last == wanted;
        },
        kLimit);
    if (reached) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the host got \"" << last << "\"\n" << log();
  }
  // The text, or nothing while the clipboard's owner does not answer.
  std::string local_clipboard() {
    return tool({"timeout", "1", "xclip", "-selection", "clipboard", "-o"}).value_or("");
  }
  void close_viewer() {
    press_alt_f4_on(window_);
    EXPECT_EQ(viewer_->wait_for(kLimit), 0) << log();
  }

  // From the opening of the clipboard lane until `kHostClipboard` is the local clipboard.
  void expect_host_clipboard_locally() {
    const auto lane_open = [&] {
      const std::vector<uint8_t> kinds = host_->lanes().lane_kinds();
      return std::find(kinds.begin(), kinds.end(), tavren::testing::kClipboardLaneByte) !=
             kinds.end();
    };
    ASSERT_TRUE(host_->lanes().wait_for(lane_open, kLimit)) << log();
    const auto opened = std::chrono::steady_clock::now();
    // Line ends as the local desktop writes them; Wine's X11 driver hands X programs a
    // Windows text's CR LF as LF.
    const std::string expected = std::string("from the host \u00e9") +
                                 (program_.under_wine() ? "\n" : "\r\n") + "second line";
    std::string seen;
    EXPECT_TRUE(wait_until([&] { return (seen = local_clipboard()) == expected; }, 20s))
        << "the local clipboard holds \"" << seen << "\"\n"
        << log();
    const auto taken = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - opened);
    RecordProperty("lane_open_to_local_clipboard_ms", std::to_string(taken.count()));
    std::printf("xclip read %s %lld ms after the lane opened\n", fmt::format("{:?}", seen).c_str(),
                static_cast<long long>(taken.count()));
    EXPECT_FALSE(contains(log(), "did not take the write")) << log();
  }
  static constexpr std::string_view kHostClipboard = "from the host \u00e9\nsecond line";

  // Under Wine the system's keyboard hook takes the keys, and the window grabs nothing: Wine
  // grabs only the pointer, for a confinement. The window manager's key grabs on the root
  // window (openbox: Alt+Tab, Alt+F4, Alt+Esc) then take those combinations from the X server
  // before any window of Wine, and so before the hook, sees them. Windows hands them to the
  // hook first; here they go to the window itself, past the window manager's grabs, and the
  // rest as a person types them.
  void press_past_the_window_manager() {
    const auto send_keys = [&](std::vector<std::string> steps) {
      steps.insert(steps.begin(), {TAVREN_X_SEND_KEYS, window_});
      ASSERT_TRUE(tool(steps)) << steps[2];
    };
    xdotool({"key", "super"});
    EXPECT_TRUE(host_receives({host_key(0xE05B, true), host_key(0xE05B, false)})) << log();
    xdotool({"keydown", "super"});
    xdotool({"key", "a"});
    xdotool({"keyup", "super"});
    EXPECT_TRUE(host_receives({host_key(0xE05B, true), host_key(0x1E, true), host_key(0x1E, false),
                               host_key(0xE05B, false)}))
        << log();
    send_keys({"+Alt_L", "+Tab", "-Tab", "-Alt_L"});
    send_keys({"+Alt_L", "+F4", "-F4", "-Alt_L"});
    // Alt goes the window's way and Tab or F4 the hook's, which waits for it.
    EXPECT_TRUE(host_receives({host_key(0x38, true), host_key(0x0F, true), host_key(0x0F, false),
                               host_key(0x38, false), host_key(0x38, true), host_key(0x3E, true),
                               host_key(0x3E, false), host_key(0x38, false)}))
        << log();
    // Ctrl comes up first: Esc's release is still the hook's, as its press was.
    xdotool({"key", "ctrl+Escape"});
    EXPECT_TRUE(host_receives(
        {host_key(0x1D, true), host_key(0x01, true), host_key(0x1D, false), host_key(0x01, false)}))
        << log();
    keep_shot("full-screen-after-the-system-keys");
  }

  std::optional<FakeMediaHost> host_;
  std::optional<FakeBroker> broker_;
  uint32_t strip_ = 0;
};

TEST_F(ViewerInputBinaryTest, KeysPointerWheelAndButtonsReachTheHostAsTheyArePressed) {
  start_session();
  xdotool({"type", "ab"});
  EXPECT_TRUE(host_receives(
      {host_key(0x1E, true), host_key(0x1E, false), host_key(0x30, true), host_key(0x30, false)}));
  xdotool({"key", "Up", "KP_8", "Control_R", "F12"});
  EXPECT_TRUE(host_receives({host_key(0xE048, true), host_key(0xE048, false), host_key(0x48, true),
                             host_key(0x48, false), host_key(0xE01D, true), host_key(0xE01D, false),
                             host_key(0x58, true), host_key(0x58, false)}));

  // Corners of the video, a letterbox bar, the middle.
  move_to(kVideoLeft, 0);
  move_to(kVideoRight, int(kSessionHeight) - 1);
  move_to(50, 100);
  move_to(640, 360);
  EXPECT_TRUE(host_receives({InputEvent{input::PointerMove{0, 0, 0}},
                             InputEvent{input::PointerMove{65535, 65535, 0}},
                             InputEvent{input::PointerMove{0, 9115, 0}},
                             InputEvent{input::PointerMove{32802, 32813, 0}}}));

  for (const char* which : {"4", "5", "6", "7", "1", "2", "3", "8", "9"}) {
    xdotool({"click", which});
  }
  EXPECT_TRUE(host_receives(
      {InputEvent{input::Wheel{0, 120}}, InputEvent{input::Wheel{0, -120}},
       InputEvent{input::Wheel{-120, 0}}, InputEvent{input::Wheel{120, 0}},
       host_button(MouseButton::left(), true), host_button(MouseButton::left(), false),
       host_button(MouseButton::middle(), true), host_button(MouseButton::middle(), false),
       host_button(MouseButton::right(), true), host_button(MouseButton::right(), false),
       host_button(MouseButton::extra_button(1), true),
       host_button(MouseButton::extra_button(1), false),
       host_button(MouseButton::extra_button(2), true),
       host_button(MouseButton::extra_button(2), false)}));
  close_viewer();
}

// With the swap chosen in the menu, Left Ctrl goes as the Windows key; the four releases come
// first.
TEST_F(ViewerInputBinaryTest, WithTheSwapChosenLeftCtrlReachesTheHostAsTheWindowsKey) {
  start_session();
  click(kViewMenu);
  ASSERT_TRUE(menu_drawn_at(kSwapItem));
  click(kSwapItem);
  ASSERT_TRUE(logged("keyboard: Ctrl and Command (or the Windows key) swap set")) << log();
  xdotool({"key", "Control_L", "Super_L"});
  EXPECT_TRUE(
      host_receives({host_key(0x1D, false), host_key(0xE01D, false), host_key(0xE05B, false),
                     host_key(0xE05C, false), host_key(0xE05B, true), host_key(0xE05B, false),
                     host_key(0x1D, true), host_key(0x1D, false)}));
  close_viewer();
}

TEST_F(ViewerInputBinaryTest, TheViewersShortcutsActHereAndNeverReachTheHostAsKeys) {
  start_session();
  xdotool({"key", "ctrl+alt+End"});
  EXPECT_TRUE(host_receives({host_key(0x1D, true), host_key(0x38, true),
                             InputEvent{input::CtrlAltDel{}}, host_key(0xE04F, false)}));
  EXPECT_TRUE(logged("ctrl+alt+end: sending Ctrl+Alt+Del to the host")) << log();

  // The help overlay draws its lines over the left bar, which is black without it.
  const auto bar_has_text = [&] {
    const std::vector<uint8_t> shot = screenshot();
    for (uint32_t y = strip_; y < strip_ + 150 && (y + 1) * kSessionWidth * 3 <= shot.size(); ++y) {
      for (uint32_t x = 0; x < 150; ++x) {
        const uint8_t* p = &shot[(size_t{y} * kSessionWidth + x) * 3];
        if (p[0] > 128 || p[1] > 128 || p[2] > 128) return true;
      }
    }
    return false;
  };
  ASSERT_FALSE(bar_has_text());
  xdotool({"key", "ctrl+alt+h"});
  EXPECT_TRUE(wait_until(bar_has_text, kLimit));
  xdotool({"key", "ctrl+alt+h"});
  EXPECT_TRUE(wait_until([&] { return !bar_has_text(); }, kLimit));
  xdotool({"key", "ctrl+alt+n"});
  EXPECT_TRUE(logged("ctrl+alt+n: statistics overlay on=true")) << log();

  for (const char* keys : {"ctrl+alt+Up", "ctrl+alt+Down", "ctrl+alt+m", "ctrl+alt+n"}) {
    xdotool({"key", keys});
  }
  xdotool({"key", "x"});
  ASSERT_TRUE(host_receives({host_key(0x2D, true), host_key(0x2D, false)}));
  for (const uint32_t taken : {0xE04Fu, 0x23u, 0x31u, 0xE048u, 0xE050u, 0x32u}) {
    EXPECT_FALSE(host_got(host_key(taken, true))) << std::hex << taken;
  }
  close_viewer();
}

TEST_F(ViewerInputBinaryTest, KeysHeldWhenTheWindowLosesTheFocusAreReleasedOnTheHost) {
  start_session();
  xdotool({"keydown", "Control_L"});
  ASSERT_TRUE(host_receives({host_key(0x1D, true)}));
  auto other = tavren::testing::ChildProcess::start(
      {"display", "-title", "another window", "-size", "200x200", "xc:white"},
      dir_ / "display.log");
  ASSERT_THAT(other, IsOk());
  std::string other_window;
  ASSERT_TRUE(wait_until(
      [&] {
        other_window = trimmed({"xdotool", "search", "--name", "another window"});
        return !other_window.empty() && other_window.find('\n') == std::string::npos;
      },
      kLimit));
  xdotool({"windowactivate", "--sync", other_window});
  EXPECT_TRUE(host_receives({host_key(0x1D, true), host_key(0x1D, false)}));
  xdotool({"keyup", "Control_L"});
  other->stop();
  xdotool({"windowactivate", "--sync", window_});
  close_viewer();
}

TEST_F(ViewerInputBinaryTest, TheClipboardGoesBothWays) {
  start_session();
  copy_locally("copied here");
  ASSERT_TRUE(host_->lanes().wait_for(
      [&] {
        for (const auto& update : host_->lanes().clipboard()) {
          if (std::string(update.bytes.begin(), update.bytes.end()) == "copied here") return true;
        }
        return false;
      },
      kLimit))
      << log();

  host_->lanes().send_clipboard_body(
      tavren::testing::clipboard_body(0, {'f', 'r', 'o', 'm', ' ', 'h'}));
  EXPECT_TRUE(wait_until([&] { return local_clipboard() == "from h"; }, kLimit)) << log();
  close_viewer();
}

// Under Wine, another Windows program on the viewer's desktop copies and pastes: the text goes
// through the system clipboard that both programs share, not through the X selection.
TEST_F(ViewerInputBinaryTest, TheClipboardGoesBothWaysWithAnotherWindowsProgram) {
  const char* peer = std::getenv("TAVREN_TEST_WINE_CLIPBOARD_PEER");
  if (!program_.under_wine() || peer == nullptr) {
    GTEST_SKIP() << "another Windows program's clipboard: under Wine, with "
                    "TAVREN_TEST_WINE_CLIPBOARD_PEER";
  }
  start_session();
  const std::string copied = "copied in another program \u00e9";
  ASSERT_TRUE(tool({"wine", peer, "copy", copied}));
  EXPECT_TRUE(host_clipboard_becomes(copied));

  const std::string sent = "from the host \u00fc";
  host_->lanes().send_clipboard_body(
      tavren::testing::clipboard_body(0, std::vector<uint8_t>(sent.begin(), sent.end())));
  std::string pasted;
  EXPECT_TRUE(wait_until(
      [&] {
        return (pasted = tool({"wine", peer, "paste"}).value_or("")) == sent;
      },
      kLimit))
      << "the other program pasted \"" << pasted << "\"\n"
      << log();
  close_viewer();
}

// The menu's entry types the clipboard on the host; a text with a line break in it is not
// typed.
TEST_F(ViewerInputBinaryTest, TheClipboardIsTypedOnRequest) {
  start_session();
  copy_locally("type me\n");
  ASSERT_TRUE(wait_until(
      [&] {
        const auto updates = host_->lanes().clipboard();
        return !updates.empty() &&
               std::string(updates.back().bytes.begin(), updates.back().bytes.end()) == "type me\n";
      },
      kLimit));
  click(kViewMenu);
  ASSERT_TRUE(menu_drawn_at(kTypeClipboardItem));
  click(kTypeClipboardItem);
  EXPECT_TRUE(logged("typing: asked the host to type the clipboard from=menu chars=7 queued=true"))
      << log();
  EXPECT_TRUE(host_->lanes().wait_for(
      [&] { return host_->lanes().type_requests() == std::vector<std::string>{"type me"}; },
      kLimit));
  EXPECT_TRUE(logged("typing: the host typed the clipboard")) << log();

  copy_locally("one\ttwo");
  click(kViewMenu);
  ASSERT_TRUE(menu_drawn_at(kTypeClipboardItem));
  click(kTypeClipboardItem);
  EXPECT_TRUE(
      logged("typing: not typing the clipboard from=menu why=the clipboard holds a line "
             "break"))
      << log();
  EXPECT_EQ(host_->lanes().type_requests().size(), 1u);
  close_viewer();
}

// The host sends its clipboard the moment the lane opens, as the window starts showing the
// session; the text is the local clipboard soon after, whatever the window was doing.
TEST_F(ViewerInputBinaryTest, TheHostsClipboardSentAsTheLaneOpensReachesTheLocalClipboard) {
  open_session(kHostClipboard);
  expect_host_clipboard_locally();
  close_viewer();
}

// A program that holds the clipboard and never answers keeps the window's loop in each of
// the lane's reads for a good while, as a loop busy at connect is: the host's text still
// waits for the loop, and then replaces that program's clipboard.
TEST_F(ViewerInputBinaryTest, TheHostsClipboardWaitsForAWindowLoopBusyWhenTheLaneOpens) {
  testing::HungClipboardOwner owner;
  ASSERT_TRUE(owner.take(display_));
  open_session(kHostClipboard);
  expect_host_clipboard_locally();
  close_viewer();
}

// What the local clipboard hands over is not always UTF-8; the host gets valid text, with
// U+FFFD for each broken sequence (an encoded surrogate among them).
TEST_F(ViewerInputBinaryTest, ClipboardBytesThatAreNotUtf8ReachTheHostRepaired) {
  start_session();
  copy_locally("ok \xFF\xFE end \xED\xA0\x80Z cut \xE2\x82");
  const std::string repaired = "ok \uFFFD\uFFFD end \uFFFDZ cut \uFFFD";
  EXPECT_TRUE(host_clipboard_becomes(repaired));
  close_viewer();
}

// The window reads the clipboard for the session's lane; an owner that never answers holds
// the window a while at each read, but the lane's read gives up within its bound and the
// session goes on.
TEST_F(ViewerInputBinaryTest, AClipboardOwnerThatNeverAnswersLeavesTheSessionWorking) {
  start_session();
  const std::string gave_up =
      "clipboard: the window loop did not answer in time; reading nothing waited_ms=50";
  const size_t before = count_of(log(), gave_up);
  {
    testing::HungClipboardOwner owner;
    ASSERT_TRUE(owner.take(display_));
    EXPECT_TRUE(wait_until([&] { return count_of(log(), gave_up) > before + 2; }, kLimit)) << log();
    xdotool({"type", "q"});
    EXPECT_TRUE(host_receives({host_key(0x10, true), host_key(0x10, false)})) << log();
  }
  copy_locally("after the hang");
  EXPECT_TRUE(host_->lanes().wait_for(
      [&] {
        const auto updates = host_->lanes().clipboard();
        return !updates.empty() && std::string(updates.back().bytes.begin(),
                                               updates.back().bytes.end()) == "after the hang";
      },
      kLimit))
      << log();
  EXPECT_FALSE(contains(log(), "session ended")) << log();
  close_viewer();
}

// Where the full-screen menu puts an item on a 1920 × 1080 screen in a session with sound:
// the viewer's own layout, made here with the same toolkit defaults.
Spot flyout_item(std::string_view item) {
  auto menu = FlyoutMenu::create(false);
  if (!menu.ok()) return {-1, -1};
  const ViewerPrefs prefs;
  (*menu)->lay_out({1920, 1080}, prefs, new_volume_cell(), 0.016);
  const auto box = (*menu)->item_box(item);
  if (!box) return {-1, -1};
  return {int((box->left + box->right) / 2), int((box->top + box->bottom) / 2)};
}

// In full screen the window takes the whole display without a frame, and the keys the
// window manager would act on go to the host; the menu along the top shows only with the
// pointer there and keeps its clicks; a key the capture holds is released when it ends.
TEST_F(ViewerInputBinaryTest, FullScreenHoldsTheInputAndItsMenuKeepsItsClicks) {
  start_session();
  auto other = ChildProcess::start({"xlogo", "-name", "another-program"}, dir_ / "xlogo.log");
  ASSERT_THAT(other, IsOk());
  ASSERT_TRUE(wait_until(
      [&] {
        return !trimmed({"xdotool", "search", "--classname", "another-program"}).empty();
      },
      kLimit));
  xdotool({"windowactivate", "--sync", window_});
  move_to(640, 360);
  xdotool({"key", "F11"});
  ASSERT_TRUE(wait_until(
      [&] {
        return contains(trimmed({"xprop", "-id", window_, "_NET_WM_STATE"}),
                        "_NET_WM_STATE_FULLSCREEN") &&
               geometry() == std::pair<uint32_t, uint32_t>{1920, 1080};
      },
      kLimit))
      << log();
  const auto info = trimmed({"xwininfo", "-id", window_});
  EXPECT_TRUE(contains(info, "Absolute upper-left X:  0") &&
              contains(info, "Absolute upper-left Y:  0"))
      << info;
  EXPECT_TRUE(
      logged("client: window resized; telling the host its new render target "
             "window=1920x1080"))
      << log();
  // No strip: the picture, 1440 × 1080 between two bars, starts on the top row.
  const auto picture_on_top = [&] {
    const std::vector<uint8_t> shot = screenshot();
    if (shot.size() < size_t{1920} * 1080 * 3 || shows_a_bar(shot, 1920, 19)) return false;
    const uint8_t* bar = &shot[100 * 3];
    const uint8_t* picture = &shot[960 * 3];
    return bar[0] == 0 && bar[1] == 0 && bar[2] == 0 && picture[0] + picture[1] + picture[2] > 0;
  };
  EXPECT_TRUE(wait_until(picture_on_top, kLimit));

  const std::string viewer_window = trimmed({"xdotool", "getactivewindow"});
  if (program_.under_wine()) {
    press_past_the_window_manager();
    if (HasFatalFailure()) return;
  } else {
    xdotool({"key", "super"});
    xdotool({"key", "alt+Tab"});
    xdotool({"key", "alt+F4"});
    xdotool({"key", "ctrl+Escape"});
    EXPECT_TRUE(host_receives({host_key(0xE05B, true), host_key(0xE05B, false),
                               host_key(0x38, true), host_key(0x0F, true), host_key(0x38, false),
                               host_key(0x0F, false), host_key(0x38, true), host_key(0x3E, true),
                               host_key(0x38, false), host_key(0x3E, false), host_key(0x1D, true),
                               host_key(0x01, true), host_key(0x1D, false), host_key(0x01, false)}))
        << log();
  }
  EXPECT_EQ(trimmed({"xdotool", "getactivewindow"}), viewer_window) << "openbox did not act";
  EXPECT_TRUE(
      contains(trimmed({"xprop", "-id", window_, "_NET_WM_STATE"}), "_NET_WM_STATE_FULLSCREEN"));
  EXPECT_TRUE(viewer_->running());

  // The menu: not below the top strip, then there; a click on it is its own.
  const auto menu_shown = [&] {
    const std::vector<uint8_t> shot = screenshot();
    if (shot.size() < size_t{1920} * 1080 * 3) return false;
    const uint8_t* p = &shot[(size_t{4} * 1920 + 1000) * 3];
    return p[0] < 40 && p[1] < 40 && p[2] < 40;  // its dark panel over the picture
  };
  xdotool({"mousemove", "1000", "12"});
  EXPECT_FALSE(wait_until(menu_shown, 1s)) << "a real wait: the menu must not come";
  xdotool({"mousemove", "1000", "11"});
  EXPECT_TRUE(wait_until(menu_shown, kLimit));
  const size_t buttons_before = received().size();
  const Spot send_cad = flyout_item("Send Ctrl+Alt+Del");
  xdotool({"mousemove", std::to_string(send_cad.x), std::to_string(send_cad.y)});
  xdotool({"click", "1"});
  EXPECT_TRUE(host_receives({InputEvent{input::CtrlAltDel{}}})) << log();
  EXPECT_TRUE(logged("fly-out menu: sending Ctrl+Alt+Del to the host"));
  const std::vector<InputEvent> since = received();
  for (size_t i = buttons_before; i < since.size(); ++i) {
    EXPECT_FALSE(std::holds_alternative<input::Button>(since[i].event))
        << "a click reached the host";
  }
  // Hidden, it does not come back where its row stood; the strip shows it again.
  xdotool({"mousemove", "1000", "900"});
  EXPECT_TRUE(wait_until([&] { return !menu_shown(); }, kLimit));
  xdotool({"mousemove", std::to_string(send_cad.x), std::to_string(send_cad.y)});
  EXPECT_FALSE(wait_until(menu_shown, 1s)) << "a real wait: the menu must not come back";
  xdotool({"mousemove", "1000", "11"});
  EXPECT_TRUE(wait_until(menu_shown, kLimit));
  keep_shot("full-screen-menu-shown");

  // Super held while leaving by the menu: the host gets its release.
  const auto releases = [&] {
    const std::vector<InputEvent> got = received();
    return std::count(got.begin(), got.end(), host_key(0xE05B, false));
  };
  const auto released_before = releases();
  xdotool({"keydown", "super"});
  EXPECT_TRUE(host_receives({host_key(0xE05B, true)}));
  const Spot leave = flyout_item("Leave Full Screen");
  xdotool({"mousemove", std::to_string(leave.x), std::to_string(leave.y)});
  xdotool({"click", "1"});
  EXPECT_TRUE(logged("fly-out menu: leaving fullscreen")) << log();
  EXPECT_TRUE(wait_until(
      [&] {
        return geometry() == std::pair{kSessionWidth, kSessionHeight + strip_};
      },
      kLimit));
  // Before the key comes up: the capture's end released it.
  EXPECT_TRUE(wait_until([&] { return releases() == released_before + 1; }, kLimit))
      << releases() << " releases, " << released_before << " before";
  xdotool({"keyup", "super"});
  close_viewer();
}

}  // namespace
}  // namespace tavren::client
