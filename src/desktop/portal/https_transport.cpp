/*
 * Each call drives a fresh libcurl easy handle from start to finish: the method and headers are
 * checked, the form is encoded, the options are set, then curl_easy_perform blocks while three
 * callbacks fill a Transfer on the caller's stack. The Transfer records why a callback ended the
 * transfer, since libcurl itself reports just a generic abort or write error. On failure,
 * transfer_failure reads it to tell an unanswered request from an unread body. What calls share is
 * the process-wide libcurl set-up, guarded by a once flag.
 */
#include "desktop/portal/https_transport.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "build_info/build_info.hpp"
#include "desktop/portal/http_tokens.hpp"
#include "desktop/portal/native/curl_handles.hpp"
#include "desktop/portal/percent_encoding.hpp"
#include "env/log.hpp"
#include "platform/background_jobs.hpp"
#include "platform/native_path.hpp"
#include "platform/text.hpp"

namespace tavren::desktop::portal {
namespace {

using SteadyClock = std::chrono::steady_clock;

// What the callbacks learn while one transfer runs. The head ends with the blank line
// after a final (non-1xx) status; from then on the body's own time-out runs.
struct Transfer {
  // Why a callback ended the transfer. None also covers an owner's stop and the failures libcurl
  // found by itself.
  enum class Stop { None, HeadTimeout, BodyTimeout, BodyTooLarge };

  CURL* handle = nullptr;
  const TransportLimits* limits = nullptr;
  SteadyClock::time_point started = SteadyClock::now();
  // Empty while the head is outstanding. Its presence selects which time-out applies and which
  // kind of error a failure becomes.
  std::optional<SteadyClock::time_point> head_received;
  Stop stop = Stop::None;
  std::string body;
  // A request made by a background job ends when the job's owner stops it.
  std::stop_token owner_stop = platform::this_job_stop_token();
};

// libcurl hands over one header line per call, the closing blank line included. Returning the full
// length lets the transfer go on.
std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
    // An interim 100 also ends with a blank line, but the final head is still to come, so the head
    // time-out keeps running.
    if (status >= 200) transfer->head_received = SteadyClock::now();
  }
  return size * count;
}

std::size_t on_body_bytes(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // The body never grows past the limit, so the subtraction cannot wrap, whereas adding the
  // lengths first could. With a limit of 4194304 and 4194000 bytes held, a chunk of 304 still fits
  // and one of 305 stops the transfer.
  if (length > transfer->limits->max_body_bytes - transfer->body.size()) {
    transfer->stop = Transfer::Stop::BodyTooLarge;
    return 0;  // anything short of `length` ends the transfer
  }
  transfer->body.append(data, length);
  return length;
}

// libcurl calls this during the transfer, about once a second even when no bytes move, so a silent
// peer is noticed too. A non-zero return aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  // Leaves `stop` at None, so a cancelled request is reported with libcurl's own abort code and
  // not as a time-out.
  if (transfer->owner_stop.stop_requested()) return 1;
  const auto now = SteadyClock::now();
  const auto& whole = transfer->limits->whole_timeout;
  // Checked before the two phase limits. With a whole limit of 30 s and a head that came at 15 s,
  // the body limit of 20 s would allow 35 s, but this ends it at 30 s as a body time-out.
  if (whole && now - transfer->started >= *whole) {
    transfer->stop =
        transfer->head_received ? Transfer::Stop::BodyTimeout : Transfer::Stop::HeadTimeout;
    return 1;
  }
  if (!transfer->head_received && now - transfer->started >= transfer->limits->head_timeout) {
    transfer->stop = Transfer::Stop::HeadTimeout;
    return 1;
  }
  if (transfer->head_received && now - *transfer->head_received >= transfer->limits->body_timeout) {
    transfer->stop = Transfer::Stop::BodyTimeout;
    return 1;
  }
  return 0;
}

// Concurrent first callers wait in call_once until the set-up is finished. Its result is kept, so
// a failed set-up is returned to later calls too and is not tried again.
Status global_curl_ready() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (result != CURLE_OK) return Error(curl_easy_strerror(result));
  return success();
}

