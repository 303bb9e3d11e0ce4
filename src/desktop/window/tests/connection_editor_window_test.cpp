// The connection editor of the real launcher: a new entry typed and saved lands in the file
// beside what was there, a nameless one writes nothing, and a damaged file is left alone.

#include <regex>
#include <string>

#include "desktop/window/tests/pages_window_fixture.hpp"

namespace tavren::desktop {
namespace {

using tavren::testing::read_whole_file;

// Points of the 1100 x 860 window's editor for a new entry with a portal typed.
constexpr int kFieldX = 370, kNameY = 257, kPortalY = 357;
constexpr int kSaveX = 81, kSaveY = 718, kMessageHeight = 41;

const std::string kOffice =
    "    \"c-office\": {\n      \"id\": \"c-office\",\n      \"name\": \"Office\",\n"
    "      \"broker\": \"127.0.0.1:9\",\n      \"tenant\": \"\",\n      \"desktop\": \"d\",\n"
    "      \"host_id\": \"host-a\",\n      \"last_used_unix_ms\": 0\n    }";

std::string file_with(const std::string& connections) {
  return "{\n  \"max_fps\": null,\n  \"mute_unfocused\": null,\n  \"destinations\": {},\n"
         "  \"connections\": {\n" +
         connections + "\n  }\n}";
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
      std::chrono::seconds(10)))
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
  EXPECT_TRUE(white_at(900, 300, std::chrono::seconds(2))) << "the editor stays open";
}

}  // namespace
}  // namespace tavren::desktop
