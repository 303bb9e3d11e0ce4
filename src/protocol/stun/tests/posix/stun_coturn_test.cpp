// Our messages against a real STUN implementation: coturn's turnserver on loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "protocol/stun/stun.hpp"
#include "protocol/stun/stun_transaction_id.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

// POSIX leaves this declaration to the program; the server below is started with the test's own
// environment.
extern char** environ;

namespace tavren::protocol {
namespace {

using namespace std::chrono_literals;

// Used to encode our requests and to parse the replies; turnserver is not told about it.
const std::vector<uint8_t> kKey = {'c', 'o', 't', 'u', 'r', 'n'};

// An IPv4 socket on a loopback port of its own. It owns the descriptor, hence no copies: a second
// owner would close it twice.
class UdpSocket {
 public:
  UdpSocket() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    // The port stays 0, so the kernel picks a free one, which port() reads back.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    // 200,000 microseconds. Without a timeout, recv would block for good when the server drops a
    // request, which one test expects it to do.
    timeval timeout{0, 200'000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  ~UdpSocket() { ::close(fd_); }

  uint16_t port() const {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size);
    return ntohs(local.sin_port);
  }

  void send_to(uint16_t port, const std::vector<uint8_t>& datagram) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }

  // One datagram, or nothing within the receive timeout.
  std::optional<std::vector<uint8_t>> receive() const {
    std::vector<uint8_t> buffer(2048);
    const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
    // A timeout and any other receive error look the same to the caller.
    if (got < 0) return std::nullopt;
    buffer.resize(static_cast<size_t>(got));
    return buffer;
  }

 private:
  int fd_;
};

// A plain Binding request without attributes, which coturn answers with a success response.
std::vector<uint8_t> bare_request(const TransactionId& id) {
  // 8 + 12 = 20 bytes, a header alone, so the length field is zero.
  std::vector<uint8_t> datagram(8 + id.size());
  constexpr uint8_t kHeader[] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42};
  std::copy(std::begin(kHeader), std::end(kHeader), datagram.begin());
  std::copy(id.begin(), id.end(), datagram.begin() + 8);
  return datagram;
}

