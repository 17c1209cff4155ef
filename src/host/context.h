#pragma once
// What an application is built from besides its handlers: the program's description and the
// program's own answers to the questions the host asks of every page (may it call this command,
// which embedded page is at this path). The host knows no product: the program fills this in.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vemo::host {

struct UpdaterSettings {
  std::string endpoint;  // the release manifest, latest.json
  std::string pubkey;    // minisign public key, base64, 152 characters
};

// The program's build-time description: fixed data, read-only for the life of the process.
struct AppConfig {
  std::string product_name;
  std::string version_text;  // major.minor.patch
  std::string identifier;
  // The executable's file name; an installed copy keeps its resources and helpers in
  // <folder of the executable>/../lib/<program_name>.
  std::string program_name;
  // The SVG decoder program's file name, in that folder.
  std::string image_decoder_name;
  // The window whose webview a WebDriver session drives.
  std::string automation_window_label;
  std::string content_security_policy;
  UpdaterSettings updater;
  // What the About box tells besides the name and the version.
  std::string description;
  std::string authors;
  std::string homepage;
  std::string copyright;
  std::string license;
};

// Who is calling: the page's address and the labels of its window and webview, as the host saw
// them (never as the page claims them).
struct Caller {
  std::string_view window_label;
  std::string_view webview_label;
  std::string_view url;
};

// One page of the program's embedded frontend.
struct EmbeddedAsset {
  std::string body;
  std::string mime_type;
  std::string content_security_policy;
};

struct Context {
  AppConfig config;
  // The program's command line as main() got it, its path first. Read once, when it starts.
  std::vector<std::string> arguments{};
  // The check every page call passes first. Without one, every call is refused: a program that
  // forgot its tables must not grant everything.
  bool (*command_allowed)(std::string_view command, const Caller& caller) = nullptr;
  // The embedded frontend, served under `asset_scheme` ("/" is the index page); without a lookup
  // the scheme is not registered.
  std::string asset_scheme;
  std::optional<EmbeddedAsset> (*find_asset)(std::string_view path) = nullptr;
};

// The bridge's own command for fetching streamed channel data; it passes no permission check.
inline constexpr std::string_view kFetchChannelDataCommand = "plugin:__bridge|fetch_channel_data";

// The refusal a call that fails the permission check is answered with.
std::string acl_refusal(std::string_view command);

}  // namespace vemo::host
