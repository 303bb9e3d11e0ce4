#include "client/window/menu/menu_model.hpp"

#include <atomic>
#include <cstdint>

namespace tavren::client {
namespace {

// Identifiers are unique in the process, as a click names its item by one alone.
std::string next_item_id() {
  static std::atomic<uint64_t> next{1000};
  return std::to_string(next.fetch_add(1, std::memory_order_relaxed));
}

}  // namespace

MenuItem MenuItem::plain(std::string text, bool enabled) {
  return MenuItem(std::make_shared<State>(
      State{next_item_id(), std::move(text), MenuItemKind::Plain, enabled}));
}

MenuItem MenuItem::check(std::string text, bool enabled, bool checked) {
  return MenuItem(std::make_shared<State>(
      State{next_item_id(), std::move(text), MenuItemKind::Check, enabled, checked}));
}

}  // namespace tavren::client
