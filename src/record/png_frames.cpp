// PNG frames: one indexed PNG a refresh, the DAC as its palette, 320 x 200.
//
// The frames are exactly screen memory: no scaling, no conversion. The pHYs
// chunk gives the 5:6 pixel shape (6 pixels a unit across, 5 down) so that
// viewers that honour it show the picture at 4:3.
#include <cstdio>
#include <memory>
#include <vector>

#include <spng.h>

#include "base/output_file.hpp"
#include "record/writers.hpp"

namespace intro::record {

std::optional<FrameNames> FrameNames::parse(const std::string& pattern, std::string& why) {
  // Read as printf would read it, so that what a user knows of %d holds;
  // the number must be in the file name, not in a directory.
  const std::size_t file_from = pattern.rfind('/') == std::string::npos ? 0 : pattern.rfind('/') + 1;
  FrameNames names;
  std::string* part = &names.prefix_;
  int conversions = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      *part += pattern[i];
      continue;
    }
    std::size_t j = i + 1;
    if (j < pattern.size() && pattern[j] == '%') {
      *part += '%';
      i = j;
      continue;
    }
    const bool zeros = j < pattern.size() && pattern[j] == '0';
    if (zeros) ++j;
    int width = 0;
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && width < 100) {
      width = width * 10 + (pattern[j++] - '0');
    }
    if (j >= pattern.size() || pattern[j] != 'd' || width > 9) {
      why = "'" + pattern + "': only %d, %0Nd (N up to 9) and %% may follow a percent sign in a frame name";
      return std::nullopt;
    }
    if (++conversions > 1 || i < file_from) {
      why = "'" + pattern + "': a frame name takes one %d, the refresh number, in the file name";
      return std::nullopt;
    }
    names.zeros_ = zeros;
    names.width_ = width;
    part = &names.suffix_;
    i = j;
  }
  if (conversions == 0) {
    why = "'" + pattern + "': PNG frames need %d in the file name (frame%04d.png), or use --frames DIR";
    return std::nullopt;
  }
  return names;
}

std::string FrameNames::folder() const {
  const std::size_t slash = prefix_.rfind('/');
  return slash == std::string::npos ? std::string(".") : prefix_.substr(0, slash + 1);
}

bool FrameNames::matches(const std::string& file_name) const {
  const std::size_t slash = prefix_.rfind('/');
  const std::string prefix = slash == std::string::npos ? prefix_ : prefix_.substr(slash + 1);
  if (file_name.size() <= prefix.size() + suffix_.size() || file_name.rfind(prefix, 0) != 0 ||
      file_name.compare(file_name.size() - suffix_.size(), suffix_.size(), suffix_) != 0) {
    return false;
  }
  const std::string number = file_name.substr(prefix.size(), file_name.size() - prefix.size() - suffix_.size());
  return number.find_first_not_of(" 0123456789") == std::string::npos && number.back() != ' ';
}

std::string FrameNames::name(std::uint32_t refresh) const {
  std::string number = std::to_string(refresh);
  if (number.size() < static_cast<std::size_t>(width_)) {
    number.insert(0, static_cast<std::size_t>(width_) - number.size(), zeros_ ? '0' : ' ');
  }
  return prefix_ + number + suffix_;
}

namespace {

class PngFramesWriter final : public FrameWriter {
 public:
  explicit PngFramesWriter(FrameNames names) : names_(std::move(names)) {}

  bool add(const platform::sim::Snapshot& s) override {
    if (!error_.empty()) return false;
    const std::string name = names_.name(s.refresh);
    auto file = std::make_unique<base::OutputFile>(name);
    if (file->file() == nullptr) {
      error_ = file->error();
      return false;
    }
    // Closed at once, renamed at the end: a recording has thousands of frames.
    const int rc = encode(s, file->file());
    if (!file->close()) {
      error_ = file->error();  // a failed write, said with its cause
      return false;
    }
    if (rc != 0) {
      error_ = name + ": " + spng_strerror(rc);
      return false;
    }
    staged_.push_back(std::move(file));
    return true;
  }

  bool finish() override {
    if (!error_.empty()) return false;
    for (std::size_t i = 0; i < staged_.size(); ++i) {
      if (!staged_[i]->commit()) {
        error_ = staged_[i]->error();
        // All or nothing: the frames already in place go again.
        for (std::size_t j = 0; j < i; ++j) {
          std::error_code ignored;
          if (!staged_[j]->streamed()) std::filesystem::remove(base::follow_links(staged_[j]->name()), ignored);
        }
        return false;
      }
    }
    return true;
  }

 private:
  static int encode(const platform::sim::Snapshot& s, std::FILE* out) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_ihdr ihdr{};
    ihdr.width = kWidth;
    ihdr.height = kHeight;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
    spng_plte plte{};
    plte.n_entries = 256;
    const vga::Palette8 rgb = vga::palette_to_8bit(s.dac);
    for (std::size_t i = 0; i < 256; ++i) {
      plte.entries[i].red = rgb[i * 3];
      plte.entries[i].green = rgb[i * 3 + 1];
      plte.entries[i].blue = rgb[i * 3 + 2];
    }
    spng_phys phys{};
    phys.ppu_x = 6;  // a pixel 5 wide and 6 high
    phys.ppu_y = 5;
    phys.unit_specifier = 0;  // the shape only, no size
    int rc = spng_set_png_file(ctx, out);
    if (rc == 0) rc = spng_set_ihdr(ctx, &ihdr);
    if (rc == 0) rc = spng_set_plte(ctx, &plte);
    if (rc == 0) rc = spng_set_phys(ctx, &phys);
    if (rc == 0) rc = spng_encode_image(ctx, s.screen.data(), s.screen.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    spng_ctx_free(ctx);
    return rc;
  }

  FrameNames names_;
  std::vector<std::unique_ptr<base::OutputFile>> staged_;
};

}  // namespace

std::unique_ptr<FrameWriter> make_png_frames_writer(FrameNames names) {
  return std::make_unique<PngFramesWriter>(std::move(names));
}

}  // namespace intro::record
