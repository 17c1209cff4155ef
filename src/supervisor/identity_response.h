#pragma once
// Reading the identity endpoint's answer: when enough has arrived, whether it is "204 from the
// server whose instance is this one", and the failure text when it is not. Pure functions over
// the bytes received, so that they can be fed anything.
#include <cstddef>
#include <string>
#include <string_view>

namespace vemo::supervisor {

inline constexpr size_t kAnswerReadChunk = 512;
inline constexpr size_t kAnswerInitialCapacity = 1024;
inline constexpr size_t kAnswerLimit = 8192;

// True once the bytes received so far are enough to judge: the head is complete, or the buffer
// holds kAnswerLimit bytes or more.
bool answer_complete(std::string_view received);

// Whether a raw answer is "204 from the server whose instance is `instance_id`".
bool identity_answer_accepted(std::string_view answer, std::string_view instance_id);

// The failure text for an answer that was not accepted: "empty response", or "unexpected
// response: " with the first 80 characters of the first line.
std::string unaccepted_answer_text(std::string_view answer);

}  // namespace vemo::supervisor
