// One desktop-log line against the bare cost it cannot avoid: open, append and close the same
// line in the same folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/utc_time.h"
#include "logging/desktop_log.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path path = fs::temp_directory_path() / ("vemo-log-bench-" + std::to_string(getpid()));
  Folder() { fs::create_directories(path); }
  ~Folder() { fs::remove_all(path); }
};

constexpr std::string_view kMessage = "server ready at http://127.0.0.1:38471/";

void BM_DesktopLog(benchmark::State& state) {
  Folder folder;
  for (auto _ : state) {
    vemo::logging::append_log_line(folder.path, kMessage);
    // Keeps the file below the rotation threshold so every round measures the same work.
    if (fs::file_size(folder.path / "desktop.log") > 200'000) fs::remove(folder.path / "desktop.log");
  }
}
BENCHMARK(BM_DesktopLog);

void BM_BareAppend(benchmark::State& state) {
  Folder folder;
  const std::string file = (folder.path / "desktop.log").string();
  const std::string line = vemo::base::utc_timestamp(vemo::base::wall_clock_millis()) + " " +
                           std::string(kMessage) + "\n";
  for (auto _ : state) {
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
    ::close(fd);
    if (fs::file_size(file) > 200'000) fs::remove(file);
  }
}
BENCHMARK(BM_BareAppend);

}  // namespace
