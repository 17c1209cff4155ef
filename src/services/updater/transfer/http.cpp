/*
 * Downloads one URL with libcurl and passes each piece of the body to a sink: fetch_text appends
 * it to a string, and fetch_to_file writes it to a descriptor. perform sets up an easy handle and
 * a Transfer record, which on_data receives as its user pointer. For each piece, on_data checks
 * the response code, reports the start once through announce, counts bytes against max_bytes,
 * calls the sink and then the chunk callback. When perform turns the outcome into a Status, a
 * reason recorded by on_data comes before libcurl's own error.
 */
#include "services/updater/transfer/transfer.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "config/app_config.h"

namespace vemo::updater::transfer {
namespace {

// curl_global_init must run before any handle is made, and call_once keeps two first downloads on
// different threads from both running it.
void init_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

struct Transfer {
  CURL* curl = nullptr;
  const FetchLimits* limits = nullptr;
  const FetchProgress* progress = nullptr;
  std::function<Status(const char*, size_t)> sink;
  uint64_t received = 0;
  bool started = false;
  long status = 0;
  std::string failure;  // why the write callback stopped the transfer
};

// Reports the start at most once: on the first accepted piece, or after a successful transfer
// whose body was empty. libcurl gives -1 for an unknown length, which becomes nullopt.
void announce(Transfer& t) {
  if (t.started) return;
  t.started = true;
  if (!t.progress || !t.progress->started) return;
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  t.progress->started(length >= 0 ? std::optional<uint64_t>(length) : std::nullopt);
}

// Returning anything but `bytes` makes libcurl abort the transfer as a write error; t.failure then
// carries the real reason to perform.
size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  // Read on every piece, so the body of an answer other than 200 is refused from its first byte
  // and reported by perform as the HTTP code.
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.status);
  // An error page is not the file: it is neither kept nor counted.
  if (t.status != 200) return 0;
  announce(t);
  t.received += bytes;
  // Counted before the sink runs: with max_bytes 100, 60 bytes already received plus a piece of 50
  // gives 110, and that piece is never written.
  if (t.received > t.limits->max_bytes) {
    t.failure = fmt::format("the answer is larger than {} bytes", t.limits->max_bytes);
    return 0;
  }
  if (auto written = t.sink(data, bytes); !written) {
    t.failure = written.error();
    return 0;
  }
  if (t.progress && t.progress->chunk) t.progress->chunk(bytes);
  return bytes;
}

Status perform(const std::string& url, const FetchLimits& limits, const FetchProgress* progress,
               std::function<Status(const char*, size_t)> sink) {
  init_curl();
  // Freed by the deleter on every return path below.
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fail("cannot start a download");
  Transfer t;
  t.curl = curl.get();
  t.limits = &limits;
  t.progress = progress;
  t.sink = std::move(sink);
  // Stays zero-filled unless libcurl writes a message, so error[0] tells whether there is one.
  char error[CURL_ERROR_SIZE] = {};
  const std::string agent = fmt::format("vemo-agent/{}", config::kVersion);
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // A redirect never leaves https: plain http is only ever the loopback address asked for.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Keeps libcurl from using signals for its timeouts, which matters when other threads run.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
  // A rate below 1 byte per second, kept up for `stall` seconds, aborts the transfer.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall.count()));
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  const CURLcode code = curl_easy_perform(c);
  // Read again because on_data never runs for an empty body or a failed connection; 0 means no
  // answer arrived.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.status);
  // The order matters. The reason from on_data comes first, because libcurl sees it only as a
  // write error. The size cap comes before the HTTP code, and the HTTP code before libcurl's
  // generic error, so that a 404 shows as one.
  if (!t.failure.empty()) return fail(t.failure);
  if (code == CURLE_FILESIZE_EXCEEDED) {
    return fail(fmt::format("the answer is larger than {} bytes", limits.max_bytes));
  }
  if (t.status != 0 && t.status != 200)
    return fail(fmt::format("the server answered HTTP {}", t.status));
  if (code != CURLE_OK) return fail(error[0] ? std::string(error) : curl_easy_strerror(code));
  // An empty 200 body never reaches on_data, so the progress callbacks still hear of the start
  // here.
  announce(t);
  return {};
}

}  // namespace

Result<std::string> fetch_text(const std::string& url, const FetchLimits& limits) {
  std::string body;
  VEMO_TRY(perform(url, limits, nullptr, [&](const char* data, size_t n) -> Status {
    body.append(data, n);
    return {};
  }));
  return body;
}

Status fetch_to_file(const std::string& url, int fd, const FetchLimits& limits,
                     const FetchProgress& progress) {
  return perform(url, limits, &progress, [fd](const char* data, size_t n) -> Status {
    while (n > 0) {
      // Loops over short writes and retries on EINTR; any other error stops the download through
      // on_data's failure path.
      const ssize_t written = ::write(fd, data, n);
      if (written < 0) {
        if (errno == EINTR) continue;
        return fail("cannot store the update: " + os_error_text(errno));
      }
      data += written;
      n -= static_cast<size_t>(written);
    }
    return {};
  });
}

}  // namespace vemo::updater::transfer
