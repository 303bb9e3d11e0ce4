#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "desktop/instance/hand_over_channel.hpp"
#include "desktop/instance/instance_lock.hpp"
#include "desktop/instance/repaint_target.hpp"

namespace tavren::desktop {

// What the window gets from the single-instance start: listening, or unshared (no sender,
// empty token, no advert). The window treats both alike.
class InstanceServer {
 public:
  InstanceServer(HandOverReceiver handed_over, std::string token,
                 std::optional<std::filesystem::path> advert_path,
                 SharedRepaintTarget repaint_target);
  static InstanceServer unshared();

  InstanceServer(InstanceServer&& other) noexcept;
  InstanceServer& operator=(InstanceServer&&) = delete;
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;
  // Removes the advert when it is still this instance's.
  ~InstanceServer();

  HandOverReceiver& handed_over() { return handed_over_; }
  const std::string& token() const { return token_; }
  const std::optional<std::filesystem::path>& advert_path() const { return advert_path_; }
  const SharedRepaintTarget& repaint_target() const { return repaint_target_; }

 private:
  HandOverReceiver handed_over_;
  std::string token_;
  std::optional<std::filesystem::path> advert_path_;
  SharedRepaintTarget repaint_target_;
};

// Deletes the advert only when it still holds this instance's token: a later first
// instance may have replaced it.
void remove_instance_advert(const InstanceServer& server);

// The launch's argument went to the running launcher.
struct HandedOver {};

using InstanceStart = std::variant<HandedOver, InstanceServer>;

// Where the single-instance start looks and how its waits pass.
struct InstanceEnv {
  std::optional<std::filesystem::path> local_app_data;
  std::optional<std::filesystem::path> executable;
  std::filesystem::path working_folder;
  InstanceTiming timing;
};

// This process's folders, executable and working folder.
InstanceEnv process_instance_env();

// Hands the argument to the running launcher of this copy, or becomes the first instance.
// Never fails: every problem is logged and leads to an unshared server.
InstanceStart start_single_instance(const std::optional<std::string>& argument,
                                    const InstanceEnv& env);

}  // namespace tavren::desktop
