#pragma once

// Stand-ins for the system browser in the sign-in tests: one that follows the portal's
// redirect to the loopback callback as a browser would (libcurl), and one that only keeps
// the page address so a test can speak to the listener itself.

#include <curl/curl.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "desktop/portal/native/curl_handles.hpp"
#include "platform/native_path.hpp"
#include "platform/shell_open.hpp"
#include "platform/tcp.hpp"

namespace tavren::desktop::signin::testing {

struct BrowserVisit {
  long status = 0;
  std::string body;
  std::string last_url;
  std::string error;
};

inline std::size_t append_to_string(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// GET `url`, following redirects (https to the portal, then http to the listener) when told.
inline BrowserVisit visit(const std::string& url, const std::filesystem::path& ca_file,
                          bool follow) {
  BrowserVisit result;
  portal::CurlEasy curl(curl_easy_init());
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  // libcurl takes UTF-8 text, where a path's own characters are wide on Windows.
  const std::string ca_text = platform::path_text(ca_file);
  curl_easy_setopt(curl.get(), CURLOPT_CAINFO, ca_text.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Only a visit that hangs waits this out; on a loaded machine the TLS handshakes with the
  // fake portal under the sanitizers take seconds.
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 60'000L);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_to_string);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &result.body);
  // The TLS library's own words: its certificate check says which part failed.
  char detail[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, detail);
  if (const CURLcode code = curl_easy_perform(curl.get()); code != CURLE_OK) {
    result.error = detail[0] != '\0' ? detail : curl_easy_strerror(code);
  }
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &result.status);
  char* last = nullptr;
  if (!follow) curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &last);
  if (follow) curl_easy_getinfo(curl.get(), CURLINFO_EFFECTIVE_URL, &last);
  if (last) result.last_url = last;
  return result;
}

// Visits the page on a thread of its own, as a browser the shell started would.
class ScriptedBrowser final : public platform::ShellOpener {
 public:
  explicit ScriptedBrowser(std::filesystem::path ca_file) : ca_file_(std::move(ca_file)) {}
  ~ScriptedBrowser() override {
    if (thread_.joinable()) thread_.join();
  }
  Status open(std::string_view link) override {
    thread_ = std::thread([this, url = std::string(link)] {
      BrowserVisit seen = visit(url, ca_file_, true);
      std::lock_guard lock(mutex_);
      visit_ = std::move(seen);
    });
    return success();
  }
  // What the browser ended on, once it has.
  BrowserVisit finished() {
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    return visit_.value_or(BrowserVisit{});
  }

 private:
  std::filesystem::path ca_file_;
  std::mutex mutex_;
  std::optional<BrowserVisit> visit_;
  std::thread thread_;
};

// Keeps the page address; the test then plays the browser.
class CapturingShell final : public platform::ShellOpener {
 public:
  Status open(std::string_view link) override {
    std::lock_guard lock(mutex_);
    if (!opened_) {
      opened_ = true;
      link_.set_value(std::string(link));
    }
    return success();
  }
  // The page address, waiting for the sign-in to get that far.
  std::string link() {
    if (!cached_) {
      auto future = link_.get_future();
      if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return {};
      cached_ = future.get();
    }
    return *cached_;
  }
  // The listener's port from the page address.
  std::uint16_t port() {
    std::smatch match;
    const std::string page = link();
    if (!std::regex_search(page, match, std::regex("[?&]port=([0-9]+)"))) return 0;
    return static_cast<std::uint16_t>(std::stoi(match[1]));
  }

 private:
  std::mutex mutex_;
  bool opened_ = false;
  std::promise<std::string> link_;
  std::optional<std::string> cached_;
};

// Sends `bytes` to the listener and reads its answer until it closes.
inline std::string exchange_raw(std::uint16_t port, std::string_view bytes,
                                std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto stream = platform::TcpStream::connect_loopback(port, limit);
  if (!stream.ok()) return "connect failed: " + stream.error().full();
  (void)stream->set_read_timeout(limit);
  (void)stream->write_all(bytes);
  std::string answer;
  char piece[4096];
  for (;;) {
    auto got = stream->read_some(piece);
    if (!got.ok() || *got == 0) return answer;
    answer.append(piece, *got);
  }
}

}  // namespace tavren::desktop::signin::testing