// coturn serving STUN only, without authentication, on a free loopback port; stopped
// when the object goes away.
class TurnServer {
 public:
  // The temporary socket exists only to learn a free port; it is closed before the server starts,
  // which leaves the port for the server to bind.
  TurnServer() : port_(UdpSocket().port()) {
    const std::string userdb = dir_.write("turndb", "").string();
    const std::string log = (dir_ / "turnserver.log").string();
    std::vector<std::string> args = {"turnserver",
                                     "-n",
                                     "--listening-ip=127.0.0.1",
                                     "--listening-port=" + std::to_string(port_),
                                     "--no-tls",
                                     "--no-dtls",
                                     "--stun-only",
                                     "--no-cli",
                                     "--log-file=stdout",
                                     "--simple-log",
                                     "--userdb=" + userdb};
    // These pointers refer into the strings of `args`, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& arg : args)
      argv.push_back(arg.data());
    // The argument list has to end with a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in order: stdout is opened on the log first, then stderr is made a copy of
    // it. The other way round, stderr would keep the inherited stdout.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // Returns the error number itself instead of setting errno, and looks the program up in PATH.
    spawn_error_ = posix_spawnp(&pid_, "turnserver", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // After a failed spawn the pid is unspecified; -1 tells the destructor that there is nothing
    // to stop.
    if (spawn_error_ != 0) pid_ = -1;
  }
  TurnServer(const TurnServer&) = delete;
  TurnServer& operator=(const TurnServer&) = delete;
  ~TurnServer() {
    // Besides skipping a failed start, this keeps kill from getting 0 or -1, which address whole
    // groups of processes.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Polls without blocking. The call that returns the pid also reaps the child, so no further
    // wait is needed.
    const auto ended = [&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; };
    // The server has two seconds to end by itself; SIGKILL cannot be ignored, so the blocking wait
    // after it returns.
    if (tavren::testing::wait_until(ended, 2s, 5ms)) {
      return;
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  int spawn_error() const { return spawn_error_; }
  uint16_t port() const { return port_; }

  // Waits until the server answers a plain request, for at most ten seconds.
  bool ready(const UdpSocket& socket) const {
    const auto id = new_transaction_id();
    // Each round sends again, because a datagram sent before the server listens is lost; the
    // receive timeout paces the loop. Later answers to these probes can stay queued in the socket.
    for (auto until = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < until;) {
      socket.send_to(port_, bare_request(id));
      if (socket.receive()) return true;
    }
    return false;
  }

 private:
  // The destructor body stops the server before the members go away, so the directory outlives the
  // process logging into it.
  testing::TempDir dir_;
  uint16_t port_;
  pid_t pid_ = -1;
  int spawn_error_ = 0;
};

uint16_t read_u16(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// The ID occupies bytes 8 to 19, so the reply must hold at least 20 bytes.
TransactionId transaction_of(const std::vector<uint8_t>& reply) {
  TransactionId id{};
  std::copy_n(reply.begin() + 8, id.size(), id.begin());
  return id;
}

// The value of the first attribute of `type`, or nothing.
std::optional<std::vector<uint8_t>> attribute(const std::vector<uint8_t>& message, uint16_t type) {
  for (size_t at = 20; at + 4 <= message.size();) {
    const size_t length = read_u16(message, at + 2);
    // A length that runs past the end stops the search instead of reading outside the message.
    if (at + 4 + length > message.size()) break;
    if (read_u16(message, at) == type) {
      return std::vector<uint8_t>(message.begin() + at + 4, message.begin() + at + 4 + length);
    }
    at += 4 + (length + 3) / 4 * 4;
  }
  return std::nullopt;
}

class StunAgainstCoturn : public ::testing::Test {
 protected:
  // A failed ASSERT here also keeps the test body from running, so no test works against a missing
  // server.
  void SetUp() override {
    ASSERT_EQ(server_.spawn_error(), 0)
        << "coturn's turnserver could not be started (scripts/setup.sh installs coturn)";
    ASSERT_TRUE(server_.ready(socket_)) << "turnserver did not answer on port " << server_.port();
  }

  // The reply carrying `id`, skipping stale answers to the readiness probes.
  std::optional<std::vector<uint8_t>> reply_to(const TransactionId& id) {
    // Gives up after ten datagrams or the first silent timeout. The ID of each full-sized reply
    // goes into `seen_`, matching or not, for answered() to search.
    for (int i = 0; i < 10; ++i) {
      auto reply = socket_.receive();
      if (!reply) return std::nullopt;
      if (reply->size() < 20) continue;
      seen_.push_back(transaction_of(*reply));
      if (seen_.back() == id) return reply;
    }
    return std::nullopt;
  }

  // Whether any reply to `id` arrived, waiting one receive timeout for late ones.
  bool answered(const TransactionId& id) {
    // The result is not needed: a match is recorded in `seen_`, and so is one that arrived earlier
    // while another ID was awaited.
    reply_to(id);
    return std::find(seen_.begin(), seen_.end(), id) != seen_.end();
  }

  TurnServer server_;
  UdpSocket socket_;
  std::vector<TransactionId> seen_;
};

TEST_F(StunAgainstCoturn, ChecksOurFingerprintAndNamesTheIntegrityAttributeItDoesNotKnow) {
  // A request whose fingerprint is off by one bit is dropped; the intact one is answered.
  const auto tampered_id = new_transaction_id();
  auto tampered = encode_stun(BindingRequest{tampered_id}, kKey);
  // The last byte belongs to the fingerprint value, so the rest of the message, digest included,
  // stays correct.
  tampered.back() ^= 0x01;
  socket_.send_to(server_.port(), tampered);
  const auto id = new_transaction_id();
  // Sent after the tampered request: an answer to this one shows that the server was receiving, so
  // silence on the first means it was dropped.
  socket_.send_to(server_.port(), encode_stun(BindingRequest{id}, kKey));

  const auto reply = reply_to(id);
  ASSERT_TRUE(reply.has_value()) << "no answer to our request";
  // coturn predates MESSAGE-INTEGRITY-SHA256: a comprehension-required attribute it does
  // not know, so it answers with a Binding error 420 that lists it.
  EXPECT_EQ(read_u16(*reply, 0), 0x0111);
  const auto error_code = attribute(*reply, 0x0009);
  ASSERT_TRUE(error_code.has_value());
  // The third byte holds the hundreds and the fourth the remainder: 4 * 100 + 20 = 420.
  EXPECT_EQ((*error_code)[2] * 100 + (*error_code)[3], 420);
  // The list holds one 16-bit type, 0x001C, our integrity attribute; the fingerprint is not in it,
  // so coturn knows that one.
  EXPECT_EQ(attribute(*reply, 0x000A), (std::vector<uint8_t>{0x00, 0x1C}));

  // The reply's type is not one we accept either, but message_of looks for integrity first, so
  // that is the error reported.
  EXPECT_EQ(parse_stun(*reply, kKey).error(),
            (StunError{StunError::Kind::MissingAttribute, kStunMessageIntegritySha256}));
  // Checked last, so that replies collected while waiting for the intact request count as well.
  EXPECT_FALSE(answered(tampered_id));
}

TEST_F(StunAgainstCoturn, RefusesItsSuccessResponseForWantOfIntegrity) {
  const auto id = new_transaction_id();
  // Without our integrity attribute there is nothing for coturn to reject, so it answers with a
  // success.
  socket_.send_to(server_.port(), bare_request(id));
  const auto reply = reply_to(id);
  ASSERT_TRUE(reply.has_value()) << "no answer to a plain request";
  ASSERT_EQ(read_u16(*reply, 0), kStunBindingSuccess);
  ASSERT_TRUE(attribute(*reply, kStunXorMappedAddress).has_value());
  // The type is accepted and the address is present, as asserted above, so the refusal comes from
  // the absent integrity attribute alone.
  EXPECT_EQ(parse_stun(*reply, kKey).error(),
            (StunError{StunError::Kind::MissingAttribute, kStunMessageIntegritySha256}));
}

}  // namespace
}  // namespace tavren::protocol
