/*
 * Implements the updater commands the page calls. register_updater validates the options and
 * stores one shared Updater behind current_mutex, and every command reaches it through updater().
 * check fetches the manifest and, when the offered version outranks the running one, stores an
 * Offer under a new rid. download and install look the Offer up by rid and take its busy lock
 * through with_offer, and they must run in that order: download keeps the verified, unlinked
 * archive descriptor in the Offer, and install consumes it and marks the Offer installed.
 */
#include "services/updater/service.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "base/unicode_space.h"
#include "base/unique_fd.h"
#include "host/channel.h"
#include "host/command_def.h"
#include "services/own_executable.h"
#include "services/updater/manifest.h"
#include "services/updater/minisign.h"
#include "services/updater/semver.h"
#include "services/updater/swap.h"

namespace vemo::updater {
namespace {

namespace fs = std::filesystem;
using host::ArgDef;
using host::ArgType;
using host::CommandCall;
using host::CommandDef;
using host::CommandResult;
using host::RunsOn;
using nlohmann::json;

// Pages keep only the latest few offers; older handles are forgotten.
constexpr size_t kKeptOffers = 8;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// The archive is empty until a download verifies, and it is reset after install. These fields are
// guarded by busy, not by Updater::mutex.
struct Offer {
  Release release;
  std::mutex busy;         // one download or install at a time
  base::UniqueFd archive;  // the verified download, unlinked, kept open for install
  bool installed = false;
};

// bundle may hold an error when it could not be found, so check still works and only download and
// install report it. mutex guards offers and next_rid; rids start at 1 and only increase.
struct Updater {
  UpdaterOptions options;
  PublicKey key;
  SemVer current;
  Result<fs::path> bundle = fail("no bundle");
  std::mutex mutex;
  std::map<uint64_t, std::shared_ptr<Offer>> offers;
  uint64_t next_rid = 1;
};

// A later registration replaces the pointer. Commands hold their own shared_ptr, so an Updater
// already in use stays alive.
std::mutex current_mutex;
std::shared_ptr<Updater> current_updater;

Result<std::shared_ptr<Updater>> updater() {
  std::lock_guard lock(current_mutex);
  if (!current_updater) return fail("the updater is not registered");
  return current_updater;
}

Result<std::shared_ptr<Offer>> offer(Updater& u, const CommandCall& call) {
  // check_rid has already ensured a non-negative integer, so this conversion cannot see a negative
  // or fractional value.
  const uint64_t rid = call.value("rid").get<uint64_t>();
  std::lock_guard lock(u.mutex);
  auto it = u.offers.find(rid);
  if (it == u.offers.end())
    return fail(fmt::format("no update with rid {}; call check first", rid));
  // Returning the shared_ptr keeps the Offer alive even if a later check evicts it mid-download.
  return it->second;
}

std::optional<std::string> check_rid(const json& value) {
  if (!value.is_number_integer() || value.get<int64_t>() < 0) {
    return "expected a non-negative integer";
  }
  return std::nullopt;
}

// Sends download progress to the page's channel, a message at most every kProgressInterval so a
// fast download does not flood the page; the sizes still add up to the whole.
class ProgressReport {
 public:
  explicit ProgressReport(std::optional<host::Channel> channel) : channel_(std::move(channel)) {}

  void started(std::optional<uint64_t> length) {
    send({{"event", "Started"},
          {"data", {{"contentLength", length ? json(*length) : json(nullptr)}}}});
  }
  void chunk(size_t bytes) {
    pending_ += bytes;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ >= kProgressInterval) flush(now);
  }
  void finished() {
    // Pending bytes are flushed before Finished, so the chunkLength values sum to every byte
    // reported.
    flush(std::chrono::steady_clock::now());
    send({{"event", "Finished"}});
  }

