/*
 * Drives the trust view without a window: tests start fetches on it, poll as frames would, and
 * read the notices, prompt and list that result. Fetchers made here stand in for the network; they
 * answer at once, wait at a gate, sleep or throw. A fetch from the tab ends in a prompt that must
 * be accepted before the list changes, while the root of the signed-in portal is added by the poll
 * itself. In both paths the fetcher runs on its own thread and its answer reaches the view through
 * polling, so a test must poll until settled before it looks at the outcome.
 */
#include "desktop/trust/trust_view.hpp"

#include "desktop/trust/trust_roots_add.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "client_settings/trust_list.hpp"
#include "env/log.hpp"
#include "support/deployment_pki.hpp"
#include "support/live_threads.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace tavren::desktop::trust {
namespace {

using namespace std::chrono_literals;
using tavren::testing::der_of;

// A name picks the certificate and also forms its subject, so "root" gives CN=root. The source is
// stored as passed, with no /ca.pem added.
FetchedRoots roots_of(std::string source, std::vector<std::string> names) {
  FetchedRoots roots{std::move(source), {}};
  for (const auto& name : names) {
    const auto der = der_of(name);
    roots.certificates.push_back(
        {"CN=" + name, client_settings::sha256_hex(der), "2099-12-31T23:59:59Z", der});
  }
  return roots;
}

// A fetch that answers when the test lets it, and counts and records what it was asked.
struct GatedFetch {
  // The state is held through shared pointers, so the test and the copies of a fetcher on other
  // threads use the same gate, counter and text.
  std::shared_ptr<std::promise<void>> gate = std::make_shared<std::promise<void>>();
  // A shared future lets more than one call wait at the same gate; a plain one could be copied
  // into no second fetcher.
  std::shared_future<void> opened = gate->get_future().share();
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  // A plain string written on the fetch thread, so the test reads it only after polling has
  // reported the fetch as finished.
  std::shared_ptr<std::string> asked = std::make_shared<std::string>();

  RootFetcher answering(Result<FetchedRoots> answer) const {
    // Captures the shared handles rather than this, so the fetcher stays valid even if the
    // GatedFetch is gone. The call is recorded and counted before the wait.
    return [opened = opened, calls = calls, asked = asked,
            answer = std::move(answer)](std::string_view typed) -> Result<FetchedRoots> {
      *asked = std::string(typed);
      ++*calls;
      opened.wait();
      return answer;
    };
  }
  // May be called once per GatedFetch: a promise throws when its value is set a second time.
  void open() const { gate->set_value(); }
};

// Returns a copy of the answer per call, so one fetcher can serve several spawns.
RootFetcher answering_at_once(Result<FetchedRoots> answer) {
  return [answer = std::move(answer)](std::string_view) { return answer; };
}

// Throws instead of returning an Error, to show that an exception on the fetch thread ends as a
// notice and not as a crash.
RootFetcher failing_without_answer() {
  return [](std::string_view) -> Result<FetchedRoots> { throw std::runtime_error("gone"); };
}

// Polls as the window does, frame after frame, until the operation is no longer pending.
template <typename Poll>
bool settles(Poll poll) {
  // A poll returns true while the fetch is pending. The poll that finds the answer also moves it
  // into the view, so the outcome can be checked as soon as this returns true.
  return tavren::testing::wait_until([&] { return !poll(); }, 3s, 2ms);
}

class TrustViewTest : public ::testing::Test {
 protected:
  TrustViewTest() { env_.set("APPDATA", dir_.path().string()); }
  std::filesystem::path list() const { return dir_ / "tavren/trusted-roots.pem"; }
  TrustViewEnv with(RootFetcher fetch) {
    TrustViewEnv env;
    env.fetch = std::move(fetch);
    return env;
  }

