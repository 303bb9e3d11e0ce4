/*
 * Puts a FIFO where the deployment root file belongs and checks that it is refused with an error
 * that names the kind of file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "trust/roots.hpp"

namespace tavren::trust {
namespace {

TEST(DeploymentRootFile, AFifoIsUnreadableAtOnce) {
  tavren::testing::TempDir machine;
  tavren::testing::ScopedEnv env;
  env.set("ProgramData", machine.path().string()).unset("TAVREN_TLS_ROOTS");
  const auto file = root_file_path();
  // mkfifo creates no parent folders, so the path down to the file must exist first.
  std::filesystem::create_directories(file.parent_path());
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  TrustRoots roots;
  const auto result = roots.deployment_roots();  // nobody writes: reading it whole would hang
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().full().find("not a regular file but a FIFO"), std::string::npos);
}

}  // namespace
}  // namespace tavren::trust