 private:
  void flush(std::chrono::steady_clock::time_point now) {
    // Prevents empty Progress messages.
    if (pending_ == 0) return;
    send({{"event", "Progress"}, {"data", {{"chunkLength", pending_}}}});
    pending_ = 0;
    last_ = now;
  }
  void send(json message) {
    if (channel_) channel_->send(std::move(message));
  }
  std::optional<host::Channel> channel_;
  uint64_t pending_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

Result<std::optional<host::Channel>> channel_arg(const CommandCall& call) {
  const json* arg = call.optional("onEvent");
  // A missing onEvent is not an error; reports are then dropped in send.
  if (!arg) return std::optional<host::Channel>();
  auto channel = host::Channel::from_arg(call.app(), call.webview_label(), *arg);
  if (!channel) return fail("invalid args `onEvent`: " + channel.error());
  return std::optional<host::Channel>(std::move(*channel));
}

// An unnamed file beside the bundle: nothing is left behind if the program dies mid-download.
Result<base::UniqueFd> download_file(const fs::path& bundle) {
  // For a bundle /opt/vemo, this gives /opt/.vemo.download-XXXXXX, which lies in the same folder
  // and so on the same file system. mkostemp fills in the X's. O_CLOEXEC keeps child processes
  // from inheriting the descriptor.
  std::string pattern =
      (bundle.parent_path() / fmt::format(".{}.download-XXXXXX", bundle.filename().string()))
          .string();
  base::UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd) {
    return fail(fmt::format("cannot store the update beside {}: {}", bundle.string(),
                            os_error_text(errno)));
  }
  ::unlink(pattern.c_str());
  return fd;
}

Status download(Updater& u, Offer& o, std::optional<host::Channel> channel) {
  if (o.installed) return fail("this update is installed already");
  // A copy: VEMO_TRY takes the value out of what it is given.
  const fs::path bundle = VEMO_TRY(Result<fs::path>(u.bundle));
  // Before downloading: an installation this user cannot replace is not worth the transfer.
  VEMO_TRY(check_replaceable(bundle));
  // Each call creates a new file. If this attempt fails, its file closes at return and its data is
  // gone, while any earlier archive stays in the Offer.
  auto fd = VEMO_TRY(download_file(bundle));
  ProgressReport report(std::move(channel));
  FetchProgress progress{[&](std::optional<uint64_t> n) { report.started(n); },
                         [&](size_t n) { report.chunk(n); }};
  if (auto fetched = fetch_to_file(o.release.url, fd.get(), u.options.download_limits, progress);
      !fetched) {
    return fail(
        fmt::format("cannot download the update from {}: {}", o.release.url, fetched.error()));
  }
  // Nothing reads the archive before its signature has been checked.
  if (auto verified = verify_file(u.key, o.release.signature, fd.get()); !verified) {
    return fail("the update was refused: " + verified.error());
  }
  // Stored only after both the fetch and the verification succeed. A second successful download
  // replaces the previous archive.
  o.archive = std::move(fd);
  // Finished is sent only on success, after verification, so a page that sees it can call install.
  report.finished();
  return {};
}

Status install(Updater& u, Offer& o) {
  if (o.installed) return fail("this update is installed already");
  if (!o.archive) return fail("the update has not been downloaded; call download first");
  // A copy: VEMO_TRY takes the value out of what it is given.
  const fs::path bundle = VEMO_TRY(Result<fs::path>(u.bundle));
  VEMO_TRY(check_replaceable(bundle));
  VEMO_TRY(install_archive(o.archive.get(), bundle, u.options.unpack_limits,
                           u.options.installation_links));
  // installed blocks any further download or install of this Offer. Resetting the descriptor
  // closes the unlinked file and frees its space.
  o.installed = true;
  o.archive.reset();
  return {};
}

// Runs `work` on one offer with the offer held, so two calls never share a download.
template <class Work>
CommandResult with_offer(const CommandCall& call, Work&& work) {
  auto u = VEMO_TRY(updater());
  auto o = VEMO_TRY(offer(*u, call));
  // try_to_lock makes a second call on the same rid fail at once instead of waiting; different
  // rids can proceed in parallel.
  std::unique_lock busy(o->busy, std::try_to_lock);
  if (!busy.owns_lock()) return fail("this update is being downloaded or installed already");
  VEMO_TRY(work(*u, *o));
  return nullptr;
}

CommandResult check_command(const CommandCall&) {
  auto u = VEMO_TRY(updater());
  auto text = fetch_text(u->options.endpoint, u->options.manifest_limits);
  if (!text) {
    return fail(
        fmt::format("cannot check for updates at {}: {}", u->options.endpoint, text.error()));
  }
  // Nothing newer: that is the whole answer, whatever else the manifest holds or lacks.
  auto offered = VEMO_TRY(read_offered_version(*text));
  // Equal or older versions answer null. 1.2.0 against a running 1.2.0-rc.1 is offered; 1.2.0+b2
  // against 1.2.0 compares equal and is not.
  if (compare_precedence(offered.version, u->current) <= 0) return nullptr;
  auto release = VEMO_TRY(read_release(std::move(offered)));

  // currentVersion echoes the configured text as given, not the parsed version.
  json answer = {{"version", release.version_text},
                 {"currentVersion", u->options.current_version},
                 {"date", release.pub_date ? json(*release.pub_date) : json(nullptr)},
                 {"body", release.notes ? json(*release.notes) : json(nullptr)}};
  auto o = std::make_shared<Offer>();
  o->release = std::move(release);
  // The lock is taken only after the network fetch, so a slow check never blocks rid lookups.
  std::lock_guard lock(u->mutex);
  const uint64_t rid = u->next_rid++;
  // The map is ordered by rid, so begin() is the oldest. With kKeptOffers at 8, the ninth offer
  // evicts rid 1.
  u->offers.emplace(rid, std::move(o));
  while (u->offers.size() > kKeptOffers) u->offers.erase(u->offers.begin());
  answer["rid"] = rid;
  return answer;
}

CommandResult download_command(const CommandCall& call) {
  // The channel is parsed before the Offer is taken, so a bad onEvent fails without locking the
  // Offer.
  auto channel = VEMO_TRY(channel_arg(call));
  return with_offer(call, [&](Updater& u, Offer& o) { return download(u, o, std::move(channel)); });
}

CommandResult install_command(const CommandCall& call) {
  return with_offer(call, [](Updater& u, Offer& o) { return install(u, o); });
}

CommandResult download_and_install_command(const CommandCall& call) {
  auto channel = VEMO_TRY(channel_arg(call));
  return with_offer(call, [&](Updater& u, Offer& o) -> Status {
    // An archive from an earlier download call is reused. Otherwise this downloads and installs
    // under the same busy lock, so no other call can slip in between.
    if (!o.archive) VEMO_TRY(download(u, o, std::move(channel)));
    return install(u, o);
  });
}

// check takes no arguments. The other commands require rid, validated by check_rid, and download
// and download_and_install also accept onEvent.
const CommandDef kCommands[] = {
    {"check", {}, RunsOn::Task, check_command},
    {"download",
     {{"rid", ArgType::Number, false, check_rid}, {"onEvent", ArgType::Any, true}},
     RunsOn::Task,
     download_command},
    {"install", {{"rid", ArgType::Number, false, check_rid}}, RunsOn::Task, install_command},
    {"download_and_install",
     {{"rid", ArgType::Number, false, check_rid}, {"onEvent", ArgType::Any, true}},
     RunsOn::Task,
     download_and_install_command},
};

}  // namespace