// The client's own texts for the causes a caller may look for.
Error curl_cause(CURLcode code, const char* detail) {
  if (code == CURLE_OPERATION_TIMEDOUT) return Error("operation timed out");
  if (code == CURLE_UNSUPPORTED_PROTOCOL) return Error("URL scheme is not allowed");
  const std::string summary = curl_easy_strerror(code);
  std::string_view own(detail);
  // Newer libcurl ends its detail with the summary, which the chain already says.
  const std::string repeated = ": " + summary;
  // A detail of "D: S" with summary "S" is cut to "D", so that the chain reads "S: D" and not "S:
  // D: S".
  if (own.ends_with(repeated)) own.remove_suffix(repeated.size());
  if (own.empty() || own == summary) return Error(summary);
  return std::move(Error(std::string(own)).context(summary));
}

// Builds the chain from the inside out: the cause, then the URL, then the sentence naming the
// portal, which also carries the RequestNotAnswered detail.
Error unreachable(std::string_view portal, std::string_view url, std::string_view kind,
                  Error cause) {
  cause.context(fmt::format("{} for url ({})", kind, url));
  cause.context_with(RequestNotAnswered{}, fmt::format("Could not reach {}", portal));
  return cause;
}

constexpr std::string_view kCouldNotStart = "Could not start an HTTPS request";

Error could_not_start(std::string reason) {
  return Error(fmt::format("{}: {}", kCouldNotStart, reason));
}

bool has_header(const PortalRequest& request, std::string_view name) {
  for (const auto& header : request.headers) {
    if (platform::iequals_ascii(header.first, name)) return true;
  }
  return false;
}

// libcurl reads "Name:" as "leave this header out" and "Name;" as an empty value.
std::string header_line(std::string_view name, std::string_view value) {
  // An empty value must take the ";" form, or libcurl would drop the header instead of sending it
  // empty.
  if (value.empty()) return std::string(name) + ";";
  return fmt::format("{}: {}", name, value);
}

struct PreparedHeaders {
  CurlList list;
  bool bad_name = false;
};

Result<PreparedHeaders> prepare_headers(const PortalRequest& request) {
  PreparedHeaders prepared;
  auto append = [&](const std::string& line) -> Status {
    curl_slist* grown = curl_slist_append(prepared.list.get(), line.c_str());
    if (!grown) return could_not_start("out of memory");
    // curl_slist_append returns the head of the same list once there is one. Without the release,
    // reset would free the very list it is about to own. On a failed append the old list is still
    // owned and gets freed.
    prepared.list.release();
    prepared.list.reset(grown);
    return success();
  };
  for (const auto& [name, value] : request.headers) {
    if (!is_valid_header_value(value)) {
      return Error("Could not make the request: failed to parse header value");
    }
    // Kept, as the request's pending error, for the moment it would be sent.
    if (!is_http_token(name)) prepared.bad_name = true;
    // After a bad name no further request header is added, as the request will not be sent. The
    // loop goes on because a bad value in a later header still takes precedence as the error.
    if (!prepared.bad_name) TAVREN_RETURN_IF_ERROR(append(header_line(name, value)));
  }
  // The form's type unless the request names its own; a POST without a body names none.
  if (!has_header(request, "Content-Type")) {
    TAVREN_RETURN_IF_ERROR(
        append(request.form ? "Content-Type: application/x-www-form-urlencoded" : "Content-Type:"));
  }
  // Removes the "Expect: 100-continue" that libcurl may add to a POST, which would make it wait
  // for an interim answer before sending the body.
  TAVREN_RETURN_IF_ERROR(append("Expect:"));
  return prepared;
}

// The first option libcurl refuses names the reason.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* handle) : handle_(handle) {}
  template <typename Value>
  OptionSetter& set(CURLoption option, Value value) {
    // Once an option has failed, later calls do nothing, so a chain of set() calls needs one check
    // at its end.
    if (first_failure_ == CURLE_OK) first_failure_ = curl_easy_setopt(handle_, option, value);
    return *this;
  }
  // For an option that not every TLS library has: where it has none, there is nothing to set.
  template <typename Value>
  OptionSetter& set_if_built(CURLoption option, Value value) {
    if (first_failure_ != CURLE_OK) return *this;
    const CURLcode set = curl_easy_setopt(handle_, option, value);
    if (set != CURLE_NOT_BUILT_IN) first_failure_ = set;
    return *this;
  }
  Status status() const {
    if (first_failure_ == CURLE_OK) return success();
    return could_not_start(fmt::format("builder error: {}", curl_easy_strerror(first_failure_)));
  }

 private:
  CURL* handle_;
  CURLcode first_failure_ = CURLE_OK;
};

