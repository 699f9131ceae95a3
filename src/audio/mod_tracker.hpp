// The module player's checks and sample preparation for S3M and XM
// (mod_tracker.cpp), for mod_player.cpp's check_module and prepare_module.
#pragma once

#include <cstdint>
#include <span>

#include "audio/mod_player.hpp"

namespace intro::audio {

ModCheck check_s3m(std::span<const std::uint8_t> module);
ModCheck check_xm(std::span<const std::uint8_t> module);
void prepare_s3m(std::span<std::uint8_t> module);
void prepare_xm(std::span<std::uint8_t> module);

}  // namespace intro::audio
