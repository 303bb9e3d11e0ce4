#pragma once

#include "desktop/trust/trust_view.hpp"

namespace tavren::desktop::deployments {

// The settings page's Deployments tab: the trusted roots, adding one through the trust
// prompt, and removing one after a confirmation.
void show_deployments_tab(trust::TrustView& view);

}  // namespace tavren::desktop::deployments
