#pragma once

// A media session against the fake media host on loopback, on a network runtime of two
// threads as the viewer runs it.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include "media/session/run_media_session.hpp"
#include "peers/fake_media_host.hpp"
#include "peers/session_pki.hpp"
#include "session/open_media_path.hpp"
#include "support/runtime_threads.hpp"
#include "support/scoped_env.hpp"

namespace tavren::media::session_testing {

using namespace std::chrono_literals;
using protocol::ClientToMediaHost;
using protocol::MediaHostToClient;
using tavren::testing::answer_join;
using tavren::testing::keep_receiving;
using tavren::testing::MediaHostStream;
using Body = tavren::testing::ScriptedSession::Body;

inline MediaHostToClient accepted(bool datagrams = false) {
  auto acceptance = tavren::testing::default_acceptance();
  acceptance.datagram_video = datagrams;
  acceptance.datagram_audio = datagrams;
  return {acceptance};
}

// For MediaHostRecord::wait_until: at least `count` messages of one kind arrived.
template <typename Kind>
auto at_least(size_t count) {
  return [count](const tavren::testing::MediaHostRecord::Messages& messages) {
    return tavren::testing::MediaHostRecord::count_in<Kind>(messages) >= count;
  };
}

// Sends `messages` after the opening, then records the rest of the client's stream.
inline Body accept_then_send(std::vector<MediaHostToClient> messages) {
  return [messages](MediaHostStream& stream) -> asio::awaitable<void> {
    const MediaHostToClient acceptance = accepted();
    if (!co_await answer_join(stream, acceptance)) co_return;
    for (const auto& message : messages)
      (void)co_await stream.send(message);
    co_await keep_receiving(stream);
  };
}

// Parameters by value: a coroutine lambda's captures would die with the lambda.
inline asio::awaitable<void> open_and_run(
    protocol::SessionGrant grant,
    std::function<void(SessionRecipe&, session::MediaPath&)> customize,
    std::shared_ptr<std::promise<Result<SessionReport>>> promise) {
  auto path = co_await session::open_media_path(grant);
  if (!path.ok()) {
    promise->set_value(path.error());
    co_return;
  }
  SessionRecipe recipe;
  if (customize) customize(recipe, *path);
  // The session's arguments outside the await.
  auto session =
      run_media_session(std::move(*path), JoinTicket{grant.session, "token-1"}, std::move(recipe));
  auto report = co_await std::move(session);
  promise->set_value(std::move(report));
}

// A fake host on loopback and a network runtime of two threads, as the viewer runs it.
class MediaSessionTest : public ::testing::Test {
 protected:
  using Customize = std::function<void(SessionRecipe&, session::MediaPath&)>;

  virtual int runtime_thread_count() const { return tavren::testing::runtime_threads(2); }
  // Where the test starts the session: a strand of the runtime unless a test says otherwise.
  virtual asio::any_io_executor session_executor() { return strand; }

  void SetUp() override {
    env.set("TAVREN_TLS_ROOTS", tavren::testing::session_pki()["root"].cert_path.string());
    for (int i = 0; i < runtime_thread_count(); ++i)
      threads.emplace_back([this] { io.run(); });
  }
  void TearDown() override {
    host.reset();
    work.reset();
    io.stop();
    for (auto& thread : threads)
      thread.join();
  }

  std::future<Result<SessionReport>> start(Body body, Customize customize = {}) {
    tavren::testing::FakeMediaHostOptions options;
    options.script = std::make_shared<tavren::testing::ScriptedSession>(std::move(body));
    host = std::make_unique<tavren::testing::FakeMediaHost>(options);
    const protocol::SessionGrant grant = tavren::testing::direct_grant(*host);
    auto promise = std::make_shared<std::promise<Result<SessionReport>>>();
    auto future = promise->get_future();
    asio::co_spawn(session_executor(), open_and_run(grant, customize, promise),
                   [promise](std::exception_ptr failure) {
                     if (!failure) return;
                     try {
                       std::rethrow_exception(failure);
                     } catch (const std::exception& e) {
                       promise->set_value(Error(std::string("session threw: ") + e.what()));
                     }
                   });
    return future;
  }

  static Result<SessionReport> finish(std::future<Result<SessionReport>>& running,
                                      std::chrono::milliseconds limit = 30s) {
    if (running.wait_for(limit) != std::future_status::ready) return Error("session never ended");
    return running.get();
  }

  const tavren::testing::MediaHostRecord& record() const { return host->record(); }

  // Returns once the session, which runs on `strand`, has let go of it: what it was doing
  // without a wait in between is done.
  void let_session_run() { asio::post(strand, asio::use_future).get(); }

  // The host records on its own thread, so the client's Leave may land after its end.
  bool host_saw_leave() const {
    return record().wait_until(
        [](const auto& messages) {
          return !messages.empty() &&
                 std::holds_alternative<ClientToMediaHost::Bye>(messages.back().message);
        },
        30s);
  }

  // What the host received apart from the periodic traffic.
  std::vector<ClientToMediaHost> sent_by_window() const {
    std::vector<ClientToMediaHost> kept;
    for (auto& message : record().messages()) {
      const auto& m = message.message;
      if (std::holds_alternative<ClientToMediaHost::Echo>(m) ||
          std::holds_alternative<protocol::LinkReport>(m) ||
          std::holds_alternative<ClientToMediaHost::RequestKeyframe>(m))
        continue;
      kept.push_back(message);
    }
    return kept;
  }

  tavren::testing::ScopedEnv env;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  asio::strand<asio::io_context::executor_type> strand = asio::make_strand(io);
  std::vector<std::thread> threads;
  std::unique_ptr<tavren::testing::FakeMediaHost> host;
};

}  // namespace tavren::media::session_testing
