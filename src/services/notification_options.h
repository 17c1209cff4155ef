#pragma once
// The notification service's arguments as the page writes them: their checks (worded for the
// page) and the values read from them once they passed.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/command_def.h"

namespace vemo::services::notification {

// Bounds that keep a page from handing the desktop unbounded text or state.
inline constexpr size_t kMaxTitleBytes = 1024;
inline constexpr size_t kMaxBodyBytes = size_t{16} * 1024;
inline constexpr size_t kMaxNameBytes = 128;
inline constexpr size_t kMaxActions = 8;

struct Action {
  std::string id;
  std::string title;
};

struct ActionType {
  std::string id;
  std::vector<Action> actions;
};

struct Channel {
  std::string id;
  std::string name;
  std::string description;
  int importance = 3;  // 0 none .. 5 max; 3 is the default
  std::string sound;
  bool silent = false;
};

struct Options {
  std::string title;
  std::string body;
  std::string icon;
  std::string tag;
  std::string sound;
  std::optional<uint8_t> urgency;
  std::optional<bool> silent;
  std::string channel_id;
  std::string action_type_id;
  std::vector<Action> actions;
  std::optional<int64_t> schedule_at;  // milliseconds since the Unix epoch
};

// The arguments of notify and show (and of each entry of batch).
const std::vector<host::ArgDef>& notify_args();
const std::vector<host::ArgDef>& channel_args();
const std::vector<host::ArgDef>& action_types_args();
// {ids?: [id, ...]}: absent means every one.
const std::vector<host::ArgDef>& ids_args();
// {notifications: [options, ...]}, each entry checked as notify's arguments.
const std::vector<host::ArgDef>& batch_args();
// {event: "action" | "closed"}
const std::vector<host::ArgDef>& listener_args();

// Readers for arguments that passed their checks.
Options read_options(const nlohmann::json& args);
Channel read_channel(const nlohmann::json& args);
std::vector<ActionType> read_action_types(const nlohmann::json& args);
std::optional<std::vector<int64_t>> read_ids(const nlohmann::json& args);

nlohmann::json describe(int64_t id, const Options& options);
nlohmann::json describe(const Channel& channel);

// A channel's importance in the server's urgency levels: 0-2 low, 3-4 normal, 5 critical.
uint8_t urgency_for_importance(int importance);

}  // namespace vemo::services::notification
