// The connection editor's own rules: how an entry opens, what Save checks and builds, and
// the removal question.

#include <gtest/gtest.h>

#include "desktop/window/editor/connection_editor.hpp"

namespace tavren::desktop::editor {
namespace {

using client_settings::Connection;

// The prefix stands twice in the portal to show that stripping repeats. Only portal_text is
// stripped: the connection itself must still equal the entry it was opened with.
TEST(ConnectionEditorTest, OpensWithThePortalWithoutItsHttpsPrefixes) {
  Connection entry{"c-1", "Office", "", "t", "d", "https://https://portal.test", "h", 5};
  const ConnectionEditor editor = open_connection_editor(entry);
  EXPECT_EQ(editor.connection, entry);
  EXPECT_EQ(editor.portal_text, "portal.test");
  EXPECT_FALSE(editor.error);
  EXPECT_FALSE(editor.confirm_remove);
  EXPECT_TRUE(editor.focus_name);
  // An entry without a portal opens with an empty field.
  EXPECT_EQ(open_connection_editor(Connection{}).portal_text, "");
}

TEST(ConnectionEditorTest, SaveTrimsNormalisesAndRefusesInItsOrder) {
  struct Case {
    const char* name;
    const char* portal;
    std::variant<std::optional<std::string>, std::string> result;  // saved portal, or message
  };
  // An empty portal saves as none, a bare host gains https, and port 443 is dropped as the https
  // default while 8443 stays. The last case has both a blank name and a bad portal and expects the
  // name's message, which pins the order of the checks.
  const Case cases[] = {
      {"  Lab ", "", std::optional<std::string>()},
      {"Lab", " portal.test ", std::optional<std::string>("https://portal.test")},
      {"Lab", "portal.test:443", std::optional<std::string>("https://portal.test")},
      {"Lab", "portal.test:8443", std::optional<std::string>("https://portal.test:8443")},
      {"   ", "", std::string("A connection needs a display name.")},
      {"", "http://bad host/", std::string("A connection needs a display name.")},
  };
  for (const Case& c : cases) {
    // The padded fields must come back trimmed, while the id, "h" and 7 pass through unchanged.
    ConnectionEditor editor =
        open_connection_editor({"c-1", c.name, " b:1 ", " t ", " d ", std::nullopt, "h", 7});
    // The entry itself has no portal, so a saved one can only come from this text.
    editor.portal_text = c.portal;
    const auto saved = entry_to_save(editor);
    // The type held tells the outcome: a plain string is a refusal, an optional is the saved
    // portal.
    if (const auto* message = std::get_if<std::string>(&c.result)) {
      ASSERT_TRUE(std::holds_alternative<std::string>(saved)) << c.name;
      EXPECT_EQ(std::get<std::string>(saved), *message);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<Connection>(saved)) << c.portal;
    EXPECT_EQ(std::get<Connection>(saved),
              (Connection{"c-1", "Lab", "b:1", "t", "d",
                          std::get<std::optional<std::string>>(c.result), "h", 7}));
  }
  // Plain http is refused; the message's wording is left open.
  ConnectionEditor bad = open_connection_editor({});
  bad.connection.name = "Lab";
  bad.portal_text = "http://portal.test";
  ASSERT_TRUE(std::holds_alternative<std::string>(entry_to_save(bad)));
}

TEST(ConnectionEditorTest, TheRemovalQuestionQuotesTheTrimmedName) {
  EXPECT_EQ(removal_question("  Office "),
            "Remove \u201cOffice\u201d? Its saved details go; the machine and anything on it are "
            "untouched.");
  // A name of spaces only falls back to "this connection" instead of empty quotes.
  EXPECT_EQ(removal_question(" "),
            "Remove this connection? Its saved details go; the machine and anything on it are "
            "untouched.");
}

}  // namespace
}  // namespace tavren::desktop::editor