// The endpoint, key and version are all checked before anything is replaced, so a failed
// registration leaves any earlier updater in place.
Status register_updater(host::App& app, UpdaterOptions options) {
  auto endpoint = check_release_url(options.endpoint);
  if (!endpoint) return fail("updater: " + endpoint.error());
  auto key = parse_public_key(options.pubkey);
  if (!key) return fail("updater: invalid public key: " + key.error());
  auto version = parse_semver(options.current_version);
  if (!version) return fail("updater: " + version.error());

  auto u = std::make_shared<Updater>();
  options.endpoint = std::move(*endpoint);
  u->key = *key;
  u->current = std::move(*version);
  // An explicit bundle wins; otherwise the bundle is derived from the running executable. A
  // failure to find it is stored instead of returned, so registration still succeeds.
  if (options.bundle) {
    u->bundle = *options.bundle;
  } else if (auto executable = services::own_executable()) {
    u->bundle = bundle_of(*executable);
  } else {
    u->bundle = fail(executable.error());
  }
  u->options = std::move(options);
  {
    std::lock_guard lock(current_mutex);
    current_updater = std::move(u);
  }
  app.add_service(std::string(kUpdaterService), host::service_from_table(kCommands));
  return {};
}

Status register_configured_updater(host::App& app, std::string_view key_constant,
                                   std::vector<fs::path> installation_links) {
  const std::string_view key = base::trim_unicode_whitespace(key_constant);
  // A key that is empty after trimming succeeds without registering anything.
  if (key.empty()) return {};
  UpdaterOptions options;
  options.installation_links = std::move(installation_links);
  options.endpoint = app.config().updater.endpoint;
  options.pubkey = std::string(key);
  options.current_version = app.config().version_text;
  return register_updater(app, std::move(options));
}

}  // namespace vemo::updater
