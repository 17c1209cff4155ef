#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/run.h"

namespace vemo::app {

// The setup step: runs once on the main thread when the event loop starts.
Status setup(host::App& app, const LaunchValues& values);

// The run-event handler: logs the exit and stops the server; shows the window on a reopen.
void handle_run_event(host::App& app, host::RunEvent& event);

// "serverPort" of the UI preferences when it is an integer from 1 to 65535; nothing otherwise.
std::optional<uint16_t> remembered_server_port(const nlohmann::json& prefs);

}  // namespace vemo::app
