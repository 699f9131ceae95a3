// MusicRender: libopenmpt's module, one refresh of samples at a time.
#include "audio/music_render.hpp"

#include <algorithm>
#include <map>
#include <sstream>

#include <libopenmpt/libopenmpt.hpp>

namespace intro::audio {
namespace {

std::unique_ptr<openmpt::module> open_module(std::span<const std::uint8_t> bytes) {
  // libopenmpt's own warnings about a module would go to std::clog; a module
  // it plays is good enough here, and one it refuses gets our message.
  std::ostringstream quiet;
  std::unique_ptr<openmpt::module> m;
  try {
    m = std::make_unique<openmpt::module>(bytes.data(), bytes.size(), quiet,
                                          std::map<std::string, std::string>{{"dither", "0"}});
  } catch (const std::exception&) {
    throw ModuleError("libopenmpt cannot read it as a tracker module (MOD, S3M, XM, IT, ...)");
  }
  if (m->get_num_orders() <= 0 || m->get_duration_seconds() <= 0) {
    throw ModuleError("the module has no orders to play: it would be silent");
  }
  return m;
}

}  // namespace

ModuleInfo describe_module(std::span<const std::uint8_t> module) {
  const std::unique_ptr<openmpt::module> m = open_module(module);
  ModuleInfo info;
  info.title = m->get_metadata("title");
  info.format = m->get_metadata("type_long");
  info.type = m->get_metadata("type");
  info.channels = static_cast<std::uint32_t>(std::max(0, m->get_num_channels()));
  info.orders = static_cast<std::uint32_t>(m->get_num_orders());
  info.seconds = m->get_duration_seconds();
  return info;
}

MusicRender::MusicRender(const Music& music) : module_(open_module(music.module)) {
  module_->set_repeat_count(music.loop ? -1 : 0);
  if (music.start_order) {
    const auto orders = static_cast<std::uint32_t>(module_->get_num_orders());
    if (*music.start_order >= orders) {
      throw ModuleError("start_order = " + std::to_string(*music.start_order) + " is past the module's last order; it has " +
                        std::to_string(orders) + " (0 to " + std::to_string(orders - 1) + ")");
    }
    module_->set_position_order_row(static_cast<std::int32_t>(*music.start_order), 0);
  }
}

MusicRender::~MusicRender() = default;

std::span<const std::int16_t> MusicRender::render(const MusicEnvelope& envelope) {
  const std::uint32_t count = refresh_samples(refresh_);
  frames_.assign(std::size_t{count} * kChannels, 0);
  // Fewer frames come back only at the end of a song that does not loop.
  module_->read_interleaved_stereo(static_cast<std::int32_t>(kSampleRate), count, frames_.data());
  envelope.apply(frames_, refresh_first_sample(refresh_));
  ++refresh_;
  return frames_;
}

void MusicRender::skip_to(std::uint64_t refresh) {
  const MusicEnvelope unchanged(100);
  while (refresh_ < refresh) render(unchanged);
}

}  // namespace intro::audio
