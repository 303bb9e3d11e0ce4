/*
 * Drives the viewer's menu items in a running test app and checks what a click leaves behind: the
 * log line, the preference cell, the settings file on disk, the item's mark, and the commands and
 * input events sent to the session. The tests resume the app before they touch the items, then
 * click and read those results back. Two tests take another path: one pushes clicks into the queue
 * and lets the loop's tick handle them, the other changes preferences directly and lets a redraw
 * correct the marks.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/window/tests/viewer_handlers_fixture.hpp"
#include "client_settings/settings_file.hpp"

namespace tavren::client {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ViewerHandlersTest;

// The app, preferences, log capture and session come from the base fixture; this class adds ways
// to reach the items and to read results back in a form the matchers can compare.
class MenuActionsTest : public ViewerHandlersTest {
 protected:
  // The pointer is dereferenced unchecked, so a test has to call resumed_app() before this.
  const ViewerMenuItems& items() { return *app_->menu_bar().items(); }

  // The installation-wide choices the settings file holds now.
  client_settings::Settings saved() {
    // Read from disk at each call, so a choice held only in memory would not pass for a saved one.
    return client_settings::read_client_settings(dir_ / "roaming/tavren/client.json");
  }

  // The one INFO or WARN line with this message, its fields as "name=value".
  std::vector<std::string> logged(std::string_view message) {
    const auto events = log_.with_message(message);
    // A missing or repeated line comes back as its count, such as "2 lines", which matches no
    // expected field and so fails with the reason in the output.
    if (events.size() != 1) return {fmt::format("{} lines", events.size())};
    std::vector<std::string> fields;
    // Fields keep the order they were logged in, so ElementsAre checks that order too.
    for (const auto& field : events[0].fields)
      fields.push_back(field.name + "=" + field.value);
    return fields;
  }
};

// Seven switches are clicked once each from their unset state, then the effects are checked
// together. The order of the clicks matters further down, where the session's commands are
// expected in that same order.
TEST_F(MenuActionsTest, EachChoiceAppliesSavesLogsAndMarks) {
  resumed_app();
  click(items().ten_bit);
  click(items().reduce_color);
  click(items().fps_in_title);
  click(items().swap_ctrl_meta);
  click(items().throttle_unfocused);
  click(items().play_when_unfocused);
  click(items().full_resolution);

  EXPECT_THAT(logged("10-bit preference saved; it applies from the next connect"),
              ElementsAre("ten_bit=true"));
  EXPECT_THAT(logged("colour preference saved; it applies from the next connect"),
              ElementsAre("reduce_color=true"));
  EXPECT_THAT(logged("menu: frame rate in the title bar; it applies within a second"),
              ElementsAre("on=true"));
  EXPECT_THAT(logged("keyboard: Ctrl and Command (or the Windows key) swap set, and remembered "
                     "for this destination"),
              ElementsAre("swap_ctrl_meta=true"));
  EXPECT_THAT(logged("unfocused frame-rate preference saved"),
              ElementsAre("throttle_unfocused=true"));
  EXPECT_THAT(logged("audio: unfocused playback set from the menu, and remembered"),
              ElementsAre("play_when_unfocused=true"));
  // queued=true tells that the choice was also passed to the running session, unlike the lines
  // above that wait for the next connect.
  EXPECT_THAT(logged("menu: full resolution; on, the host sends every pixel this window can "
                     "show, and off, it may send a smaller picture on a slow link"),
              ElementsAre("full_resolution=false", "queued=true"));

  // Unset full resolution counts as on, and unset unfocused muting as muting: the first
  // click turns each over.
  EXPECT_EQ(prefs_.cell(Pref::FullResolution), kCellOff);
  // The item and the preference are opposites: choosing to play when unfocused turns the muting
  // off, so a checked item goes with a cell that is off.
  EXPECT_EQ(prefs_.cell(Pref::MuteUnfocused), kCellOff);
  for (const MenuItem* item :
       {&items().ten_bit, &items().reduce_color, &items().fps_in_title, &items().swap_ctrl_meta,
        &items().throttle_unfocused, &items().play_when_unfocused}) {
    EXPECT_TRUE(item->is_checked()) << item->text();
  }
  EXPECT_FALSE(items().full_resolution.is_checked());

  const client_settings::Settings settings = saved();
  EXPECT_EQ(settings.ten_bit, true);
  EXPECT_EQ(settings.reduce_color, true);
  EXPECT_EQ(settings.fps_in_title, true);
  EXPECT_EQ(settings.swap_ctrl_meta, true);
  EXPECT_EQ(settings.throttle_unfocused, true);
  // Inverted in the file as well: play_when_unfocused=true is saved as mute_unfocused=false.
  EXPECT_EQ(settings.mute_unfocused, false);
  EXPECT_EQ(settings.full_resolution, false);

  // The focused window is not slowed; the sound comes back; the keys are let go first.
  const std::vector<SessionCommand> sent = commands();
  // Only three of the seven clicks send a command: throttling, unfocused playback and full
  // resolution. The others leave the session's command list untouched.
  EXPECT_THAT(sent, ElementsAre(SessionCommand(media::FrameRateCap{1}),
                                SessionCommand(media::AudioEnabled{true}),
                                SessionCommand(media::FullResolution{false})))
      << "no window has had the focus yet, so the slow frame rate applies";
  using protocol::input::Key;
  // The swap click sends these four releases; a key still held while its meaning changes could
  // otherwise stay down on the host.
  EXPECT_THAT(inputs(), ElementsAre(protocol::InputEvent{Key{0x1D, false}},
                                    protocol::InputEvent{Key{0xE01D, false}},
                                    protocol::InputEvent{Key{0xE05B, false}},
                                    protocol::InputEvent{Key{0xE05C, false}}));

  // With the focus held, throttling off and then on again both send an empty cap, since the slow
  // rate is for an unfocused viewer. Only these two commands are expected, so commands() must have
  // handed over the earlier three already.
  app_->focus().set_any_focused(true);
  click(items().throttle_unfocused);
  click(items().throttle_unfocused);
  EXPECT_THAT(commands(), ElementsAre(SessionCommand(media::FrameRateCap{std::nullopt}),
                                      SessionCommand(media::FrameRateCap{std::nullopt})));
}

// Frame rates and screen counts are each a choice of one: picking an item has to mark it and leave
// its neighbours unmarked.
TEST_F(MenuActionsTest, AFrameRateOrScreenCountIsSavedAndMarkedAlone) {
  // 45 is a rate the menu does not offer, so no item may be marked for it, not even the nearest.
  prefs_.store(Pref::MaxFps, 45);
  resumed_app();
  for (const auto& rate : items().frame_rates)
    EXPECT_FALSE(rate.item.is_checked()) << rate.item.text();
  click(items().frame_rates[1].item);
  EXPECT_THAT(logged("menu: frame-rate cap set and saved; it applies on the next connect"),
              ElementsAre("fps=60"));
  EXPECT_FALSE(items().frame_rates[0].item.is_checked());
  EXPECT_TRUE(items().frame_rates[1].item.is_checked());

  click(items().screen_counts[2].item);
  EXPECT_THAT(logged("menu: screen count set and saved; it applies on the next connect"),
              ElementsAre("max_monitors=3"));
  // Index 2 is the item for three screens, and the loop checks that it is the only one marked.
  for (const auto& count : items().screen_counts)
    EXPECT_EQ(count.item.is_checked(), count.count == 3) << count.item.text();
  // A click on the item already chosen leaves it marked.
  click(items().screen_counts[2].item);
  EXPECT_TRUE(items().screen_counts[2].item.is_checked());

  const client_settings::Settings settings = saved();
  EXPECT_EQ(settings.max_fps, 60u);
  EXPECT_EQ(settings.max_monitors, 3u);
  // The click replaced the 45 stored at the start, in the shared cell as well as in the file.
  EXPECT_EQ(prefs_.cell(Pref::MaxFps), 60u);
}

// The session starts without a volume cell, so the sound items must do nothing until one is put in
// place.
TEST_F(MenuActionsTest, TheSoundItemsNeedTheSessionsAudio) {
  resumed_app();
  click(items().mute);
  EXPECT_FALSE(items().mute.is_checked()) << "nothing is muted without audio output";
  click(items().volume_up);
  EXPECT_THAT(log_.with_message("audio: volume changed"), IsEmpty());

  // The test keeps its own handle to the cell it gives the session, so it can set a starting
  // volume and see what a click makes of it.
  const VolumeCell volume = new_volume_cell();
  volume->store(70);
  session_->volume.replace(volume);
  click(items().mute);
  EXPECT_TRUE(items().mute.is_checked());
  EXPECT_EQ(volume->load(), 0u);
  click(items().volume_up);
  // Up counts from the muted 0, not from the 70 before the mute: 0 + 10 = 10.
  EXPECT_EQ(volume->load(), 10u) << "a change of volume forgets the mute";
  EXPECT_FALSE(app_->sound().muted());
  // A step is 10 and the ceiling 150: 145 goes to 150 rather than 155, and the second click stays
  // there.
  volume->store(145);
  click(items().volume_up);
  click(items().volume_up);
  EXPECT_EQ(volume->load(), 150u);
  // The floor is 0: 5 - 10 stops there instead of wrapping round.
  volume->store(5);
  click(items().volume_down);
  EXPECT_EQ(volume->load(), 0u);
  // Three ups and one down since the last look at the log. The click that stayed at 150 is logged
  // too, while the one made without audio is not.
  EXPECT_EQ(log_.with_message("audio: volume changed").size(), 4u);
}

// The clicks are made in one run and their effects checked afterwards. The unknown id at the end
// must add no input event and no command to those the real items sent.
TEST_F(MenuActionsTest, TheOtherItemsDoWhatCanBeDoneAndUnknownClicksNothing) {
  resumed_app();
  app_->set_clipboard_reader([] { return std::optional<std::string>("ls -l\n"); });
  click(items().send_ctrl_alt_del);
  click(items().type_clipboard);
  click(items().usb_passthrough);
  click(items().map_drive);
  click(items().full_screen);
  click(items().network_stats);
  handle_menu_event(*app_, "no such item");

  EXPECT_EQ(log_.with_message("menu: sending Ctrl+Alt+Del to the host").size(), 1u);
  EXPECT_THAT(inputs(), ElementsAre(protocol::InputEvent{protocol::input::CtrlAltDel{}}));
  // The line break at the end of the clipboard text is dropped before sending, so six characters
  // become the five logged below.
  EXPECT_THAT(commands(), ElementsAre(SessionCommand(media::TypeClipboard{"ls -l"})));
  EXPECT_THAT(logged("typing: asked the host to type the clipboard"),
              ElementsAre("from=menu", "chars=5", "queued=true"));
  for (const std::string name : {"USB passthrough", "drive mapping"}) {
    EXPECT_EQ(
        log_.with_message(name + ": not implemented yet \u2014 this menu entry is a placeholder "
                                 "scaffold, see PLAN_USB_DRIVE.md")
            .size(),
        1u);
  }
  EXPECT_THAT(logged("menu: toggling fullscreen"), ElementsAre("was_fullscreen=false"));
  EXPECT_THAT(logged("menu: after toggle"), ElementsAre("now_fullscreen=true", "inner=1280x720"));
  EXPECT_TRUE(main_window().fullscreen);
  EXPECT_TRUE(app_->overlay().stats_visible());

  // An empty optional stands for a clipboard without text; the click then logs that instead of the
  // request to the host.
  app_->set_clipboard_reader([] { return std::optional<std::string>(); });
  click(items().type_clipboard);
  EXPECT_THAT(logged("typing: the clipboard has no text to type"), ElementsAre("from=menu"));
}

TEST_F(MenuActionsTest, ClicksWaitInTheQueueUntilTheTickReadsThem) {
  resumed_app();
  // Setting the mark on a copy reaches the item itself, as copies share it. Only this item is
  // marked beforehand, yet both preferences end up on, so the result does not hang on the mark.
  MenuItem(items().ten_bit).set_checked(true);
  clicks_.push(MenuEvent{items().ten_bit.id()});
  clicks_.push(MenuEvent{items().fps_in_title.id()});
  // Pushing alone changes nothing; the one tick below takes both clicks and leaves the queue
  // empty.
  EXPECT_EQ(prefs_.cell(Pref::TenBit), kCellUnset);
  handle_about_to_wait(*app_, loop_);
  EXPECT_EQ(prefs_.cell(Pref::TenBit), kCellOn);
  EXPECT_EQ(prefs_.cell(Pref::FpsInTitle), kCellOn);
  EXPECT_FALSE(clicks_.try_receive());
}

// Preferences and the overlay are changed here without a click, so the marks are stale until the
// redraw compares them with the current state.
TEST_F(MenuActionsTest, TheRedrawBringsTheMarksInLineWithWhatChangedElsewhere) {
  resumed_app();
  prefs_.store(Pref::SwapCtrlMeta, kCellOn);
  prefs_.store(Pref::MaxMonitors, 2);
  app_->overlay().set_stats_visible(true);
  event(window_event::RedrawRequested{});
  EXPECT_TRUE(items().swap_ctrl_meta.is_checked());
  EXPECT_TRUE(items().network_stats.is_checked());
  // Two screens is the item at index 1, the counts starting from one.
  EXPECT_TRUE(items().screen_counts[1].item.is_checked());
  EXPECT_FALSE(items().screen_counts[0].item.is_checked());
}

}  // namespace
}  // namespace tavren::client
