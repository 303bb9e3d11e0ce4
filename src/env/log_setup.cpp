/*
 * Picks the log's starting filter and colour from the environment; a filter text that does not
 * parse is passed over, so the next variable gets its turn.
 */
#include "env/log_setup.hpp"

#include "platform/environment.hpp"

namespace tavren::log {

Filter filter_from_environment() {
  for (const char* variable : {"TAVREN_LOG", "VESK_LOG"}) {
    if (auto text = platform::env_text(variable)) {
      if (auto filter = Filter::parse(*text)) return *filter;
    }
  }
  return Filter::at(Level::Info);
}

bool colour_from_environment() {
  const auto value = platform::env_native("NO_COLOR");
  return !value || value->empty();
}

}  // namespace tavren::log
