// The connection editor of the real launcher: a new entry typed and saved lands in the file
// beside what was there, a nameless one writes nothing, a damaged file is left alone, a
// machine's choices are written at once, a removal asks first, and Esc backs out in order.

#include <chrono>
#include <cstdint>
#include <regex>
#include <string>

#include "desktop/window/tests/pages_window_fixture.hpp"

namespace tavren::desktop {
namespace {

using namespace std::chrono_literals;
using tavren::testing::read_whole_file;

// Points of the 1100 x 860 window's editor for a new entry with a portal typed.
constexpr int kFieldX = 370, kNameY = 257, kPortalY = 357;
constexpr int kSaveX = 81, kSaveY = 718, kMessageHeight = 41;
// Points of the 1100 x 1240 window: the list's second row, and the editor of an entry that
// knows its machine, with no portal.
constexpr int kEditX = 927, kOfficeRowY = 470;
constexpr int kScreens3X = 223, kScreensY = 794, kAutomaticX = 97, kAv1X = 344, kCodecY = 921;
constexpr int kRemoveX = 640, kButtonsY = 1034, kRemoveEntryX = 91, kRemoveEntryY = 1075;
// The list's one row, the editor's Save for an entry without a machine, the shortcuts
// overlay's title bar, the deployment chooser with its "Connect to a server..." and a spot
// of the bare panel.
constexpr int kLabRowY = 382, kLabSaveY = 817;
constexpr int kOverlayTitleX = 600, kOverlayTitleY = 512;
constexpr int kChooserX = 290, kChooserY = 28, kAllDeploymentsY = 74;
constexpr int kConnectItemX = 237, kConnectItemY = 109;
constexpr int kBackdropX = 1080, kBackdropY = 1200;
const std::string kPanel = "srgb(241,243,246)";

const std::string kOffice =
    "    \"c-office\": {\n      \"id\": \"c-office\",\n      \"name\": \"Office\",\n"
    "      \"broker\": \"127.0.0.1:9\",\n      \"tenant\": \"\",\n      \"desktop\": \"d\",\n"
    "      \"host_id\": \"host-a\",\n      \"last_used_unix_ms\": 0\n    }";

const std::string kLab =
    "    \"c-lab\": {\n      \"id\": \"c-lab\",\n      \"name\": \"Lab\",\n"
    "      \"broker\": \"\",\n      \"tenant\": \"\",\n      \"desktop\": \"l\",\n"
    "      \"host_id\": null,\n      \"last_used_unix_ms\": 0\n    }";

// The file as the settings format lays it out, two spaces a level, keys in their order.
std::string file_with(const std::string& connections, const std::string& destinations = "{}") {
  return "{\n  \"max_fps\": null,\n  \"mute_unfocused\": null,\n  \"destinations\": " +
         destinations + ",\n  \"connections\": {\n" + connections + "\n  }\n}";
}

// The destinations holding the one machine "host-a": the options always written, `fields`,
// then its last use.
std::string machine(const std::string& fields, const std::string& last_used) {
  return "{\n    \"host-a\": {\n      \"max_fps\": null,\n      \"mute_unfocused\": null,\n" +
         fields + "      \"last_used_unix_ms\": " + last_used + "\n    }\n  }";
}

std::uint64_t unix_ms_now() {
  return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count());
}

class ConnectionEditorWindowTest : public PagesWindowTest {
 protected:
  void open_new_connection() {
    resize(1100, 860);
    // The form's card, where the list shows the bare panel.
    ASSERT_TRUE(keys_until_white({"ctrl+n"}, 900, 300)) << log();
  }
};

TEST_F(ConnectionEditorWindowTest, ANewEntryIsSavedTrimmedWithItsPortalNormalised) {
  write_file(settings_file(), file_with(kOffice));
  start_launcher();
  open_new_connection();
  const std::string before = read_whole_file(settings_file());
  // The name field takes the focus a frame after the form is first drawn; a click makes sure.
  click(kFieldX, kNameY);
  type("  Lab  ");
  click(kFieldX, kPortalY);
  type("portal.test:8443");
  shoot("editor-typed");
  click(kSaveX, kSaveY);
  std::string saved;
  ASSERT_TRUE(tavren::testing::wait_until(
      [&] {
        saved = read_whole_file(settings_file());
        return saved != before;
      },
      kLimit))
      << log();
  std::smatch id;
  ASSERT_TRUE(std::regex_search(saved, id, std::regex("\"(c-[0-9a-f]+-[0-9a-f]+)\": \\{")));
  const std::string lab = "    \"" + id[1].str() + "\": {\n      \"id\": \"" + id[1].str() +
                          "\",\n      \"name\": \"Lab\",\n      \"broker\": \"\",\n"
                          "      \"tenant\": \"\",\n      \"desktop\": \"\",\n"
                          "      \"portal\": \"https://portal.test:8443\",\n"
                          "      \"host_id\": null,\n      \"last_used_unix_ms\": 0\n    }";
  const bool new_id_sorts_first = id[1].str() < "c-office";
  EXPECT_EQ(saved, file_with(new_id_sorts_first ? lab + ",\n" + kOffice : kOffice + ",\n" + lab));
  // Saved: back on the list, whose rows leave no white card where the form was.
  EXPECT_TRUE(tavren::testing::wait_until(
      [&] {
        const std::string there = pixel(900, 300);
        return there != "white" && there != "srgb(255,255,255)";
      },
      kLimit))
      << pixel(900, 300) << " " << shoot("editor-saved");
}

TEST_F(ConnectionEditorWindowTest, ANamelessEntryOrADamagedFileWritesNothing) {
  const std::string damaged = "{\"connections\": {\"c-1\": ";
  write_file(settings_file(), damaged);
  start_launcher();
  open_new_connection();
  click(kFieldX, kPortalY);
  type("portal.test");
  click(kSaveX, kSaveY);  // no name: refused in the form, whose message pushes Save down
  shoot("editor-nameless");
  click(kFieldX, kNameY);
  type("Lab");
  click(kSaveX, kSaveY + kMessageHeight);  // the file cannot be parsed: refused by the update
  ASSERT_TRUE(logged_times("the client settings file could not be saved", 1)) << log();
  shoot("editor-damaged");
  EXPECT_EQ(read_whole_file(settings_file()), damaged);
  EXPECT_TRUE(white_at(900, 300)) << "the editor stays open";
}

// An entry that knows its machine: the machine's screens and codec are written the moment
// they are chosen, to the machine's record and nothing else, and Remove asks first, then
// takes that one entry out of the file.
TEST_F(ConnectionEditorWindowTest, TheMachinesChoicesAreWrittenAtOnceAndRemoveAsksFirst) {
  write_file(settings_file(), file_with(kLab + ",\n" + kOffice));
  start_launcher();
  resize(1100, 1240);
  // The rows are drawn once the second row's card is.
  ASSERT_TRUE(white_at(600, kOfficeRowY)) << log();
  click(kEditX, kOfficeRowY);
  ASSERT_TRUE(white_at(900, 300)) << "the editor's card";
  look("editor-wide");
  if (looking()) {
    resize(720, 1240);
    look("editor-narrow");
    resize(1100, 1240);
    look("editor-wide-again");
  }

  // Each choice: the machine's record as the file lays one out, stamped with its use.
  const auto chosen = [&](const std::string& fields) {
    const auto before = unix_ms_now();
    std::string text;
    std::smatch used;
    const std::regex stamped("\"last_used_unix_ms\": ([0-9]+)\n    \\}\n  \\},");
    const bool written = tavren::testing::wait_until(
        [&] {
          text = read_whole_file(settings_file());
          return std::regex_search(text, used, stamped) &&
                 text == file_with(kLab + ",\n" + kOffice, machine(fields, used[1]));
        },
        kLimit, std::chrono::milliseconds(10));
    EXPECT_TRUE(written) << text << log();
    if (written) {
      EXPECT_GE(std::stoull(used[1]) + 2'000, before) << "the time of the choice";
      EXPECT_LE(std::stoull(used[1]), unix_ms_now());
    }
  };
  click(kScreens3X, kScreensY);
  chosen("      \"max_monitors\": 3,\n");
  EXPECT_TRUE(logged("screens set for this machine; it applies from the next connect"));
  click(kAv1X, kCodecY);
  chosen("      \"max_monitors\": 3,\n      \"codec\": \"av1\",\n");
  click(kAutomaticX, kCodecY);
  chosen("      \"max_monitors\": 3,\n");
  EXPECT_TRUE(logged_times("codec set for this machine; it applies from the next connect", 2));
  EXPECT_TRUE(contains(log(), "codec=automatic")) << log();

  const std::string before_removal = read_whole_file(settings_file());
  click(kRemoveX, kButtonsY);
  // The question, with its red "Remove" where Save stood.
  ASSERT_TRUE(colour_at(kRemoveEntryX - 30, kRemoveEntryY, "srgb(179,38,30)"))
      << shoot("no-question");
  look("editor-remove-question");
  EXPECT_EQ(read_whole_file(settings_file()), before_removal) << "the question writes nothing";
  click(kRemoveEntryX, kRemoveEntryY);
  std::smatch used;
  ASSERT_TRUE(std::regex_search(before_removal, used,
                                std::regex("\"last_used_unix_ms\": ([0-9]+)\n    \\}\n  \\},")));
  EXPECT_TRUE(file_becomes(settings_file(),
                           file_with(kLab, machine("      \"max_monitors\": 3,\n", used[1]))));
  // Back on the list, where the editor's card was.
  EXPECT_TRUE(tavren::testing::wait_until([&] { return !white_at(900, 300, 0ms); }, kLimit));
}

// Esc backs out of one thing at a time: the shortcuts overlay, then a dialog over the
// editor, and only then the editor, which keeps its edits until then; an Esc in the editor
// leaves it without saving.
TEST_F(ConnectionEditorWindowTest, EscClosesTheOverlayThenTheDialogThenTheEditor) {
  write_file(settings_file(), file_with(kLab));
  start_launcher();
  resize(1100, 1240);
  ASSERT_TRUE(white_at(600, kLabRowY)) << log();
  click(kEditX, kLabRowY);
  ASSERT_TRUE(white_at(900, 300)) << "the editor's card";
  type("Changed");  // over the name, which the field selects when the editor opens

  keys({"F1"});
  ASSERT_TRUE(colour_at(kOverlayTitleX, kOverlayTitleY, kPanel)) << shoot("no-overlay");
  look("shortcuts-overlay-wide");
  if (looking()) {
    resize(720, 1240);
    look("shortcuts-overlay-narrow");
    resize(1100, 1240);
    look("shortcuts-overlay-wide-again");
  }
  keys({"Escape"});
  ASSERT_TRUE(white_at(kOverlayTitleX, kOverlayTitleY)) << shoot("overlay-stays");

  // "Connect to a server..." from the deployment chooser: the backdrop darkens the page.
  click(kChooserX, kChooserY);
  // Its list is shown, "All deployments" chosen, before an item is clicked.
  ASSERT_TRUE(colour_at(kChooserX + 30, kAllDeploymentsY, "srgb(232,239,253)"))
      << shoot("no-chooser");
  click(kConnectItemX, kConnectItemY);
  ASSERT_TRUE(
      tavren::testing::wait_until([&] { return pixel(kBackdropX, kBackdropY) != kPanel; }, kLimit))
      << shoot("no-dialog");
  keys({"Escape"});
  ASSERT_TRUE(colour_at(kBackdropX, kBackdropY, kPanel)) << shoot("dialog-stays");
  EXPECT_TRUE(white_at(900, 300)) << "the editor stays";

  // The edit survived both: Save writes it.
  click(kSaveX, kLabSaveY);
  const std::string changed = file_with(
      "    \"c-lab\": {\n      \"id\": \"c-lab\",\n      \"name\": \"Changed\",\n"
      "      \"broker\": \"\",\n      \"tenant\": \"\",\n      \"desktop\": \"l\",\n"
      "      \"host_id\": null,\n      \"last_used_unix_ms\": 0\n    }");
  ASSERT_TRUE(file_becomes(settings_file(), changed));

  // Another edit, and Esc: back on the list with nothing written.
  ASSERT_TRUE(tavren::testing::wait_until([&] { return !white_at(900, 300, 0ms); }, kLimit));
  click(kEditX, kLabRowY);
  ASSERT_TRUE(white_at(900, 300)) << "the editor's card";
  type("Again");
  keys({"Escape"});
  ASSERT_TRUE(tavren::testing::wait_until([&] { return !white_at(900, 300, 0ms); }, kLimit))
      << shoot("editor-stays");
  EXPECT_EQ(read_whole_file(settings_file()), changed);
}

}  // namespace
}  // namespace tavren::desktop
