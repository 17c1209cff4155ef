#pragma once
// The "updater" service: the page checks the release host, downloads the offered archive (its
// signature verified before anything else reads it) and installs it over the running bundle;
// "plugin:process|restart" then starts the new version. The program never checks on its own.
//
//   check {}                               -> null | {rid, version, currentVersion, date, body}
//   download {rid, onEvent?}               -> null (the verified archive is kept for install)
//   install {rid}                          -> null
//   download_and_install {rid, onEvent?}   -> null
// onEvent is a channel; it receives {"event":"Started","data":{"contentLength":n|null}}, then
// {"event":"Progress","data":{"chunkLength":n}} as bytes arrive, and {"event":"Finished"}.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "host/app.h"
#include "services/updater/http.h"
#include "services/updater/unpack.h"

namespace vemo::updater {

inline constexpr std::string_view kUpdaterService = "updater";

struct UpdaterOptions {
  std::string endpoint;         // the manifest: https, or http on a loopback address
  std::string pubkey;           // minisign public key (see parse_public_key)
  std::string current_version;  // what an offered version must be newer than
  // The installed bundle; nothing: the one holding the running program.
  std::optional<std::filesystem::path> bundle{};
  FetchLimits manifest_limits{};
  FetchLimits download_limits{std::chrono::seconds(15), std::chrono::milliseconds(0),
                              std::chrono::seconds(60), uint64_t{1} << 30};
  UnpackLimits unpack_limits{};
  // Links the installation makes for itself, relative to the bundle (the server's runtime, a link
  // to the system's node). They lead outside the bundle, so a release cannot bring them: an update
  // that lacks one gets the installed bundle's.
  std::vector<std::filesystem::path> installation_links{};
};

// Checks the endpoint and the key and adds the service to the running application; an error
// names what is wrong. A later registration replaces the earlier one.
[[nodiscard]] Status register_updater(host::App& app, UpdaterOptions options);

// The setup step's registration: the key constant is trimmed; an empty key means no updater
// (and no error); otherwise the endpoint and version come from the application's configuration.
[[nodiscard]] Status register_configured_updater(
    host::App& app, std::string_view key_constant,
    std::vector<std::filesystem::path> installation_links = {});

}  // namespace vemo::updater
