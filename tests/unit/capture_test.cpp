// Running a program for its output: what it is given on stdin, and a time limit that ends it and
// everything it started.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "base/process.h"

namespace vemo::base {
namespace {

TEST(RunAndCapture, GivesItsInputWhateverTheSize) {
  // Far beyond a pipe's buffer in both directions: neither side may wait on the other.
  std::string input(size_t{8} << 20, '\0');
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i * 7 + i / 4096);
  CaptureOptions options;
  options.input = input;
  auto run = run_and_capture("/bin/cat", {}, options);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->wait_status, 0);
  EXPECT_TRUE(run->out == input);

  options.input = "";
  run = run_and_capture("/bin/cat", {}, options);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out, "");
}

TEST(RunAndCapture, ATimeLimitEndsTheProgramAndWhatItStarted) {
  CaptureOptions options;
  options.time_limit = std::chrono::milliseconds(300);
  const auto started = std::chrono::steady_clock::now();
  // The background sleep keeps the output pipe open; the foreground one keeps the shell alive.
  auto run = run_and_capture("/bin/sh", {"-c", "echo $$; sleep 30 & sleep 30"}, options);
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->timed_out);
  EXPECT_TRUE(run->cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  const pid_t group = std::stoi(run->out);
  for (int i = 0; i < 100 && group_has_live_members(group); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(group_has_live_members(group));

  options.time_limit = std::chrono::seconds(20);
  run = run_and_capture("/bin/echo", {"in time"}, options);
  ASSERT_TRUE(run) << run.error();
  EXPECT_FALSE(run->timed_out);
  EXPECT_EQ(run->out, "in time\n");
}

}  // namespace
}  // namespace vemo::base
