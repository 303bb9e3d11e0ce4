#include "platform/error.hpp"

#include <gtest/gtest.h>

#include "support/result_matchers.hpp"

namespace tavren {
namespace {

struct Refused {
  int code;
};

TEST(Error, ChainReadsOutermostFirst) {
  Error e = Error("timed out").context("connection refused").context("broker connect/auth failed");
  EXPECT_EQ(e.message(), "broker connect/auth failed");
  EXPECT_EQ(e.causes(), (std::vector<std::string>{"connection refused", "timed out"}));
  EXPECT_EQ(e.full(), "broker connect/auth failed: connection refused: timed out");
}

TEST(Error, TypedDetailSurvivesContext) {
  Error e = Error::with(Refused{7}, "refused").context("outer").context("outermost");
  ASSERT_TRUE(e.is<Refused>());
  EXPECT_EQ(e.find<Refused>()->code, 7);
  EXPECT_FALSE(e.is<int>());
}

TEST(Error, OutermostDetailOfATypeWins) {
  Error e = Error::with(Refused{1}, "inner").context_with(Refused{2}, "outer");
  EXPECT_EQ(e.find<Refused>()->code, 2);
}

TEST(Result, CarriesValueOrError) {
  Result<int> good = 5;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 5);
  Result<int> bad = Error("nope");
  Result<int> wrapped = std::move(bad).context("while counting");
  ASSERT_FALSE(wrapped.ok());
  EXPECT_EQ(wrapped.error().full(), "while counting: nope");

  Status fine = success();
  EXPECT_TRUE(fine.ok());
  Status failed = Status(Error("x")).context("y");
  EXPECT_EQ(failed.error().full(), "y: x");
}

namespace propagation {

Result<int> parse(bool good) {
  if (good) return 41;
  return Error::with(Refused{7}, "not a number");
}

Result<int> next(bool good) {
  TAVREN_ASSIGN_OR_RETURN(int value, parse(good));
  TAVREN_RETURN_IF_ERROR(Status{});
  return value + 1;
}

Status check(bool good) {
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

}  // namespace propagation

}  // namespace
}  // namespace tavren
