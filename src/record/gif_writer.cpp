// Animated GIF: the display sampled on the GIF's own clock, colours exact.
//
// Frames follow gif_schedule: every delay at least 2 cs, since browsers show
// shorter ones as 10, with the cumulative time rounded. The pictures are
// already indexed, so each frame keeps screen memory as it is, with the DAC as
// a local colour table wherever it differs from the global one (the first
// frame's). A frame covers only the rectangle whose colours changed, with a
// colour that no changed pixel uses made transparent for the pixels that
// stayed, and identical neighbours are merged into one longer frame.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include <gif_lib.h>

#include "kit/block_io.hpp"
#include "record/timing.hpp"
#include "record/writers.hpp"
#include "base/output_file.hpp"

namespace intro::record {
namespace {

constexpr std::uint32_t kMaxDelay = std::numeric_limits<std::uint16_t>::max();

struct Picture {
  std::vector<std::uint8_t> screen;
  Palette8 palette{};
  std::vector<std::uint8_t> rgb;
};

struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
};

int write_to_file(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* file = static_cast<std::FILE*>(gif->UserData);
  return static_cast<int>(std::fwrite(bytes, 1, static_cast<std::size_t>(length), file));
}

class GifWriter final : public FrameWriter {
 public:
  GifWriter(std::filesystem::path out, const Recording& recording, std::uint32_t rate)
      : out_(std::move(out)), recording_(recording), schedule_(gif_schedule(recording.snapshots, rate)),
        file_(out_.string()) {
    if (file_.file() == nullptr) {
      error_ = file_.error();
      return;
    }
    int err = 0;
    gif_ = EGifOpen(file_.file(), write_to_file, &err);
    if (gif_ == nullptr) error_ = out_.string() + ": " + GifErrorString(err);
  }

  ~GifWriter() override {
    if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
  }

  bool add(const platform::sim::Snapshot& s) override {
    if (!error_.empty()) return false;
    if (first_ < 0) first_ = s.refresh;
    const std::uint32_t k = s.refresh - static_cast<std::uint32_t>(first_);
    bool have_rgb = false;
    for (; next_ < schedule_.size() && schedule_[next_].snapshot == k; ++next_) {
      if (!have_rgb) snapshot_rgb(s, rgb_);
      have_rgb = true;
      const std::uint32_t delay = schedule_[next_].delay_cs;
      if (pending_delay_ > 0 && rgb_ == pending_.rgb && pending_delay_ + delay <= kMaxDelay) {
        pending_delay_ += delay;
        continue;
      }
      if (pending_delay_ > 0 && !flush()) return false;
      pending_.screen.assign(s.screen.begin(), s.screen.end());
      pending_.palette = palette_8bit(s.dac);
      pending_.rgb = rgb_;
      pending_delay_ = delay;
    }
    return true;
  }

  bool finish() override {
    if (!error_.empty()) return false;
    if (pending_delay_ > 0 && !flush()) return false;
    GifFileType* gif = gif_;
    gif_ = nullptr;
    int err = 0;
    if (EGifCloseFile(gif, &err) == GIF_ERROR) return fail(err);
    if (!file_.commit()) {
      error_ = file_.error();
      return false;
    }
    return true;
  }

 private:
  bool fail(int err) {
    const bool write_failed = err == E_GIF_ERR_WRITE_FAILED || err == E_GIF_ERR_DISK_IS_FULL;
    if (write_failed && gif_ != nullptr) {
      EGifCloseFile(gif_, nullptr);  // before the file it writes to closes
      gif_ = nullptr;
    }
    if (write_failed && !file_.close()) error_ = file_.error();  // the cause, as the system gave it
    else error_ = out_.string() + ": " + GifErrorString(err);
    return false;
  }

  static ColorMapObject* colour_map(const Palette8& p) {
    GifColorType colours[256];
    for (std::size_t i = 0; i < 256; ++i) colours[i] = GifColorType{p[i * 3], p[i * 3 + 1], p[i * 3 + 2]};
    return GifMakeMapObject(256, colours);
  }

