// music_text and music_json: the module as libopenmpt reads it, with its settings.
#include "kit/music_description.hpp"

#include <cstdio>

#include "audio/music_render.hpp"
#include "kit/block_text.hpp"
#include "kit/terminal_text.hpp"

namespace intro::kit {
namespace {

// 125.5 seconds gives "2:05.50": the width of 5 covers the two decimals and pads the seconds with
// a zero.
std::string minutes(double seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d:%05.2f", static_cast<int>(seconds / 60), seconds - 60 * static_cast<int>(seconds / 60));
  return buf;
}

}  // namespace

// Takes the title, format and length from the module's bytes through describe_module, and the
// name, volume, loop and start from the settings beside them.
std::string music_text(const std::optional<audio::Music>& music) {
  if (!music) return "music: none (a block file holds no music; a manifest names a module in [music])\n";
  const audio::ModuleInfo info = audio::describe_module(music->module);
  std::string s = "music: " + terminal_text(music->name) + ": ";
  // A title is the module's own text: shown as JSON quotes it, so no control byte reaches the terminal.
  s += info.title.empty() ? std::string("untitled") : json_string(info.title);
  // start_order is tested for presence, not for its value: a set 0 prints "order 0", an absent one
  // "its start".
  s += ", " + info.format + ", " + std::to_string(info.channels) + " channels, " + std::to_string(info.orders) +
       " orders, " + minutes(info.seconds) + "; volume " + std::to_string(music->volume) + ", " +
       (music->loop ? "loops" : "plays once") + ", from " +
       (music->start_order ? "order " + std::to_string(*music->start_order) : std::string("its start")) + "\n";
  return s;
}

// Every string goes through json_string, so quotes or control characters in a title cannot break
// the object. Without the file, its separating comma goes too, which keeps the JSON valid. An
// absent start_order becomes null, distinct from 0.
std::string music_json(const std::optional<audio::Music>& music, bool with_file) {
  if (!music) return "null";
  const audio::ModuleInfo info = audio::describe_module(music->module);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", info.seconds);
  return "{" + (with_file ? "\"file\": " + json_string(music->name) + ", " : std::string()) +
         "\"title\": " + json_string(info.title) +
         ", \"format\": " + json_string(info.format) + ", \"channels\": " + std::to_string(info.channels) +
         ", \"orders\": " + std::to_string(info.orders) + ", \"seconds\": " + seconds +
         ", \"volume\": " + std::to_string(music->volume) + ", \"loop\": " + (music->loop ? "true" : "false") +
         ", \"start_order\": " + (music->start_order ? std::to_string(*music->start_order) : std::string("null")) + "}";
}

}  // namespace intro::kit
