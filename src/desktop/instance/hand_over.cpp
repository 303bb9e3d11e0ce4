/*
 * Passes a launch's argument to the instance that is already running, over a loopback connection.
 * hand_over_argument makes a file name independent of the working folder, which has to happen
 * before hand_over, since that sends the argument as given. hand_over connects, checks that the
 * advert's process owns the listening port, passes on the right to take focus, sends token and
 * argument, and waits for a one-line answer.
 */
#include "desktop/instance/hand_over.hpp"

#include <array>
#include <cctype>

#include <fmt/format.h>

#include "desktop/instance/focus.hpp"
#include "desktop/instance/wire.hpp"
#include "platform/native_path.hpp"
#include "platform/socket_owner.hpp"
#include "platform/tcp.hpp"
#include "platform/text.hpp"

namespace tavren::desktop {
namespace {

// "scheme://...": a link of some kind, never a file name to resolve.
bool looks_like_link(std::string_view text) {
  const size_t end = text.find("://");
  if (end == std::string_view::npos || end == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (const char c : text.substr(0, end)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

Status check_listener_owner(const Advert& advert) {
  TAVREN_ASSIGN_OR_RETURN(const bool owner,
                          platform::process_listens_on_loopback(advert.pid, advert.port));
  if (owner) return success();
  return Error(fmt::format(
      "process {} no longer listens on port {}, so nothing was sent to whatever listens there",
      advert.pid, advert.port));
}

Result<std::string> read_reply(platform::TcpStream& connection) {
  std::string reply;
  std::array<char, 8192> buffer{};
  // The limit is tested before each read, so a peer that sends no line feed is stopped at 16383
  // bytes at most: 8191 held plus one full buffer of 8192.
  while (reply.size() < buffer.size()) {
    TAVREN_ASSIGN_OR_RETURN(const size_t got, connection.read_some(buffer));
    if (got == 0) break;
    const std::string_view chunk(buffer.data(), got);
    const size_t feed = chunk.find('\n');
    // Without a line feed `feed` is npos, and substr takes the whole chunk.
    reply.append(chunk.substr(0, feed));
    if (feed != std::string_view::npos) break;
  }
  return reply;
}

// A share's path (\\server\share\...) is whole already, though the standard library on
// Windows reads it as one from the current drive's root: a root directory that a second
// separator follows.
bool names_a_share(const std::filesystem::path& path, const std::string& argument) {
  const char second = argument.size() > 2 ? argument[1] : '\0';
  return path.has_root_directory() &&
         (second == '/' || second == static_cast<char>(std::filesystem::path::preferred_separator));
}

}  // namespace

std::string hand_over_argument(const std::string& argument,
                               const std::filesystem::path& working_folder) {
  if (argument.empty() || looks_like_link(argument)) return argument;
  const std::filesystem::path path = platform::path_from_text(argument);
  if (path.is_absolute() || names_a_share(path, argument)) return argument;
  // With the folder C:\work, "..\a.txt" is sent as C:\a.txt. Normalizing works on the text alone,
  // so the file need not exist.
  return platform::path_text((working_folder / path).lexically_normal());
}

Status hand_over(const Advert& advert, const std::optional<std::string>& argument) {
  TAVREN_ASSIGN_OR_RETURN(auto connection,
                          platform::TcpStream::connect_loopback(advert.port, kHandOverStepTime));
  TAVREN_RETURN_IF_ERROR(connection.set_read_timeout(kHandOverStepTime));
  TAVREN_RETURN_IF_ERROR(connection.set_write_timeout(kHandOverStepTime));
  // Checked once connected: the socket that accepted us is the one whose owner is looked up.
  TAVREN_RETURN_IF_ERROR(check_listener_owner(advert));
  // Done before the message goes out, so that the right, if granted, is there when the receiver
  // acts on the message.
  pass_focus_right(advert.pid);
  TAVREN_RETURN_IF_ERROR(connection.write_all(encode_wire(Wire{advert.token, argument})));
  TAVREN_ASSIGN_OR_RETURN(const std::string reply, read_reply(connection));
  const std::string text = platform::utf8_lossy(reply);
  const std::string_view trimmed = platform::trim_unicode_space(text);
  if (trimmed == "ok") return success();
  return Error(fmt::format("refused: {}", trimmed));
}

}  // namespace tavren::desktop
