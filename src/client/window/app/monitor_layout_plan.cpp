/*
 * Pairs host screens with local displays by their position. Both lists are sorted through lists of
 * indices, so the inputs stay as they are and each result can be written back under its original
 * index. The plan can then be turned into text for the log.
 */
#include "client/window/app/monitor_layout_plan.hpp"

#include <algorithm>
#include <numeric>
#include <tuple>

#include <fmt/format.h>

namespace tavren::client {
namespace {

// The indices 0..n-1 ordered by `key`; stable, so equal keys keep their list order.
template <typename Key>
std::vector<size_t> order_by(size_t n, Key key) {
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
  return order;
}

}  // namespace

std::vector<MonitorPlanEntry> plan_monitor_layout(std::span<const HostScreenPlace> hosts,
                                                  std::span<const DisplayPlace> displays) {
  const auto host_order = order_by(hosts.size(), [&](size_t i) {
    // The id settles the order of screens that share a corner, whatever their order in the list.
    return std::tuple(hosts[i].x, hosts[i].y, hosts[i].monitor_id);
  });
  const auto display_order =
      order_by(displays.size(), [&](size_t i) { return std::tuple(displays[i].x, displays[i].y); });

  std::vector<MonitorPlanEntry> plan(hosts.size());
  for (size_t place = 0; place < host_order.size(); ++place) {
    // Host 0 at x 1920 and host 1 at x 0 sort as 1, 0; with displays at x 0 and 1920, host 1 gets
    // display 0 and host 0 gets display 1.
    MonitorPlanEntry& entry = plan[host_order[place]];
    entry.monitor_id = hosts[host_order[place]].monitor_id;
    if (place < display_order.size()) entry.display = display_order[place];
  }
  return plan;
}

std::string describe_plan(std::span<const MonitorPlanEntry> plan) {
  std::string text = "[";
  for (const MonitorPlanEntry& entry : plan) {
    // The opening bracket alone has size 1, so the first entry gets no comma.
    if (text.size() > 1) text += ", ";
    text += entry.display ? fmt::format("{}->{}", entry.monitor_id, *entry.display)
                          : fmt::format("{}->none", entry.monitor_id);
  }
  text += "]";
  return text;
}

}  // namespace tavren::client
