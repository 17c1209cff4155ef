// The "image" service: images as resources of the calling window, made from RGBA pixels or
// decoded from bytes or a file, read back as RGBA and size.
#include <fmt/format.h>

#include "host/app.h"
#include "host/builtins/image.h"
#include "host/builtins/replies.h"
#include "host/builtins/services.h"

namespace vemo::host::builtins {
namespace {

using nlohmann::json;

// Accepts a whole number from 1 to 1 << 30 (1073741824) inclusive, so a width of 0, -3 or 2.5 is
// refused before the command runs.
std::optional<std::string> check_dimension(const json& value) {
  if (value.is_number_integer() && value.get<int64_t>() > 0 && value.get<int64_t>() <= 1 << 30) {
    return std::nullopt;
  }
  return "expected a positive whole number of pixels";
}

std::optional<std::string> check_absolute_path(const json& value) {
  if (auto problem = check_path(value)) return problem;
  if (!value.get_ref<const std::string&>().starts_with('/')) return "An absolute path is required";
  return std::nullopt;
}

// Stores a made or decoded image in the calling window's ResourceTable and answers with the new
// resource id. The image's own error is reported first, before the table is looked up. The size
// given to the table is the RGBA byte count, e.g. 20000 for a 100x50 image.
CommandResult keep(const CommandCall& call, Result<std::shared_ptr<Image>> image) {
  if (!image) return fail(image.error());
  auto table = call.app().try_state<ResourceTable>();
  if (!table) return fail(table.error());
  const uint64_t bytes = (*image)->rgba().size();
  auto rid = (*table)->add(call.window_label(), std::move(*image), bytes);
  if (!rid) return fail(rid.error());
  return json(*rid);
}

// Empty when the program's folder is unknown: decoding an SVG then fails with a clear error.
std::filesystem::path svg_decoder(const CommandCall& call) {
  // The decoder path is the resource folder joined with the configured decoder name.
  auto dir = call.app().paths().resource_dir();
  return dir ? *dir / call.app().config().image_decoder_name : std::filesystem::path();
}

// The id is looked up only among the calling window's resources; get_as fails when that resource
// is not an Image.
Result<std::shared_ptr<Image>> image_arg(const CommandCall& call) {
  auto table = call.app().try_state<ResourceTable>();
  if (!table) return fail(table.error());
  return (*table)->get_as<Image>(call.window_label(), call.value("rid").get<uint64_t>(),
                                 "an image");
}

CommandResult new_image(const CommandCall& call) {
  // This caps the pixel bytes while reading them. Matching them against width and height is left
  // to image_from_rgba.
  auto rgba = bytes_from_json(call.value("rgba"), kMaxImagePixels * 4);
  if (!rgba) return fail(fmt::format("invalid args `rgba` for command `new`: {}", rgba.error()));
  return keep(call, image_from_rgba(std::move(*rgba), call.value("width").get<int64_t>(),
                                    call.value("height").get<int64_t>()));
}

CommandResult from_bytes(const CommandCall& call) {
  // Encoded bytes are capped at kMaxEncodedImageBytes before any decoding starts.
  auto bytes = bytes_from_json(call.value("bytes"), kMaxEncodedImageBytes);
  if (!bytes) {
    return fail(fmt::format("invalid args `bytes` for command `from_bytes`: {}", bytes.error()));
  }
  return keep(call, decode_image(*bytes, svg_decoder(call)));
}

const ArgDef kRid{"rid", ArgType::Number, false, check_rid};

const CommandDef kCommands[] = {
    {"new",
     {{"rgba", ArgType::Any},
      {"width", ArgType::Number, false, check_dimension},
      {"height", ArgType::Number, false, check_dimension}},
     RunsOn::Task,
     new_image},
    {"from_bytes", {{"bytes", ArgType::Any}}, RunsOn::Task, from_bytes},
    {"from_path",
     {{"path", ArgType::String, false, check_absolute_path}},
     RunsOn::Task,
     [](const CommandCall& c) {
       // check_absolute_path has already refused a relative or non-string path, so only an
       // absolute file is opened.
       return keep(c, image_from_file(c.string("path"), svg_decoder(c)));
     }},
    {"rgba",
     {kRid},
     RunsOn::Task,
     [](const CommandCall& c) -> CommandResult {
       auto image = image_arg(c);
       if (!image) return fail(image.error());
       // The pixels go back to the page as base64 text rather than a JSON array of numbers.
       return json(to_base64((*image)->rgba()));
     }},
    {"size",
     {kRid},
     RunsOn::Main,
     [](const CommandCall& c) -> CommandResult {
       auto image = image_arg(c);
       if (!image) return fail(image.error());
       return size_json({(*image)->width(), (*image)->height()});
     }},
};

}  // namespace

// The static command table is exposed as a span, so callers see its entries without copying it.
std::span<const CommandDef> image_commands() {
  return kCommands;
}

}  // namespace vemo::host::builtins
