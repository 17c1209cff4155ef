#pragma once
// The program's build-time description: fixed data, read-only for the life of the process.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "host/context.h"

namespace vemo::config {

inline constexpr std::string_view kProductName = "Vemo Agent";
inline constexpr std::string_view kVersion = "0.8.9";
inline constexpr std::string_view kBundleIdentifier = "app.vemo.agent";
inline constexpr std::string_view kPackageName = "vemo-agent-desktop";
// The executable and its helper as the build names them (src/CMakeLists.txt); the resources are
// installed in <prefix>/lib/<kProgramName> (packaging/CMakeLists.txt).
inline constexpr std::string_view kProgramName = "vemo-agent";
inline constexpr std::string_view kImageDecoderName = "vemo-image-decoder";
// The program's one window; a WebDriver session drives its page.
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kPackageDescription = "Desktop shell for Vemo Agent";
inline constexpr std::string_view kPackageAuthors = "The Vemo Agent developers";
inline constexpr std::string_view kDevelopmentUrl = "http://127.0.0.1:30141/";
// The About box, the desktop's software centre (packaging/app.vemo.agent.metainfo.xml) and the
// package (packaging/copyright, the package's Homepage) tell the same.
inline constexpr std::string_view kHomepage = "https://vemo.app/";
inline constexpr std::string_view kBugTracker = "https://vemo.app/support/";
inline constexpr std::string_view kCopyright = "\u00a9 2026 The Vemo Agent developers";
inline constexpr std::string_view kLicense =
    "All rights reserved. Redistribution only as agreed with the copyright holders.";

// Applies to pages served from the embedded frontend only; the server's pages bring their own.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self' http://127.0.0.1:*; "
    "connect-src 'self' http://127.0.0.1:* https: ws: wss:; "
    "img-src 'self' data: blob: http://127.0.0.1:* https:; "
    "media-src 'self' blob: http://127.0.0.1:*; "
    "style-src 'self' 'unsafe-inline'; "
    "script-src 'self' 'unsafe-inline' 'unsafe-eval' http://127.0.0.1:*; "
    "font-src 'self' data:; "
    "frame-src 'self' blob: data: http://127.0.0.1:*; "
    "worker-src 'self' blob:; "
    "object-src 'none'; "
    "base-uri 'self'";

inline constexpr std::array<std::string_view, 3> kCapabilities = {
    "desktop-updater", "window-controls", "desktop-dialog"};

inline constexpr std::array<std::string_view, 4> kBundleIcons = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns"};

// The custom URI scheme under which the embedded frontend is served.
inline constexpr std::string_view kAssetScheme = "vemo";
inline constexpr std::string_view kAssetOrigin = "vemo://localhost";

// The types are the host's: it is built from this description.
using host::AppConfig;
using host::UpdaterSettings;

// The program's own version is major.minor.patch, nothing more (the about box, the updater and
// the startup line show it as it is written).
[[nodiscard]] Status parse_version(std::string_view text);

// Builds the configuration; fails only if a compiled-in constant does not parse.
[[nodiscard]] Result<AppConfig> make_app_config();

}  // namespace vemo::config
