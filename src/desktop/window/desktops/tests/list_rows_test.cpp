/*
 * Checks how saved connections and a portal's desktops become one list of rows, and what each row
 * says. The path under test runs from saved_in_list_order, which sorts the entries, through
 * merge_and_filter_desktops, which folds them into the portal's desktops and filters, to
 * rows_in_deployment, which narrows the result. Small builders make the inputs, and describe()
 * turns rows into short strings so that a whole list compares in one step, order included. Most
 * tests walk a local table of cases and share no state with one another.
 */
#include "desktop/window/desktops/list_rows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/window/style/native/widgets.hpp"

namespace tavren::desktop {
namespace {

using client_settings::Connection;
using portal::Desktop;
using style::RowState;

constexpr std::string_view kPortal = "https://portal.example";
// Folding depends on both parts: an entry must be of this portal, and its tenant must be empty or
// "acme".
constexpr SignedInScope kScope{kPortal, "acme"};

// By default the entry belongs to kScope's portal, so a matching desktop is enough to fold it;
// pass std::nullopt for an entry with no portal. Tenant, broker and host_id are not set here, so a
// test that needs them assigns them afterwards. A last_used of 0 stands for never used.
Connection entry(std::string id, std::string name, std::string desktop = "",
                 std::optional<std::string> portal = std::string(kPortal),
                 std::uint64_t last_used = 0) {
  Connection c;
  c.id = std::move(id);
  c.name = std::move(name);
  c.desktop = std::move(desktop);
  c.portal = std::move(portal);
  c.last_used_unix_ms = last_used;
  return c;
}

// Leaves former_id, backend and session for the test to set.
Desktop desktop(std::string host, std::string name, bool online = true) {
  Desktop d;
  d.host = std::move(host);
  d.display_name = std::move(name);
  d.online = online;
  return d;
}

// The map iterates by id, so the order in which a test writes its entries is lost and cannot make
// a sorting check pass. A repeated id would silently keep just the last entry, so ids must be
// unique.
std::map<std::string, Connection> by_id(const std::vector<Connection>& entries) {
  std::map<std::string, Connection> map;
  for (const auto& e : entries)
    map[e.id] = e;
  return map;
}

// Each row as "host<-id" for a portal row (id "-" when nothing folded), "id" for a saved row.
std::vector<std::string> describe(const std::vector<ListRow>& rows) {
  std::vector<std::string> out;
  for (const ListRow& row : rows) {
    if (row.desktop) {
      out.push_back(row.desktop->host + "<-" + (row.saved ? row.saved->id : "-"));
    } else {
      // A row without a desktop must have an entry, because it is dereferenced here unchecked.
      out.push_back(row.saved->id);
    }
  }
  return out;
}

std::vector<std::string> ids(const std::vector<Connection>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries)
    out.push_back(e.id);
  return out;
}

TEST(ListRowsTest, SavedOrderIsLastUseThenLowerCasedNameBytesThenId) {
  // "g" leads with last use 9 and "a" ends with 0. Among the five at 5, "alpha" and "ALPHA" are
  // equal once lower-cased, so id puts c before e; "alphabet" follows as the longer string, then
  // "beta", then "éclair".
  const auto sorted = saved_in_list_order(by_id({
                                              entry("a", "zeta", "", std::nullopt, 0),
                                              entry("b", "Beta", "", std::nullopt, 5),
                                              entry("c", "alpha", "", std::nullopt, 5),
                                              entry("d", "alphabet", "", std::nullopt, 5),
                                              entry("e", "ALPHA", "", std::nullopt, 5),
                                              entry("f", "Éclair", "", std::nullopt, 5),
                                              entry("g", "newest", "", std::nullopt, 9),
                                          }),
                                          "");
  // "éclair" sorts after ASCII by its UTF-8 bytes; equal lower-cased names fall back to id.
  EXPECT_EQ(ids(sorted), (std::vector<std::string>{"g", "c", "e", "d", "b", "f", "a"}));
}

// An entry folds when its portal equals the scope's exactly, scheme included, its tenant is empty
// or the same, and its desktop names the host or the host's former id. Tenant and desktop are
// compared without surrounding white space. One failed condition leaves two rows: the bare desktop
// and the entry.
TEST(ListRowsTest, FoldTable) {
  struct Case {
    const char* what;
    Connection saved;
    bool folds;
  };
  Connection tenant_other = entry("s", "mine", "host-1");
  tenant_other.tenant = "other";
  Connection tenant_same = entry("s", "mine", "host-1");
  tenant_same.tenant = " acme ";
  const std::vector<Case> cases{
      {"trimmed desktop, empty tenant", entry("s", "mine", "  host-1 \t"), true},
      {"same tenant", tenant_same, true},
      {"another tenant", tenant_other, false},
      {"portal without its scheme", entry("s", "mine", "host-1", "portal.example"), false},
      {"another portal", entry("s", "mine", "host-1", "https://other.example"), false},
      {"no portal", entry("s", "mine", "host-1", std::nullopt), false},
      {"former id", entry("s", "mine", "old-1"), true},
  };
  Desktop d = desktop("host-1", "Desk One");
  // The same desktop answers to both ids, yet a fold through "old-1" still describes as
  // "host-1<-s", since the row shows the current host.
  d.former_id = "old-1";
  const std::vector<Desktop> desktops{d};
  for (const Case& c : cases) {
    // A ListRow refers to its desktop and entry by pointer, so both vectors are locals that
    // outlive the rows.
    const std::vector<Connection> saved{c.saved};
    const auto rows = merge_and_filter_desktops(&desktops, kScope, saved, "");
    // "host-1<--" is the arrow "<-" followed by the "-" that stands for no folded entry.
    const std::vector<std::string> expected = c.folds ? std::vector<std::string>{"host-1<-s"}
                                                      : std::vector<std::string>{"host-1<--", "s"};
    EXPECT_EQ(describe(rows), expected) << c.what;
    // The entry's name replaces the desktop's "Desk One" as the title once folded.
    if (c.folds) {
      EXPECT_EQ(row_title(rows[0]), "mine") << c.what;
    }
  }
}

TEST(ListRowsTest, MergeOrderFoldsTheMostRecentAndKeepsPortalOrder) {
  // h2 comes before h1, so sorting the portal rows by host or by name would fail the check below.
  const std::vector<Desktop> desktops{desktop("h2", "Two"), desktop("h1", "One")};
  const auto saved = saved_in_list_order(by_id({
                                             entry("older", "Old", "h1", std::string(kPortal), 10),
                                             entry("newer", "New", "h1", std::string(kPortal), 20),
                                             entry("dev", "Dev", "", std::nullopt, 15),
                                         }),
                                         "");
  // The saved order is newer (20), dev (15), older (10). h2 matches nothing, and h1 takes the
  // first match, newer. One desktop folds one entry, so older stays behind as a saved row after
  // dev, in the order it was given. The merge therefore relies on its input being sorted already.
  EXPECT_EQ(describe(merge_and_filter_desktops(&desktops, kScope, saved, "")),
            (std::vector<std::string>{"h2<--", "h1<-newer", "dev", "older"}));
  // Signed out: every saved connection is a saved row, whatever desktops are given.
  EXPECT_EQ(describe(merge_and_filter_desktops(&desktops, std::nullopt, saved, "")),
            (std::vector<std::string>{"newer", "dev", "older"}));
}

TEST(ListRowsTest, FilterTable) {
  // Folds into h1, so its name, broker and portal become searchable through that desktop's row.
  Connection folded = entry("f", "Folded", "h1");
  folded.broker = "broker.internal";
  Connection tenant = entry("t", "Plain", "", std::nullopt);
  tenant.tenant = "research-lab";
  const std::vector<Desktop> desktops{desktop("h1", "Alpha"), desktop("h2", "Beta")};
  const std::vector<Connection> saved{folded, tenant};
  struct Case {
    const char* filter;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases{
      {"", {"h1<-f", "h2<--", "t"}},
      {"   ", {"h1<-f", "h2<--", "t"}},
      {"  RESEARCH ", {"t"}},         // capitals and spaces find a lower-case tenant
      {"broker", {"h1<-f"}},          // the folded entry's broker keeps its row
      {"beta", {"h2<--"}},            // display name
      {"H2", {"h2<--"}},              // host
      {"folded", {"h1<-f"}},          // folded entry's name
      {"zzz", {}},                    // a dropped row's entry does not come back
      {"https://portal", {"h1<-f"}},  // the portal address of the folded entry
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(merge_and_filter_desktops(&desktops, kScope, saved, c.filter)), c.rows)
        << '"' << c.filter << '"';
  }
  // Without the fold the filter on its broker drops the row, and the entry is not a row either
  // (it folded, so it is taken).
  const std::vector<Connection> other_portal{entry("x", "X", "h1", "https://else")};
  // Entry x is of a different portal than the scope, so it stands apart from h1; neither it nor
  // the two desktops contain "broker", which leaves no row.
  EXPECT_TRUE(merge_and_filter_desktops(&desktops, kScope, other_portal, "broker").empty());
}

// Field and filter must go through the same lower-casing, or a match would depend on which side
// holds the capitals. "Straße" becomes "straße", which does not contain "strasse".
TEST(ListRowsTest, FilterLowerCasesFullyThroughUnicode) {
  struct Case {
    const char* name;
    const char* filter;
    bool found;
  };
  const std::vector<Case> cases{
      {"σίσυφος", "ΣΊΣΥΦΟΣ", true},
      {"ΣΊΣΥΦΟΣ", "σίσυφος", true},          // the field is lower-cased too, final sigma included
      {"i\u0307zmi\u0307r", "İZMİR", true},  // dotted capital I: i and a combining dot
      {"izmir", "İZMİR", false},
      {"Straße", "STRASSE", false},  // lower case, not case folding
      {"Ünïcode", "ÜNÏ", true},
      {"plain", "\u00a0PLAIN\u2003", true},  // Unicode white space trimmed
  };
  for (const Case& c : cases) {
    // saved_entry_matches takes a filter that is already normalised, whereas
    // merge_and_filter_desktops is given the raw text.
    EXPECT_EQ(saved_entry_matches(entry("e", c.name), normalise_filter(c.filter)), c.found)
        << c.name << " / " << c.filter;
  }
}

TEST(ListRowsTest, DeploymentScope) {
  const std::vector<Desktop> desktops{desktop("h1", "One")};
  // No desktop has the host "x", so none of the three folds and each keeps a row of its own.
  const std::vector<Connection> saved{entry("p", "At portal", "x"),
                                      entry("o", "Other", "x", "https://other"),
                                      entry("d", "Dev", "x", std::nullopt)};
  const auto rows = merge_and_filter_desktops(&desktops, kScope, saved, "");
  struct Case {
    // No value means all deployments; that is the one choice that shows entry d, which has no
    // portal.
    std::optional<std::string> chosen;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases{
      {std::nullopt, {"h1<--", "p", "o", "d"}},
      {std::string(kPortal), {"h1<--", "p"}},
      {"https://other", {"o"}},
      {"portal.example", {}},
  };
  // A portal desktop counts as part of the signed-in portal, the last argument, while a saved row
  // goes by its entry's own portal. Names are compared with their scheme, so "portal.example"
  // finds nothing.
  for (const Case& c : cases) {
    EXPECT_EQ(describe(rows_in_deployment(rows, c.chosen, kPortal)), c.rows)
        << c.chosen.value_or("<all>");
  }
  // With no signed-in portal, the h1 row belongs to no deployment and drops out, though p still
  // matches by its entry.
  EXPECT_EQ(describe(rows_in_deployment(rows, std::string(kPortal), std::nullopt)),
            (std::vector<std::string>{"p"}));
}

TEST(ListRowsTest, DeploymentNamesFromTrustSources) {
  struct Case {
    const char* source;
    std::optional<std::string> name;
  };
  const std::vector<Case> cases{
      {"https://b.example/ca.pem", "https://b.example"},
      {"https://b.example:8443/ca.pem", "https://b.example:8443"},
      {"https:///ca.pem", "https://"},  // "https://" alone is 8 bytes: it counts
      {"http://b.example/ca.pem", std::nullopt},
      {"https://b.example/root.pem", std::nullopt},
      {"/home/me/root.pem", std::nullopt},
      {"unknown", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(deployment_from_source(c.source), c.name) << c.source;
  }
  std::vector<client_settings::TrustedRoot> roots;
  for (const char* source :
       {"https://z.example/ca.pem", "https://a.example:9/ca.pem", "/tmp/file.pem",
        "https://a.example/ca.pem", "https://z.example/ca.pem"}) {
    roots.push_back({source, "", "", "", ""});
  }
  EXPECT_EQ(
      deployment_names(roots),
      (std::vector<std::string>{"https://a.example", "https://a.example:9", "https://z.example"}));
}

// The order is: running here, being connected from here, offline, a session still connecting, a
// session in use, and last idle. The first case sets running and connecting on an offline desktop
// to show that running beats both.
TEST(ListRowsTest, PortalRowStatusPrecedence) {
  const auto session = [](bool yours, std::string how, bool connecting) {
    return std::optional<portal::InUse>(portal::InUse{yours, std::move(how), connecting});
  };
  struct Case {
    const char* what;
    bool online;
    std::optional<portal::InUse> session;
    bool running;
    // This is a connect begun from this list, unlike the connecting flag inside the session. Only
    // this one sets the last flag of the expected status, and the text then still tells the
    // desktop's own state, such as "Offline".
    bool connecting;
    RowStatus expected;
  };
  const std::vector<Case> cases{
      {"running here wins",
       false,
       std::nullopt,
       true,
       true,
       {RowState::Connected, "Connected here", true, true}},
      {"connect for an offline desktop",
       false,
       std::nullopt,
       false,
       true,
       {RowState::Connecting, "Offline", false, true}},
      {"connect, in use by you",
       true,
       session(true, "", false),
       false,
       true,
       {RowState::Connecting, "In use by you", false, true}},
      {"offline",
       false,
       session(true, "", false),
       false,
       false,
       {RowState::Offline, "Offline", false, false}},
      {"idle", true, std::nullopt, false, false, {RowState::Idle, "Online", false, false}},
      {"your session connecting",
       true,
       session(true, "", true),
       false,
       false,
       {RowState::Connecting, "Connecting", false, false}},
      {"someone else connecting",
       true,
       session(false, "", true),
       false,
       false,
       {RowState::Connecting, "In use", false, false}},
      {"in a browser",
       true,
       session(true, "browser", false),
       false,
       false,
       {RowState::InUseByYou, "Open in a browser", false, false}},
      {"browser, other spelling",
       true,
       session(true, "Browser", false),
       false,
       false,
       {RowState::InUseByYou, "In use by you", false, false}},
      {"someone else",
       true,
       session(false, "browser", false),
       false,
       false,
       {RowState::InUse, "In use", false, false}},
  };
  for (const Case& c : cases) {
    Desktop d = desktop("h1", "One", c.online);
    d.session = c.session;
    // "h1x" begins with "h1", so a prefix match would wrongly count the desktop as running; "h0"
    // comes first so that the lookup must go past the first element.
    const std::vector<std::string> running =
        c.running ? std::vector<std::string>{"h0", "h1"} : std::vector<std::string>{"h1x"};
    // When the desktop itself is not connecting, another host is, so the host has to be compared
    // and not just the presence of a value.
    const auto connecting = c.connecting ? std::optional<std::string_view>("h1")
                                         : std::optional<std::string_view>("h2");
    EXPECT_EQ(portal_row_status(d, running, connecting), c.expected) << c.what;
  }
  // A saved row is matched to running sessions through host_id, so without one it stays Saved even
  // while h1 runs.
  Connection saved = entry("s", "S");
  EXPECT_EQ(saved_row_status(saved, {"h1"}).state, RowState::Saved);
  saved.host_id = "h1";
  EXPECT_EQ(saved_row_status(saved, {"h1"}), (RowStatus{RowState::Connected, "Connected", true}));
  EXPECT_EQ(saved_row_status(saved, {"h2"}), (RowStatus{RowState::Saved, "Saved", false}));
}

// Without a signed-in list the desktops are left out, however many are passed: 5 desktops and 1
// entry read "1 saved". The note on order appears for 4 entries but not for 1.
TEST(ListRowsTest, SummaryTexts) {
  struct Case {
    bool signed_in_with_list;
    std::size_t desktops;
    std::size_t saved;
    const char* text;
  };
  const std::vector<Case> cases{
      {false, 5, 0, "Nothing saved yet"},
      {false, 5, 1, "1 saved"},
      {false, 0, 4, "4 saved, most recently used first"},
      {true, 3, 0, "3 at portal.example"},
      {true, 3, 1, "3 at portal.example, and 1 more saved"},
  };
  for (const Case& c : cases) {
    // Repeated schemes are all stripped, leaving "portal.example".
    EXPECT_EQ(list_summary_text(c.signed_in_with_list, c.desktops, "https://https://portal.example",
                                c.saved),
              c.text);
  }
}

TEST(ListRowsTest, LastUsedTextsAtEachThreshold) {
  // Since 0 means never used, the oldest real time is 1, which is kNow - 1 ago: 999,999,999,999 ms
  // divided by 86,400,000 ms a day, rounded down, is 11574 days.
  constexpr std::uint64_t kNow = 1'000'000'000'000;
  struct Case {
    std::uint64_t ago;
    const char* text;
  };
  // The cases sit on both sides of each change of unit, as 59,999 ms and 60,000 ms do for the
  // minute. "Yesterday" means 24 to just under 48 hours ago, not the calendar day.
  const std::vector<Case> cases{
      {59'999, "Last used just now"},         {60'000, "Last used 1m ago"},
      {3'599'999, "Last used 59m ago"},       {3'600'000, "Last used 1h ago"},
      {86'399'999, "Last used 23h ago"},      {86'400'000, "Last used yesterday"},
      {172'799'999, "Last used yesterday"},   {172'800'000, "Last used 2 days ago"},
      {kNow - 1, "Last used 11574 days ago"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format_last_used(kNow - c.ago, kNow), c.text) << c.ago;
  EXPECT_EQ(format_last_used(0, kNow), "Never used");
  // A time ahead of now must not be subtracted as it stands, as the unsigned result would wrap to
  // a huge age.
  EXPECT_EQ(format_last_used(kNow + 5, kNow), "Last used just now");
}

TEST(ListRowsTest, RowTexts) {
  Desktop d = desktop("host-7", "Seven");
  // The backend is compared with its case: "DCV" is not taken for "dcv".
  d.backend = "DCV";
  EXPECT_EQ(row_detail({&d, nullptr}), "host-7  |  Tavren");
  d.backend = "dcv";
  EXPECT_EQ(row_detail({&d, nullptr}), "host-7  |  Amazon DCV");
  Connection folded = entry("f", "");
  EXPECT_EQ(row_title({&d, &folded}), "");  // a folded name wins even when empty
  EXPECT_EQ(row_title({&d, nullptr}), "Seven");

  struct Case {
    const char* desktop;
    std::optional<std::string> portal;
    const char* broker;
    const char* detail;
  };
  // The portal, without its schemes, wins over the broker, and the separator appears only when
  // there is text on both sides of it.
  const std::vector<Case> cases{
      {"d1", "https://https://p.example", "ignored", "d1  |  p.example"},
      {"d1", std::nullopt, "broker:4433", "d1  |  broker:4433"},
      {"", std::nullopt, "broker:4433", "broker:4433"},
      {"d1", std::nullopt, "", "d1"},
      {"", std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    Connection saved = entry("s", "S", c.desktop, c.portal);
    saved.broker = c.broker;
    EXPECT_EQ(row_detail({nullptr, &saved}), c.detail);
  }
  EXPECT_EQ(accessible_label("Seven", {RowState::Idle, "Online"}), "Seven, Online");
}

// The count is in characters, not bytes: 2 of "ñandú" gives "ña", which is 3 bytes. A count beyond
// the end returns the whole text.
TEST(ListRowsTest, TruncateCharsNeverSplitsACharacter) {
  struct Case {
    std::string_view text;
    std::size_t count;
    std::string_view expected;
  };
  const std::vector<Case> cases{
      {"abc", 0, ""},        {"abc", 2, "ab"}, {"abc", 9, "abc"},       {"ñandú", 2, "ña"},
      {"ñandú", 5, "ñandú"}, {"😀x", 1, "😀"},   {"\xff\xfe", 1, "\xff"},  // a stray byte counts as
                                                                         // one
  };
  for (const Case& c : cases)
    EXPECT_EQ(truncate_chars(c.text, c.count), c.expected) << c.text << " " << c.count;
}

}  // namespace
}  // namespace tavren::desktop
