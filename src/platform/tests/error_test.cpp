/*
 * Exercises the error type, the Result and Status wrappers round it, and the macros that pass
 * errors up. An error is a chain of texts, outermost first, with typed details that are looked up
 * by type and not by position. Context adds a text on top, while fold, flatten and reword reduce
 * the chain to one text; the details outlive all of these. The propagation tests run small
 * functions through the macros to show that values come out unwrapped and errors keep both text
 * and detail.
 */
#include "platform/error.hpp"

#include <gtest/gtest.h>

#include "support/result_matchers.hpp"

namespace tavren {
namespace {

// A detail type local to these tests; its code tells which of several attached details a lookup
// found.
struct Refused {
  int code;
};

TEST(Error, ChainReadsOutermostFirst) {
  // The text given first is the root cause and ends up last; message() is the newest context
  // alone, and causes() holds the rest.
  Error e = Error("timed out").context("connection refused").context("broker connect/auth failed");
  EXPECT_EQ(e.message(), "broker connect/auth failed");
  EXPECT_EQ(e.causes(), (std::vector<std::string>{"connection refused", "timed out"}));
  EXPECT_EQ(e.full(), "broker connect/auth failed: connection refused: timed out");
}

TEST(Error, TypedDetailSurvivesContext) {
  Error e = Error::with(Refused{7}, "refused").context("outer").context("outermost");
  ASSERT_TRUE(e.is<Refused>());
  EXPECT_EQ(e.find<Refused>()->code, 7);
  // Lookup goes by the detail's own type: an int inside Refused does not make the error an int.
  EXPECT_FALSE(e.is<int>());
}

TEST(Error, OutermostDetailOfATypeWins) {
  // Both details have the same type, so find must settle on one: the later one, 2, hides the 1
  // beneath it.
  Error e = Error::with(Refused{1}, "inner").context_with(Refused{2}, "outer");
  EXPECT_EQ(e.find<Refused>()->code, 2);
}

TEST(Error, FoldShowsTheChainAsOneTextAndKeepsItsDetails) {
  Error e = Error::with(Refused{7}, "refused").context("connection failed");
  // Fold joins the prefix, the whole chain and the suffix with ": " between the texts. The result
  // is a single message, so no causes remain to be listed after it.
  e.fold("Could not sign in", ".");
  EXPECT_EQ(e.message(), "Could not sign in: connection failed: refused.");
  EXPECT_TRUE(e.causes().empty());
  EXPECT_EQ(e.full(), "Could not sign in: connection failed: refused.");
  ASSERT_TRUE(e.is<Refused>());
  EXPECT_EQ(e.find<Refused>()->code, 7);

  // A folded error can still grow: the new context sits above the folded text, which stays one
  // entry.
  e.context("outer");
  EXPECT_EQ(e.chain(),
            (std::vector<std::string>{"outer", "Could not sign in: connection failed: refused."}));
  // The suffix may be left out, and each further fold wraps what the one before it made.
  EXPECT_EQ(Error("x").fold("y").fold("z").full(), "z: y: x");
}

TEST(Error, RewordingTellsTheCauseInOtherWordsAndKeepsItsDetails) {
  Error e = Error::with(Refused{7}, "refused").context("connection failed");
  // Unlike fold, reword drops the old texts altogether; "refused" shows up below only because the
  // new words contain it.
  e.reword("the certificate cannot be read (refused)");
  EXPECT_EQ(e.full(), "the certificate cannot be read (refused)");
  EXPECT_TRUE(e.causes().empty());
  EXPECT_EQ(e.find<Refused>()->code, 7);

  // Flatten joins the chain as it stands and adds no words of its own.
  Error flat = Error::with(Refused{3}, "refused").context("connection failed").flatten();
  EXPECT_EQ(flat.message(), "connection failed: refused");
  EXPECT_TRUE(flat.causes().empty());
  EXPECT_EQ(flat.find<Refused>()->code, 3);

  // A detail given on the new words is the outermost; the one below stays.
  Error typed = Error::with(Refused{1}, "inner").reword_with(Refused{2}, "outer words");
  EXPECT_EQ(typed.full(), "outer words");
  EXPECT_EQ(typed.find<Refused>()->code, 2);
}

TEST(Result, CarriesValueOrError) {
  Result<int> good = 5;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 5);
  Result<int> bad = Error("nope");
  // The result is moved in, so bad must not be used after this line.
  Result<int> wrapped = std::move(bad).context("while counting");
  ASSERT_FALSE(wrapped.ok());
  EXPECT_EQ(wrapped.error().full(), "while counting: nope");

