/*
 * Checks how menu items get command numbers and what a numbered click does. The fixture builds the
 * viewer's menu, numbers its bar, and records the marks shown and the ids queued, so that a test
 * can compare both after a click. A click on a check item turns its mark over, shows it and queues
 * the item's id; marks changed by other means are shown only when show_changed_marks is called.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "client/window/menu/menu_commands.hpp"
#include "client/window/menu/viewer_menu.hpp"

namespace tavren::client {
namespace {

class MenuCommandsTest : public ::testing::Test {
 protected:
  // The menu is built from prefs_, which is therefore declared before it; the numbering needs the
  // finished bar and so waits for the constructor's body.
  MenuCommandsTest() : menu_(build_viewer_menu(prefs_)) {
    auto numbered = MenuCommands::number(*menu_.bar);
    EXPECT_TRUE(numbered.ok());
    commands_.emplace(std::move(numbered).value());
  }

  uint16_t command_of(const MenuItem& item) const {
    // An item without a number fails the test and yields 0, which is no item's command, so a later
    // click with it is refused as well.
    const auto command = commands_->command_of(item);
    EXPECT_TRUE(command) << item.text();
    return command.value_or(0);
  }
  // Each mark shown, noting whether the click was already queued then.
  MenuCommands::ShowMark recorder() {
    return [this](uint16_t command, bool checked) {
      shown_.push_back({command, checked});
      queued_when_shown_.push_back(queued_ > 0);
    };
  }
  bool click(uint32_t command) {
    const bool known = commands_->click(command, recorder(), clicks_);
    // Empties the queue after each click, so received_ gathers the ids in click order over the
    // whole test.
    while (auto event = clicks_.try_receive()) {
      received_.push_back(event->id);
      ++queued_;
    }
    return known;
  }

  ViewerPrefs prefs_;
  ViewerMenu menu_;
  // Optional because the commands exist only once number() has succeeded on the built bar.
  std::optional<MenuCommands> commands_;
  MenuEventQueue clicks_;
  std::vector<std::pair<uint16_t, bool>> shown_;
  std::vector<bool> queued_when_shown_;
  std::vector<std::string> received_;
  int queued_ = 0;
};

// Numbers run from 1 to 22 without regard to submenu borders: the two frame rates take 3 and 4,
// and the four screen counts 5 to 8, just before full resolution at 9.
TEST_F(MenuCommandsTest, ItemsAreNumberedInTheOrderTheyStandSubmenusIncluded) {
  const ViewerMenuItems& items = menu_.items;
  EXPECT_EQ(commands_->size(), 22u);
  EXPECT_EQ(command_of(items.network_stats), 1);
  EXPECT_EQ(command_of(items.full_screen), 2);
  EXPECT_EQ(command_of(items.frame_rates[0].item), 3);
  EXPECT_EQ(command_of(items.frame_rates[1].item), 4);
  EXPECT_EQ(command_of(items.screen_counts[3].item), 8);
  EXPECT_EQ(command_of(items.full_resolution), 9);
  EXPECT_EQ(command_of(items.type_clipboard), 16);
  EXPECT_EQ(command_of(items.volume_up), 17);
  EXPECT_EQ(command_of(items.map_drive), 22) << "the last, in Devices";
  // An item that was never in the bar has no number at all, rather than a spare one.
  EXPECT_FALSE(commands_->command_of(MenuItem::plain("not in the bar")));
}

TEST_F(MenuCommandsTest, ACheckItemsMarkTurnsOverAndShowsBeforeTheClickIsQueued) {
  const MenuItem& stats = menu_.items.network_stats;
  ASSERT_TRUE(click(command_of(stats)));
  EXPECT_TRUE(stats.is_checked());
  EXPECT_EQ(shown_, (std::vector<std::pair<uint16_t, bool>>{{1, true}}));
  EXPECT_EQ(queued_when_shown_, std::vector<bool>{false});
  EXPECT_EQ(received_, std::vector<std::string>{stats.id()});

  ASSERT_TRUE(click(command_of(stats)));
  EXPECT_FALSE(stats.is_checked()) << "a second click takes the mark off again";
  // shown_ still holds the first click's mark, so only its last entry belongs to this one.
  EXPECT_EQ(shown_.back(), (std::pair<uint16_t, bool>{1, false}));
}

TEST_F(MenuCommandsTest, APlainItemIsQueuedWithNoMarkAndAnUnknownCommandIsIgnored) {
  ASSERT_TRUE(click(command_of(menu_.items.full_screen)));
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(received_, std::vector<std::string>{menu_.items.full_screen.id()});

  // The first is below the numbering, the second one past its end of 22, and the third does not
  // fit in the 16 bits of a command.
  for (const uint32_t unknown : {0u, 23u, 0x10000u}) {
    EXPECT_FALSE(click(unknown)) << unknown;
  }
  EXPECT_EQ(received_.size(), 1u) << "nothing queued for a command of no item";
}

// The commands remember the mark last shown for an item and report only those that differ from it.
TEST_F(MenuCommandsTest, OnlyTheMarksTheViewerChangedAreShownAgain) {
  commands_->show_changed_marks(recorder());
  EXPECT_TRUE(shown_.empty()) << "the first marks are the menu's own";

  // Set through copies, which share their mark with the item in the bar. The mute is changed first
  // here but comes last below, because changes are shown in command order: 3, 4, 19.
  MenuItem(menu_.items.mute).set_checked(true);
  MenuItem(menu_.items.frame_rates[0].item).set_checked(false);
  MenuItem(menu_.items.frame_rates[1].item).set_checked(true);
  commands_->show_changed_marks(recorder());
  EXPECT_EQ(shown_, (std::vector<std::pair<uint16_t, bool>>{{3, false}, {4, true}, {19, true}}));

  shown_.clear();
  // The mute is on by now, so this click turns it off and shows that itself, leaving nothing for
  // show_changed_marks to add.
  ASSERT_TRUE(click(command_of(menu_.items.mute)));
  commands_->show_changed_marks(recorder());
  EXPECT_EQ(shown_, (std::vector<std::pair<uint16_t, bool>>{{19, false}}))
      << "a click's mark is shown once, by the click";
}

}  // namespace
}  // namespace tavren::client
