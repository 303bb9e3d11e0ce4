/*
 * Decides at start-up whether this launch hands its argument to a running instance or becomes the
 * first one itself. Under the instance lock it reads the advert, tries the instance named there,
 * and otherwise binds a listener, writes its own advert and starts the listener thread. The
 * resulting server holds the receiving end of the queue, while the thread holds the sending end;
 * both share the token and the repaint target. Problems on the way end in an unshared server, so
 * the window can still open.
 */
#include "desktop/instance/instance_server.hpp"

#include <array>
#include <thread>
#include <utility>

#include "desktop/instance/advert.hpp"
#include "desktop/instance/hand_over.hpp"
#include "desktop/instance/instance_files.hpp"
#include "desktop/instance/instance_listener.hpp"
#include "env/log.hpp"
#include "platform/executable.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/private_folder.hpp"
#include "platform/process.hpp"
#include "platform/random.hpp"
#include "platform/sha256.hpp"
#include "platform/tcp.hpp"
#include "platform/thread_name.hpp"

namespace tavren::desktop {
namespace {

// 32 random bytes become 64 hexadecimal digits, plain text that fits both the advert and the wire.
Result<std::string> make_token() {
  std::array<uint8_t, 32> bytes{};
  TAVREN_RETURN_IF_ERROR(platform::fill_random(bytes));
  return platform::lower_hex(bytes);
}

// Starts the listener thread; a thread that cannot start is an error, not an abort.
Status start_listener_thread(platform::TcpListener listener, std::string token,
                             HandOverSender sender, SharedRepaintTarget repaint_target) {
  // The std::thread constructor throws std::system_error when the system gives no thread; the
  // catch turns that into a Status.
  try {
    std::thread thread([listener = std::move(listener), token = std::move(token),
                        sender = std::move(sender),
                        repaint_target = std::move(repaint_target)]() mutable {
      // The lambda is mutable because captured values are otherwise const and could not be moved
      // on into the listener.
      run_instance_listener(std::move(listener), std::move(token), std::move(sender),
                            std::move(repaint_target));
    });
    // Named before the detach, after which the thread object no longer refers to the thread.
    platform::name_thread(thread.native_handle(), "tavren-instance");
    // The loop can wait in accept for as long as no launch connects, so nobody joins it.
    // Destroying a std::thread that is still joinable would end the program.
    thread.detach();
  } catch (const std::system_error& error) {
    return Error(std::string("starting the listener thread: ") + error.what());
  }
  return success();
}

// The order matters: the port is known only once the listener is bound, and the advert needs both
// port and token. The caller holds the instance lock, so no other launch that respects it reads
// the advert meanwhile.
Result<InstanceServer> become_first_instance(const InstanceFiles& files) {
  TAVREN_ASSIGN_OR_RETURN(auto listener, platform::TcpListener::bind_loopback());
  const uint16_t port = listener.port();
  TAVREN_ASSIGN_OR_RETURN(std::string token, make_token());
  const uint32_t pid = platform::process_id();
  TAVREN_RETURN_IF_ERROR(write_advert(files, Advert{port, token, pid}, pid));
  auto [sender, receiver] = make_hand_over_channel();
  auto repaint_target = std::make_shared<RepaintTarget>();
  // The token is copied here, not moved: the thread checks connections against it, and the server
  // needs it later to recognise its own advert.
  TAVREN_RETURN_IF_ERROR(
      start_listener_thread(std::move(listener), token, std::move(sender), repaint_target));
  log::info(log::kInstanceTarget, "listening for tickets from other Tavren launches",
            {{"port", port}});
  return InstanceServer(std::move(receiver), std::move(token), files.advert(),
                        std::move(repaint_target));
}

std::optional<std::string> sent_argument(const std::optional<std::string>& argument,
                                         const InstanceEnv& env) {
  // No argument stays none, which asks the other instance only to come forward.
  if (!argument) return std::nullopt;
  return hand_over_argument(*argument, env.working_folder);
}

// With the lock held: hand over to the advert's instance, or become the first instance.
InstanceStart decide(const std::optional<std::string>& argument, const InstanceFiles& files,
                     const InstanceEnv& env) {
  // An advert may outlive its process, so finding one proves nothing until the hand-over succeeds.
  // On failure the code goes on to write an advert of its own.
  if (auto advert = read_advert(files.advert())) {
    const Status handed = hand_over(*advert, sent_argument(argument, env));
    if (handed.ok()) return HandedOver{};
    log::info(log::kInstanceTarget,
              "previous instance did not answer, taking over: " + handed.error().full(),
              {{"pid", advert->pid}});
  }
  auto server = become_first_instance(files);
  if (!server.ok()) {
    log::warn(
        log::kInstanceTarget,
        "could not listen for other Tavren windows, running unshared: " + server.error().full());
    return InstanceServer::unshared();
  }
  return std::move(server).value();
}

}  // namespace

InstanceServer::InstanceServer(HandOverReceiver handed_over, std::string token,
                               std::optional<std::filesystem::path> advert_path,
                               SharedRepaintTarget repaint_target)
    : handed_over_(std::move(handed_over)),
      token_(std::move(token)),
      advert_path_(std::move(advert_path)),
      repaint_target_(std::move(repaint_target)) {}

// Gives the window the same kind of object without an instance behind it: the receiver yields
// nothing, and without an advert path the destructor leaves the disk alone.
InstanceServer InstanceServer::unshared() {
  return InstanceServer(disconnected_receiver(), "", std::nullopt,
                        std::make_shared<RepaintTarget>());
}

InstanceServer::InstanceServer(InstanceServer&& other) noexcept
    : handed_over_(std::move(other.handed_over_)),
      token_(std::move(other.token_)),
      advert_path_(std::exchange(other.advert_path_, std::nullopt)),
      repaint_target_(std::move(other.repaint_target_)) {}

InstanceServer::~InstanceServer() {
  remove_instance_advert(*this);
}

void remove_instance_advert(const InstanceServer& server) {
  if (!server.advert_path()) return;
  // Read again from disk, because the file may have changed since this instance wrote it.
  const auto advert = read_advert(*server.advert_path());
  if (advert && advert->token == server.token()) {
    (void)platform::remove_file(*server.advert_path());
  }
}

InstanceEnv process_instance_env() {
  std::error_code ec;
  // With an error code this does not throw; on failure the working folder is an empty path.
  auto working_folder = std::filesystem::current_path(ec);
  return InstanceEnv{
      platform::local_app_data_dir(), platform::executable_path(), std::move(working_folder), {}};
}

InstanceStart start_single_instance(const std::optional<std::string>& argument,
                                    const InstanceEnv& env) {
  // Both are needed: the folder says where the files lie, the executable's path which files are
  // this copy's.
  if (!env.local_app_data || !env.executable) {
    log::warn(log::kInstanceTarget,
              "no per-user directory for the instance file; running unshared");
    return InstanceServer::unshared();
  }
  const InstanceFiles files(*env.local_app_data / "tavren",
                            instance_hash(instance_key(*env.executable)));
  if (auto made = platform::make_private_directory(files.folder()); !made.ok()) {
    log::warn(log::kInstanceTarget,
              "instance directory unavailable, running unshared: " + made.error().full(),
              {{"dir", files.folder()}});
    return InstanceServer::unshared();
  }
  // Lives until this function returns, so it covers the whole decision. A second launch started at
  // the same moment waits here and then finds the advert the first one wrote.
  auto lock = acquire_instance_lock(files.lock(), env.timing);
  if (!lock) {
    log::warn(log::kInstanceTarget, "instance lock not acquired in time; running unshared");
    return InstanceServer::unshared();
  }
  return decide(argument, files, env);
}

}  // namespace tavren::desktop
