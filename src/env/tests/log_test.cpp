#include "env/log.hpp"

#include <gtest/gtest.h>

namespace tavren::log {
namespace {

struct FilterCase {
  const char* filter;
  Level level;
  const char* target;
  bool enabled;
};

TEST(LogFilter, DirectiveGrammar) {
  const FilterCase cases[] = {
      {"info", Level::Info, "tavren::env", true},
      {"info", Level::Debug, "tavren::env", false},
      {"warn,vesk_quic=debug", Level::Debug, "vesk_quic", true},
      {"warn,vesk_quic=debug", Level::Debug, "vesk_quic::link", true},
      {"warn,vesk_quic=debug", Level::Debug, "vesk_quicker", false},
      {"warn,vesk_quic=debug", Level::Info, "tavren::env", false},
      {"warn,vesk_quic=debug", Level::Warn, "tavren::env", true},
      {"vesk_media::pipeline=trace", Level::Trace, "vesk_media::pipeline", true},
      {"vesk_media::pipeline=trace", Level::Error, "vesk_media", false},
      {"debug,vesk_media=off", Level::Error, "vesk_media::pipeline", false},
      {"vesk_media=info,vesk_media::pipeline=trace", Level::Trace, "vesk_media::pipeline", true},
      {"vesk_media=info,vesk_media::pipeline=trace", Level::Debug, "vesk_media::x", false},
      {"vesk_client", Level::Trace, "vesk_client", true},
      {"INFO", Level::Info, "x", true},
  };
  for (const auto& c : cases) {
    auto filter = Filter::parse(c.filter);
    ASSERT_TRUE(filter.has_value()) << c.filter;
    EXPECT_EQ(filter->enabled(c.level, c.target), c.enabled) << c.filter << " " << c.target;
  }
}

TEST(LogFilter, RefusesWhatIsNotAFilter) {
  for (const char* text : {"", " ", "vesk_quic=loud", "=info", "a b", "x[span]=info"}) {
    EXPECT_FALSE(Filter::parse(text).has_value()) << '"' << text << '"';
  }
}

TEST(LogFormat, LineLayout) {
  Event event{std::chrono::system_clock::time_point(std::chrono::seconds(1735787045)) +
                  std::chrono::microseconds(42),
              Level::Warn,
              "tavren::env",
              "settings: a line in the settings file was not used: x",
              {{"path", "/etc/Tavren/settings.toml"}, {"count", 3}, {"ok", true}}};
  EXPECT_EQ(format_line(event, false),
            "2025-01-02T03:04:05.000042Z  WARN tavren::env: settings: a line in the settings "
            "file was not used: x path=/etc/Tavren/settings.toml count=3 ok=true\n");
  const std::string coloured = format_line(event, true);
  EXPECT_NE(coloured.find("\x1b[33m WARN\x1b[0m tavren::env: "), std::string::npos);
  event.level = Level::Error;
  EXPECT_NE(format_line(event, false).find("Z ERROR tavren::env: "), std::string::npos);
}

TEST(LogCapture, SeesEveryEventWhateverTheFilter) {
  Capture capture;
  info("tavren::env", "hello", {{"name", "x"}});
  trace("vesk_quic", "quiet");
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].field("name"), "x");
  EXPECT_EQ(events[0].field("missing"), std::nullopt);
  EXPECT_EQ(capture.with_message("quiet").size(), 1u);
}

}  // namespace
}  // namespace tavren::log
