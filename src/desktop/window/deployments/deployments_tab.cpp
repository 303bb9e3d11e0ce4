#include "desktop/window/deployments/deployments_tab.hpp"

#include "desktop/window/pages/page_parts.hpp"

namespace tavren::desktop::deployments {

void show_deployments_tab(trust::TrustView&) {
  pages::show_weak(
      "A deployment's relays prove who they are with certificates from that deployment's own "
      "authority. Tavren trusts an authority once you add its portal here: it fetches the "
      "portal's root certificate over HTTPS, checked the way a browser checks a website, and "
      "asks you to confirm it. Nothing in a ticket or a link can add one.");
}

}  // namespace tavren::desktop::deployments