  testing::TempDir dir_;
  testing::ScopedEnv env_;
  // Declared last and so destroyed first: the view joins its fetch threads while the folder and
  // the variables still exist.
  TrustView view_;
};

TEST_F(TrustViewTest, TabFetchToPromptToTrust) {
  GatedFetch fetch;
  const TrustViewEnv env =
      with(fetch.answering(roots_of("https://portal.example/ca.pem", {"root"})));
  view_.typed_address = "portal.example";
  // A leftover notice, put here to show that a new fetch clears it.
  view_.tab_notice = TrustNotice{"old", true};
  spawn_trust_fetch(view_, env);
  EXPECT_FALSE(view_.tab_notice);
  // The gate is still closed, so the fetch is certain to be pending here.
  EXPECT_TRUE(poll_trust_fetch(view_));
  spawn_trust_fetch(view_, env);  // one at a time
  fetch.open();
  ASSERT_TRUE(settles([&] { return poll_trust_fetch(view_); }));
  // Two spawns but one call: the second was dropped while the first was pending.
  EXPECT_EQ(*fetch.calls, 1);
  EXPECT_EQ(*fetch.asked, "portal.example");
  ASSERT_TRUE(view_.prompt_roots);
  EXPECT_TRUE(view_.prompt_opened);
  EXPECT_FALSE(view_.tab_fetch);

  // Filled by hand so that the check below can see it dropped; a cache kept after a change would
  // show the old list.
  view_.trust_list_cache.emplace();
  trust_fetched_roots(view_);
  EXPECT_EQ(view_.tab_notice,
            (TrustNotice{"Tavren now trusts portal.example. New sessions to that deployment will "
                         "use it."}));
  EXPECT_FALSE(view_.prompt_roots);
  EXPECT_FALSE(view_.trust_list_cache);
  EXPECT_EQ(view_.typed_address, "");
  EXPECT_EQ(client_settings::read_trust_list(list()).size(), 1u);

  const std::string before = testing::read_whole_file(list());
  // The prompt is set directly, without a fetch, to reach the case of a root that is already in
  // the list. The file must then stay as it was, byte for byte.
  view_.prompt_roots = roots_of("https://portal.example/ca.pem", {"root"});
  trust_fetched_roots(view_);
  EXPECT_EQ(view_.tab_notice, (TrustNotice{"Tavren already trusted portal.example."}));
  EXPECT_EQ(testing::read_whole_file(list()), before);

  view_.tab_notice.reset();
  trust_fetched_roots(view_);  // no prompt: nothing happens
  EXPECT_FALSE(view_.tab_notice);
}

TEST_F(TrustViewTest, TabFetchFailures) {
  // The fetcher's own sentence becomes the notice unchanged, marked as a problem.
  spawn_trust_fetch(view_, with(answering_at_once(Error("That address names no computer."))));
  ASSERT_TRUE(settles([&] { return poll_trust_fetch(view_); }));
  EXPECT_EQ(view_.tab_notice, (TrustNotice{"That address names no computer.", true}));
  EXPECT_FALSE(view_.prompt_roots);

  spawn_trust_fetch(view_, with(failing_without_answer()));
  ASSERT_TRUE(settles([&] { return poll_trust_fetch(view_); }));
  EXPECT_EQ(view_.tab_notice,
            (TrustNotice{"The fetch stopped without an answer. Try again.", true}));
  EXPECT_FALSE(poll_trust_fetch(view_));  // nothing pending any more
}

TEST_F(TrustViewTest, RemovingARoot) {
  // The port is part of the source but not of the notice below, which names just portal.example.
  view_.prompt_roots = roots_of("https://portal.example:8443/ca.pem", {"root"});
  trust_fetched_roots(view_);
  const std::string fingerprint = client_settings::sha256_hex(der_of("root"));

  // The fingerprint awaiting confirmation and the cached list are both set, as removal has to
  // clear both.
  view_.pending_removal = fingerprint;
  view_.trust_list_cache.emplace();
  remove_trusted_root(view_, fingerprint);
  EXPECT_EQ(view_.tab_notice, (TrustNotice{"Tavren no longer trusts portal.example."}));
  EXPECT_FALSE(view_.pending_removal);
  EXPECT_FALSE(view_.trust_list_cache);

  // Removing a root that is not there is reported, but not as a problem.
  remove_trusted_root(view_, fingerprint);
  EXPECT_EQ(view_.tab_notice, (TrustNotice{"That root was already gone."}));

  // The byte 0xff cannot occur in valid UTF-8, so this list is not readable as text. The removal
  // must fail and leave the file alone instead of replacing it.
  dir_.write("tavren/trusted-roots.pem", "\xff");
  remove_trusted_root(view_, fingerprint);
  ASSERT_TRUE(view_.tab_notice);
  EXPECT_TRUE(view_.tab_notice->problem);
  EXPECT_TRUE(view_.tab_notice->text.starts_with("Could not change the trust list: "))
      << view_.tab_notice->text;
  EXPECT_EQ(testing::read_whole_file(list()), "\xff");
}

TEST_F(TrustViewTest, TheSignedInPortalsRootIsAddedByItself) {
  log::Capture logs;
  const std::string portal = "https://portal.example:8443";
  const TrustViewEnv added =
      with(answering_at_once(roots_of(portal + "/ca.pem", {"root", "foreign-root"})));
  spawn_signed_in_root_fetch(view_, portal, added);
  ASSERT_TRUE(settles([&] { return add_signed_in_root(view_, added); }));
  // Two certificates were added, but the notice names the first alone, with its short fingerprint.
  // The log has one line for each.
  EXPECT_EQ(view_.signed_in_notice,
            (TrustNotice{"Tavren now trusts portal.example/ca.pem's root (CN=root, " +
                         fingerprint_text(client_settings::sha256_hex(der_of("root"))) + ")."}));
  EXPECT_EQ(
      logs.with_message("trust: added the signed-in portal's root to Tavren's trust list").size(),
      2u);
  EXPECT_EQ(client_settings::read_trust_list(list()).size(), 2u);

  // Once per address and run.
  spawn_signed_in_root_fetch(view_, portal, added);
  // The address was noted at the first spawn, so no fetch is started and the slot stays empty.
  EXPECT_FALSE(view_.signed_in_fetch);

  const std::string other = "https://other.example";
  // The source here has no path, yet the notice says other.example/ca.pem: that ending does not
  // come from the source. The root counts as already trusted although it was first added from
  // another portal, so the certificate decides and not where it came from.
  spawn_signed_in_root_fetch(view_, other, with(answering_at_once(roots_of(other, {"root"}))));
  ASSERT_TRUE(settles([&] { return add_signed_in_root(view_); }));
  EXPECT_EQ(view_.signed_in_notice,
            (TrustNotice{"Tavren already trusts other.example/ca.pem's root."}));
  EXPECT_EQ(logs.with_message("trust: this portal's root was already trusted").size(), 1u);

  struct Case {
    std::string portal;
    RootFetcher fetch;
    std::string notice;
  };
  // The two ways to fail: an Error, whose text is put after the portal's name, and an exception,
  // which gets a fixed sentence. Unlike the tab's notice, that sentence does not ask the user to
  // try again.
  const Case failures[] = {
      {"https://a.example",
       answering_at_once(
           Error("https://a.example/ca.pem answered 404 Not Found. Is this the portal's address?")),
       "Tavren could not add a.example/ca.pem's root: https://a.example/ca.pem answered 404 Not "
       "Found. Is this the portal's address?"},
      {"https://b.example", failing_without_answer(),
       "Tavren could not add b.example/ca.pem's root: The fetch stopped without an answer."},
  };
  for (const Case& c : failures) {
    spawn_signed_in_root_fetch(view_, c.portal, with(c.fetch));
    ASSERT_TRUE(settles([&] { return add_signed_in_root(view_); }));
    EXPECT_EQ(view_.signed_in_notice, (TrustNotice{c.notice, true}));
    // A failed portal is not tried again in this run either.
    spawn_signed_in_root_fetch(view_, c.portal, with(c.fetch));
    EXPECT_FALSE(view_.signed_in_fetch);
  }
  EXPECT_EQ(logs.with_message("trust: could not add the signed-in portal's root").size(), 2u);
  // Four addresses: the signed-in portal, the other one and the two that failed. A repeated spawn
  // adds no second entry.
  EXPECT_EQ(view_.attempted_portals.size(), 4u);
}

TEST_F(TrustViewTest, AViewThatGoesJoinsItsFetches) {
  // Counted before any fetch starts, so the later checks hold whatever threads the test process
  // already has.
  const std::size_t before = testing::live_threads();
  // Slow enough that a fetch thread let go would still be listed when the view is gone.
  const RootFetcher slow = [](std::string_view typed) -> Result<FetchedRoots> {
    std::this_thread::sleep_for(400ms);  // the time is the point
    return Error(std::string(typed) + " did not answer.");
  };
  {
    TrustView view;
    view.typed_address = "portal.example";
    spawn_trust_fetch(view, with(slow));
    spawn_signed_in_root_fetch(view, "https://portal.example", with(slow));
    // A tab fetch and a signed-in fetch do not block each other; each has a thread of its own.
    EXPECT_EQ(testing::live_threads(), before + 2);
    EXPECT_TRUE(poll_trust_fetch(view));
  }
  // The view went out of scope with both fetches still asleep, so its destruction had to wait for
  // them.
  EXPECT_TRUE(testing::live_threads_become(before));

  // An answered fetch's thread is joined as the window polls, not only at the end.
  spawn_trust_fetch(view_, with(answering_at_once(Error("That address names no computer."))));
  ASSERT_TRUE(settles([&] { return poll_trust_fetch(view_); }));
  EXPECT_TRUE(testing::live_threads_become(before));
  EXPECT_EQ(view_.jobs.count(), 0u);
}

}  // namespace
}  // namespace tavren::desktop::trust
