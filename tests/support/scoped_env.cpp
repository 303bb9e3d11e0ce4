/*
 * Notes a variable's old value before each change and puts the values back on destruction.
 */
#include "support/scoped_env.hpp"

#include "platform/environment.hpp"

namespace tavren::testing {

ScopedEnv::~ScopedEnv() {
  // Newest first: from A=1, setting 2 and then 3 saves 1 and 2, so the last value restored is 1.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
    platform::set_env(it->first, it->second);
}

void ScopedEnv::remember(const std::string& name) {
  auto old = platform::read_env(name);
  saved_.emplace_back(name,
                      old.set ? std::optional<std::string>(std::move(old.native)) : std::nullopt);
}

ScopedEnv& ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  platform::set_env(name, value);
  return *this;
}

ScopedEnv& ScopedEnv::unset(const std::string& name) {
  remember(name);
  platform::set_env(name, std::nullopt);
  return *this;
}

}  // namespace tavren::testing