Status set_method_and_body(OptionSetter& options, const PortalRequest& request,
                           const std::string& body) {
  // A GET that carries a form takes the other branch: it is set up like a POST and then given its
  // own method name.
  if (request.method == "GET" && !request.form) {
    options.set(CURLOPT_HTTPGET, 1L);
  } else {
    // A POST always carries its length, zero when it has no body.
    options.set(CURLOPT_POST, 1L)
        .set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()))
        .set(CURLOPT_COPYPOSTFIELDS, body.c_str());
    // Replaces just the method word in the request line; the body is still sent as for a POST.
    if (request.method != "POST") options.set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  return options.status();
}

Status set_transfer_options(OptionSetter& options, const PortalRequest& request,
                            const TransportLimits& limits, const std::string& agent,
                            curl_slist* headers, Transfer& transfer, char* error_text) {
  // libcurl's own time-out lies one second behind the callback's limits, so that on_progress can
  // normally fire first and record which phase ran out. The default limits give 20 + 20 + 1 = 41
  // s; a whole limit of 30 s gives 31 s.
  const auto phases = limits.head_timeout + limits.body_timeout;
  const auto backstop = (limits.whole_timeout ? std::min(phases, *limits.whole_timeout) : phases) +
                        std::chrono::seconds(1);
  // NOSIGNAL keeps libcurl from using signals for time-outs, which matters when requests run on
  // several threads. PATH_AS_IS sends dot segments in the path as written. NOPROGRESS must be 0 or
  // on_progress is not called. The handle keeps bare pointers to `headers` and `transfer`, so both
  // have to outlive curl_easy_perform.
  options.set(CURLOPT_URL, request.url.c_str())
      .set(CURLOPT_PROTOCOLS_STR, "https")
      .set(CURLOPT_REDIR_PROTOCOLS_STR, "https")
      .set(CURLOPT_FOLLOWLOCATION, 0L)
      .set(CURLOPT_PATH_AS_IS, 1L)
      .set(CURLOPT_SSL_VERIFYPEER, 1L)
      .set(CURLOPT_SSL_VERIFYHOST, 2L)
      .set(CURLOPT_NOSIGNAL, 1L)
      .set(CURLOPT_FORBID_REUSE, 1L)
      .set(CURLOPT_USERAGENT, agent.c_str())
      .set(CURLOPT_HTTPHEADER, headers)
      .set(CURLOPT_ERRORBUFFER, error_text)
      .set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.head_timeout.count()))
      .set(CURLOPT_TIMEOUT_MS, static_cast<long>(backstop.count()))
      .set(CURLOPT_HEADERFUNCTION, on_header_line)
      .set(CURLOPT_HEADERDATA, &transfer)
      .set(CURLOPT_WRITEFUNCTION, on_body_bytes)
      .set(CURLOPT_WRITEDATA, &transfer)
      .set(CURLOPT_XFERINFOFUNCTION, on_progress)
      .set(CURLOPT_XFERINFODATA, &transfer)
      .set(CURLOPT_NOPROGRESS, 0L);
  // Never CURLOPT_VERBOSE or a debug function: they would print the bearer token.
  if (limits.ca_file) {
    // libcurl copies the text.
    const std::string ca_file = platform::path_text(*limits.ca_file);
    // The file's roots alone: no folder of roots beside them (Schannel has no such folder).
    options.set(CURLOPT_CAINFO, ca_file.c_str()).set_if_built(CURLOPT_CAPATH, nullptr);
  }
  return options.status();
}

std::string body_failure_reason(const Transfer& transfer, CURLcode code, const char* detail) {
  switch (transfer.stop) {
    case Transfer::Stop::BodyTooLarge:
      return fmt::format("the answer is larger than {} bytes", transfer.limits->max_body_bytes);
    case Transfer::Stop::BodyTimeout:
      return "operation timed out";
    default:
      break;
  }
  if (code == CURLE_OPERATION_TIMEDOUT) return "operation timed out";
  return fmt::format("request or response body error: {}",
                     detail[0] != '\0' ? detail : curl_easy_strerror(code));
}