  bool start(const Palette8& global) {
    global_ = global;
    ColorMapObject* map = colour_map(global);
    EGifSetGifVersion(gif_, true);
    int rc = EGifPutScreenDesc(gif_, recording_.scale.width(), recording_.scale.height(), 8, 0, map);
    GifFreeMapObject(map);
    // NETSCAPE2.0: loop forever.
    static const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType loop[] = {1, 0, 0};
    if (rc == GIF_OK) rc = EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE);
    if (rc == GIF_OK) rc = EGifPutExtensionBlock(gif_, sizeof app, app);
    if (rc == GIF_OK) rc = EGifPutExtensionBlock(gif_, sizeof loop, loop);
    if (rc == GIF_OK) rc = EGifPutExtensionTrailer(gif_);
    if (rc != GIF_OK) return fail(gif_->Error);
    return true;
  }

  // Writes the pending picture as the changes from the one shown before it.
  bool flush() {
    const bool first = canvas_.empty();
    if (first && !start(pending_.palette)) return false;
    Rect r{0, 0, kWidth, kHeight};
    int transparent = NO_TRANSPARENT_COLOR;
    std::vector<bool> changed(kScreenBytes, true);
    if (!first) {
      int x0 = kWidth, y0 = kHeight, x1 = -1, y1 = -1;
      std::array<bool, 256> used{};
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          const std::size_t i = static_cast<std::size_t>(y * kWidth + x);
          const bool differs = std::memcmp(&pending_.rgb[i * 3], &canvas_[i * 3], 3) != 0;
          changed[i] = differs;
          if (!differs) continue;
          used[pending_.screen[i]] = true;
          x0 = std::min(x0, x);
          x1 = std::max(x1, x);
          y0 = std::min(y0, y);
          y1 = std::max(y1, y);
        }
      }
      if (x1 < 0) {
        // Nothing changed (a merged run too long for one delay): one pixel, as it is.
        r = Rect{0, 0, 1, 1};
        changed[0] = true;
      } else {
        r = Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
        const auto unused = std::find(used.begin(), used.end(), false);
        if (unused != used.end()) transparent = static_cast<int>(unused - used.begin());
      }
    }

    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = static_cast<int>(pending_delay_);
    gcb.TransparentColor = transparent;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, sizeof ext, ext) != GIF_OK) return fail(gif_->Error);

    const Scale sc = recording_.scale;
    ColorMapObject* local = pending_.palette == global_ ? nullptr : colour_map(pending_.palette);
    if (local == nullptr && gif_->Image.ColorMap != nullptr) {
      // giflib 5.2 forgets the previous frame's local table, unfreed, when a
      // frame comes without one.
      GifFreeMapObject(gif_->Image.ColorMap);
      gif_->Image.ColorMap = nullptr;
    }
    const int rc = EGifPutImageDesc(gif_, r.left * sc.x, r.top * sc.y, r.width * sc.x, r.height * sc.y, false, local);
    if (local != nullptr) GifFreeMapObject(local);
    if (rc != GIF_OK) return fail(gif_->Error);
    line_.resize(static_cast<std::size_t>(r.width * sc.x));
    for (int y = r.top; y < r.top + r.height; ++y) {
      GifPixelType* out = line_.data();
      for (int x = r.left; x < r.left + r.width; ++x) {
        const std::size_t i = static_cast<std::size_t>(y * kWidth + x);
        const auto index = changed[i] || transparent == NO_TRANSPARENT_COLOR ? pending_.screen[i]
                                                                             : static_cast<std::uint8_t>(transparent);
        out = std::fill_n(out, sc.x, index);
      }
      for (int rep = 0; rep < sc.y; ++rep) {
        if (EGifPutLine(gif_, line_.data(), static_cast<int>(line_.size())) != GIF_OK) return fail(gif_->Error);
      }
    }
    canvas_.swap(pending_.rgb);
    pending_delay_ = 0;
    return true;
  }

  std::filesystem::path out_;
  Recording recording_;
  std::vector<GifFrame> schedule_;
  base::OutputFile file_;
  GifFileType* gif_ = nullptr;
  long first_ = -1;
  std::size_t next_ = 0;
  Palette8 global_{};
  Picture pending_;
  std::uint32_t pending_delay_ = 0;
  std::vector<std::uint8_t> canvas_;  // colours the GIF shows after the frames written so far
  std::vector<std::uint8_t> rgb_;
  std::vector<GifPixelType> line_;
};

}  // namespace

std::unique_ptr<FrameWriter> make_gif_writer(std::filesystem::path out, const Recording& recording,
                                             std::uint32_t rate) {
  return std::make_unique<GifWriter>(std::move(out), recording, rate);
}

}  // namespace intro::record
