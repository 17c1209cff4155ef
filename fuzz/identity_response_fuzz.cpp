// Feeds arbitrary bytes to the identity probe's answer reader the way the socket would: in chunks
// of up to 512 bytes until the answer can be judged, then judges it. An accepted answer must
// really be a 204 naming the instance; a refused one must get a short, one-line, valid UTF-8 text.

#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "supervisor/identity_response.h"

namespace {

using namespace vemo::supervisor;

constexpr std::string_view kInstance =
    "3f1c9e0b8a7d6c5b4a39281706f5e4d3c2b1a09f8e7d6c5b4a3928170f5e4d3c";

[[noreturn]] void fault(const char* what, std::string_view answer, const std::string& text = "") {
  std::fprintf(stderr, "identity_response_fuzz: %s\n  answer: %.*s\n  text:   %s\n", what,
               static_cast<int>(answer.size()), answer.data(), text.c_str());
  std::abort();
}

bool valid_utf8(std::string_view text) {
  return g_utf8_validate_len(text.data(), text.size(), nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the chunk size the peer's writes arrive in; the rest is what it sent.
  const size_t chunk = 1 + data[0] % kAnswerReadChunk;
  const std::string_view sent(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::string answer;
  size_t at = 0;
  while (!answer_complete(answer) && at < sent.size()) {
    const size_t n = std::min(chunk, sent.size() - at);
    answer.append(sent.substr(at, n));
    at += n;
  }
  if (answer.size() >= kAnswerLimit + kAnswerReadChunk) fault("read past the limit", answer);

  if (identity_answer_accepted(answer, kInstance)) {
    const size_t head_end = answer.find("\r\n\r\n");
    if (head_end == std::string::npos) fault("accepted without a complete head", answer);
    const std::string_view head = std::string_view(answer).substr(0, head_end);
    if (!valid_utf8(answer)) fault("accepted invalid UTF-8", answer);
    if (!head.starts_with("HTTP/1.1 204 ") && !head.starts_with("HTTP/1.0 204 ")) {
      fault("accepted another status", answer);
    }
    if (head.find(kInstance) == std::string_view::npos) fault("accepted another instance", answer);
    return 0;
  }

  const std::string text = unaccepted_answer_text(answer);
  if (!valid_utf8(text)) fault("failure text is not UTF-8", answer, text);
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) {
      fault("failure text has a control character", answer, text);
    }
  }
  constexpr std::string_view kPrefix = "unexpected response: ";
  if (text == "empty response") return 0;
  if (!text.starts_with(kPrefix)) fault("failure text of another form", answer, text);
  const std::string_view shown = std::string_view(text).substr(kPrefix.size());
  if (shown.empty()) fault("nothing shown", answer, text);
  if (g_utf8_strlen(shown.data(), static_cast<gssize>(shown.size())) > 80) {
    fault("more than 80 characters shown", answer, text);
  }
  return 0;
}