// Sorts a failed transfer into one of three errors: the certificate file could not be loaded, the
// body broke off after the head, or no final head arrived.
Result<HttpAnswer> transfer_failure(const Transfer& transfer, CURLcode code,
                                    const PortalRequest& request, std::string_view portal,
                                    const char* detail) {
  if (code == CURLE_SSL_CACERT_BADFILE) {
    return Error(fmt::format("Could not start the system's certificate check: {}",
                             detail[0] != '\0' ? detail : curl_easy_strerror(code)));
  }
  const bool in_body =
      transfer.head_received.has_value() && transfer.stop != Transfer::Stop::HeadTimeout;
  if (in_body) {
    std::string reason = body_failure_reason(transfer, code, detail);
    std::string text = unreadable_answer_text(reason);
    return Error::with(
        AnswerBodyUnread{transfer.stop == Transfer::Stop::BodyTooLarge, std::move(reason)},
        std::move(text));
  }
  // A callback's abort comes back with a generic code, so the recorded head time-out is turned
  // into libcurl's time-out code to get the same text.
  const CURLcode cause =
      transfer.stop == Transfer::Stop::HeadTimeout ? CURLE_OPERATION_TIMEDOUT : code;
  // These two codes mean that the URL itself was refused, so the text blames the request's
  // construction and not its sending.
  const bool builder = code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL;
  return unreachable(portal, request.url, builder ? "builder error" : "error sending request",
                     curl_cause(cause, transfer.stop == Transfer::Stop::None ? detail : ""));
}

}  // namespace

std::string user_agent() {
  return "tavren/" + build_info::build_info().version;
}

Result<HttpAnswer> https_request(PortalRequest request, std::string_view portal) {
  return https_request(std::move(request), portal, TransportLimits{});
}

Result<HttpAnswer> https_request(PortalRequest request, std::string_view portal,
                                 const TransportLimits& limits) {
  if (!is_http_token(request.method)) {
    return Error("Could not make the request: invalid HTTP method");
  }
  TAVREN_RETURN_IF_ERROR(global_curl_ready(), Folded{std::string(kCouldNotStart)});
  CurlEasy handle(curl_easy_init());
  if (!handle) return could_not_start("builder error: the HTTPS client could not be made");

  TAVREN_ASSIGN_OR_RETURN(PreparedHeaders headers, prepare_headers(request));
  TAVREN_LOG_DEBUG(log::kAccountTarget, "portal: request",
                   {{"request", describe_request(request)}});
  // Reported after the log line and in the form of an unanswered request, although nothing has
  // gone out to the portal.
  if (headers.bad_name) {
    return unreachable(portal, request.url, "builder error", Error("invalid HTTP header name"));
  }

  const std::string body = request.form ? encode_form(*request.form) : std::string();
  const std::string agent = user_agent();
  char error_text[CURL_ERROR_SIZE] = {};
  // Built on the calling thread, because its owner_stop member picks up the stop token of the job
  // running there.
  Transfer transfer;
  transfer.handle = handle.get();
  transfer.limits = &limits;
  OptionSetter options(handle.get());
  TAVREN_RETURN_IF_ERROR(set_method_and_body(options, request, body));
  TAVREN_RETURN_IF_ERROR(set_transfer_options(options, request, limits, agent, headers.list.get(),
                                              transfer, error_text));

  // Restarts the clock so that preparing the request does not use up the head time-out.
  transfer.started = SteadyClock::now();
  const CURLcode code = curl_easy_perform(handle.get());
  if (code != CURLE_OK) return transfer_failure(transfer, code, request, portal, error_text);
  long status = 0;
  curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
  // Validity is judged on the raw bytes, since the lossy conversion hides whether something had to
  // be replaced.
  return HttpAnswer{static_cast<std::uint16_t>(status), platform::utf8_lossy(transfer.body),
                    platform::is_valid_utf8(transfer.body)};
}

}  // namespace tavren::desktop::portal
