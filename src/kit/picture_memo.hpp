// The picture as [picture] puts it into the block, and a memo of the last one
// placed, for builds that run again on every change.
//
// Used by build_block (build.cpp). introkit watch and the studio build after
// each edit; with a memo, an edit that leaves the picture's file and its
// [picture] settings as they were reuses the fitted, quantised picture
// instead of decoding a 12-megapixel photo again. The bytes of the block are
// the same either way: the memo compares the file's bytes, not its name or
// time, and keeps only what placing them gave.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/picture_load.hpp"

namespace intro::kit {

// The [picture] keys that change what the picture becomes.
struct PictureSettings {
  std::optional<std::pair<int, int>> range;  // `colours`: the entries it is quantised into
  bool dither = false;
  bool fit = false;  // fit = "cover"
  std::optional<bool> keep_black;  // unset: black for a quantised picture, as it is for an indexed one
  bool operator==(const PictureSettings&) const = default;
};

// What a picture writes into the block, and what build's warnings need to
// know of it.
struct PlacedPicture {
  std::array<std::uint8_t, 64000> pixels{};
  std::array<std::uint8_t, 768> palette{};  // 6-bit DAC values of the entries in `written`
  std::array<bool, 256> written{};          // entries of the block's palette the picture replaces
  std::array<bool, 256> used{};             // entries its pixels use
  std::array<bool, 256> set{};              // entries its own palette gives a colour
  bool blackened = false;                   // keep_black made an indexed picture's entry 0 black
};

// `picture` (called `name` in errors) placed with `settings`: an indexed
// 320 x 200 picture without a range keeps its indices and palette (entry 0
// made black if keep_black asks); any other is fitted if asked and quantised
// into the range (all 256 entries without one), around a black entry 0 when
// the range starts there, unless keep_black is false. Throws SourceError when
// it is not 320 x 200 and fit is off.
PlacedPicture place_picture(const LoadedPicture& picture, const PictureSettings& settings, const std::string& name);

// The last picture placed, kept with the bytes it came from and its settings.
// A build calls decode() once the file is read and place() once its settings
// are; between the two the decoded picture is held when the bytes were new.
class PictureMemo {
 public:
  // Decodes `bytes` unless they are the kept picture's. Throws SourceError
  // (naming `name`) when they are not a picture that can be read.
  void decode(std::vector<std::uint8_t> bytes, const std::string& name);

  // The picture of the last decode() placed with `settings`: the kept one
  // when both are unchanged.
  const PlacedPicture& place(const PictureSettings& settings);

  // How many times a picture was placed rather than taken from the memo.
  int placed() const { return placed_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::string name_;
  std::optional<LoadedPicture> decoded_;  // from decode() to place(), when the bytes were new
  std::optional<PictureSettings> settings_;
  PlacedPicture kept_;
  int placed_ = 0;
};

}  // namespace intro::kit