  // Status is the form without a value and takes context just as a Result does.
  Status fine = success();
  EXPECT_TRUE(fine.ok());
  Status failed = Status(Error("x")).context("y");
  EXPECT_EQ(failed.error().full(), "y: x");
}

namespace propagation {

// Source of both outcomes for the macro tests: 41, or an error whose detail must still be found at
// the top.
Result<int> parse(bool good) {
  if (good) return 41;
  return Error::with(Refused{7}, "not a number");
}

Result<int> next(bool good) {
  // On failure this returns from next at once; otherwise value is 41 and the function goes on to
  // give 42.
  TAVREN_ASSIGN_OR_RETURN(int value, parse(good));
  // A default Status is ok, so control falls through to the return below.
  TAVREN_RETURN_IF_ERROR(Status{});
  return value + 1;
}

Status check(bool good) {
  // Accepts a Result as well as a Status. The number is dropped and only an error, with its
  // context, leaves the function.
  TAVREN_RETURN_IF_ERROR(next(good).context("reading the count"));
  return success();
}

TEST(ErrorPropagation, MacrosPassValuesOnAndErrorsUpWithTheirDetail) {
  using ::tavren::testing::HasDetail;
  using ::tavren::testing::HasError;
  using ::tavren::testing::IsOk;
  EXPECT_EQ(*next(true), 42);
  EXPECT_THAT(check(true), IsOk());
  EXPECT_THAT(check(false), HasError("reading the count: not a number"));
  EXPECT_THAT(check(false), HasDetail<Refused>());
  EXPECT_THAT(check(true), ::testing::Not(HasDetail<Refused>()));
}

Result<int> next_in_context(bool good) {
  TAVREN_ASSIGN_OR_RETURN(const int value, parse(good), "reading the count");
  // The context belongs to the failure path; with an ok status the text reaches no caller.
  TAVREN_RETURN_IF_ERROR(Status{}, "never built");
  return value + 1;
}

Status check_folded(bool good) {
  // Folded as the second argument folds the error instead of adding a context, so "not a number"
  // comes out as "That is not a count: not a number." with no causes.
  TAVREN_RETURN_IF_ERROR(parse(good), Folded{"That is not a count", "."});
  return success();
}

TEST(ErrorPropagation, AnOptionalContextGoesOnTopOfTheError) {
  using ::tavren::testing::HasDetail;
  using ::tavren::testing::HasError;
  EXPECT_EQ(*next_in_context(true), 42);
  EXPECT_THAT(next_in_context(false), HasError("reading the count: not a number"));
  // The macro's context is a separate entry in the chain, not text glued to the message.
  EXPECT_EQ(next_in_context(false).error().causes(), std::vector<std::string>{"not a number"});
  EXPECT_THAT(next_in_context(false), HasDetail<Refused>());

  EXPECT_TRUE(check_folded(true).ok());
  const Status folded = check_folded(false);
  ASSERT_FALSE(folded.ok());
  EXPECT_EQ(folded.error().message(), "That is not a count: not a number.");
  EXPECT_TRUE(folded.error().causes().empty());
  EXPECT_THAT(folded, HasDetail<Refused>());
}

}  // namespace propagation

}  // namespace
}  // namespace tavren
