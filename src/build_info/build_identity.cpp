/*
 * Fills the identity from build-time macros on the first call; later calls return the same object.
 */
#include "build_identity_values.hpp"
#include "build_info/build_info.hpp"

namespace tavren::build_info {

const BuildInfo& build_info() {
  static const BuildInfo info{TAVREN_BUILD_VERSION, TAVREN_BUILD_COMMIT, TAVREN_BUILD_COMMIT_TIME,
                              TAVREN_BUILD_RELEASE};
  return info;
}

}  // namespace tavren::build_info
