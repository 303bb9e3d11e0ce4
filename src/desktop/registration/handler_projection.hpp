#pragma once

#include <filesystem>

namespace tavren::desktop {

// What the shell learns after the registry changed: on Windows a notice that associations
// changed; on this machine the desktop's own files that follow the registry.
class HandlerProjection {
 public:
  virtual ~HandlerProjection() = default;
  // This copy's registration was written whole.
  virtual void registered(const std::filesystem::path& exe) = 0;
  // The registration was removed.
  virtual void unregistered() = 0;
};

// Projects nothing.
class NoProjection final : public HandlerProjection {
 public:
  void registered(const std::filesystem::path&) override {}
  void unregistered() override {}
};

}  // namespace tavren::desktop
