// Animated GIF: the display sampled on the GIF's own clock, colours exact.
//
// Frames follow gif_schedule: every delay at least 2 cs, since browsers show
// shorter ones as 10, with the cumulative time rounded. The pictures are
// already indexed, so each frame keeps screen memory as it is, with the DAC as
// a local colour table wherever it differs from the global one (the first
// frame's); at a size other than 320 x 200 each pixel is repeated over the
// rows and columns nearest to it (nearest_spans), since a blend would need
// colours the palette may not have. A frame covers only the rectangle whose colours changed, with a
// colour that no changed pixel uses made transparent for the pixels that
// stayed, and identical neighbours are merged into one longer frame.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include <gif_lib.h>

#include "record/timing.hpp"
#include "record/writers.hpp"
#include "base/output_file.hpp"

namespace intro::record {
namespace {

constexpr std::uint32_t kMaxDelay = std::numeric_limits<std::uint16_t>::max();

struct Picture {
  std::vector<std::uint8_t> screen;
  Palette8 palette{};
};

// A palette's colours as 0xRRGGBB words, so that two colours compare in one go.
std::array<std::uint32_t, 256> packed(const Palette8& p) {
  std::array<std::uint32_t, 256> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = std::uint32_t{p[i * 3]} << 16 | std::uint32_t{p[i * 3 + 1]} << 8 | p[i * 3 + 2];
  }
  return out;
}

// Whether pixel `i` shows another colour in `now` than in `before`: the
// colours of its two indices, one word each (for an index that stayed, the
// DAC entry's change alone).
struct ColourChange {
  ColourChange(const Picture& now, const Picture& before)
      : now_screen(now.screen.data()), before_screen(before.screen.data()), now_colours(packed(now.palette)),
        before_colours(packed(before.palette)) {}
  bool operator()(std::size_t i) const { return now_colours[now_screen[i]] != before_colours[before_screen[i]]; }
  const std::uint8_t* now_screen;
  const std::uint8_t* before_screen;
  std::array<std::uint32_t, 256> now_colours;
  std::array<std::uint32_t, 256> before_colours;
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
        file_(out_.string()), columns_(nearest_spans(kWidth, recording.size.width)),
        rows_(nearest_spans(kHeight, recording.size.height)) {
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
    bool have_picture = false;
    for (; next_ < schedule_.size() && schedule_[next_].snapshot == k; ++next_) {
      if (!have_picture) {
        snapshot_.screen.assign(s.screen.begin(), s.screen.end());
        snapshot_.palette = vga::palette_to_8bit(s.dac);
      }
      have_picture = true;
      const std::uint32_t delay = schedule_[next_].delay_cs;
      if (pending_delay_ > 0 && shows_same(snapshot_, pending_) && pending_delay_ + delay <= kMaxDelay) {
        pending_delay_ += delay;
        continue;
      }
      if (pending_delay_ > 0 && !flush()) return false;
      pending_.screen = snapshot_.screen;
      pending_.palette = snapshot_.palette;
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
    int rc = EGifPutScreenDesc(gif_, recording_.size.width, recording_.size.height, 8, 0, map);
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

  // Whether two pictures show the same colours everywhere: at once when
  // indices and palette are equal, else up to the first pixel that differs.
  static bool shows_same(const Picture& a, const Picture& b) {
    if (a.palette == b.palette && a.screen == b.screen) return true;
    const ColourChange differs(a, b);
    for (std::size_t i = 0; i < kScreenBytes; ++i) {
      if (differs(i)) return false;
    }
    return true;
  }

  // Writes the pending picture as the changes from the one shown before it.
  bool flush() {
    const bool first = canvas_.screen.empty();
    if (first && !start(pending_.palette)) return false;
    Rect r{0, 0, kWidth, kHeight};
    int transparent = NO_TRANSPARENT_COLOR;
    changed_.assign(kScreenBytes, 1);
    if (!first) {
      int x0 = kWidth, y0 = kHeight, x1 = -1, y1 = -1;
      // Slots 256 and up take the marks of pixels that did not change: a
      // store either way, no branch and no load.
      std::array<std::uint8_t, 512> used{};
      const ColourChange differs(pending_, canvas_);
      const std::uint8_t* now = pending_.screen.data();
      const std::uint8_t* before = canvas_.screen.data();
      std::uint8_t* changed = changed_.data();
      for (int y = 0; y < kHeight; ++y) {
        const std::size_t row = static_cast<std::size_t>(y * kWidth);
        std::uint8_t any = 0;
        for (std::size_t i = row; i < row + kWidth; ++i) {
          const auto d = static_cast<std::uint8_t>(differs.now_colours[now[i]] != differs.before_colours[before[i]]);
          changed[i] = d;
          used[now[i] + (static_cast<std::size_t>(d ^ 1u) << 8)] = 1;
          any |= d;
        }
        if (any == 0) continue;
        int first_x = 0;
        while (changed[row + static_cast<std::size_t>(first_x)] == 0) ++first_x;
        int last_x = kWidth - 1;
        while (changed[row + static_cast<std::size_t>(last_x)] == 0) --last_x;
        x0 = std::min(x0, first_x);
        x1 = std::max(x1, last_x);
        y0 = std::min(y0, y);
        y1 = y;
      }
      if (x1 < 0) {
        // Nothing changed (a merged run too long for one delay): one pixel, as it is.
        r = Rect{0, 0, 1, 1};
        changed_[0] = 1;
      } else {
        r = Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
        const auto unused = std::find(used.begin(), used.begin() + 256, std::uint8_t{0});
        if (unused != used.begin() + 256) transparent = static_cast<int>(unused - used.begin());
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

    ColorMapObject* local = pending_.palette == global_ ? nullptr : colour_map(pending_.palette);
    if (local == nullptr && gif_->Image.ColorMap != nullptr) {
      // giflib 5.2 forgets the previous frame's local table, unfreed, when a
      // frame comes without one.
      GifFreeMapObject(gif_->Image.ColorMap);
      gif_->Image.ColorMap = nullptr;
    }
    const auto span = [](const std::vector<int>& starts, int from, int count) {
      return std::pair{starts[static_cast<std::size_t>(from)],
                       starts[static_cast<std::size_t>(from + count)] - starts[static_cast<std::size_t>(from)]};
    };
    const auto [out_left, out_width] = span(columns_, r.left, r.width);
    const auto [out_top, out_height] = span(rows_, r.top, r.height);
    const int rc = EGifPutImageDesc(gif_, out_left, out_top, out_width, out_height, false, local);
    if (local != nullptr) GifFreeMapObject(local);
    if (rc != GIF_OK) return fail(gif_->Error);
    line_.resize(static_cast<std::size_t>(out_width));
    const bool same_width = recording_.size.width == kWidth;
    // What a pixel whose colour stayed is written as: the transparent index,
    // or, without one, its own.
    if (transparent == NO_TRANSPARENT_COLOR) changed_.assign(kScreenBytes, 1);
    const auto stays = static_cast<std::uint8_t>(transparent == NO_TRANSPARENT_COLOR ? 0 : transparent);
    for (int y = r.top; y < r.top + r.height; ++y) {
      GifPixelType* out = line_.data();
      const std::size_t row = static_cast<std::size_t>(y * kWidth + r.left);
      const std::uint8_t* screen = pending_.screen.data() + row;
      const std::uint8_t* changed = changed_.data() + row;
      const auto width = static_cast<std::size_t>(r.width);
      if (same_width) {
        // changed is 0 or 1: a mask of all ones or none picks the byte.
        for (std::size_t x = 0; x < width; ++x) {
          const auto keep = static_cast<std::uint8_t>(0u - changed[x]);
          out[x] = static_cast<std::uint8_t>((screen[x] & keep) | (stays & ~keep));
        }
      } else {
        const int* across = columns_.data() + r.left;
        for (std::size_t x = 0; x < width; ++x) {
          out = std::fill_n(out, across[x + 1] - across[x], changed[x] != 0 ? screen[x] : stays);
        }
      }
      const int repeats = rows_[static_cast<std::size_t>(y) + 1] - rows_[static_cast<std::size_t>(y)];
      for (int rep = 0; rep < repeats; ++rep) {
        if (EGifPutLine(gif_, line_.data(), static_cast<int>(line_.size())) != GIF_OK) return fail(gif_->Error);
      }
    }
    canvas_.screen.swap(pending_.screen);
    canvas_.palette = pending_.palette;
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
  Picture canvas_;    // what the GIF shows after the frames written so far
  Picture snapshot_;  // the snapshot being scheduled
  std::vector<std::uint8_t> changed_;  // per pixel of the frame being written: 1 where its colour changed
  std::vector<GifPixelType> line_;
  std::vector<int> columns_;  // nearest_spans across and down
  std::vector<int> rows_;
};

}  // namespace

std::unique_ptr<FrameWriter> make_gif_writer(std::filesystem::path out, const Recording& recording,
                                             std::uint32_t rate) {
  return std::make_unique<GifWriter>(std::move(out), recording, rate);
}

}  // namespace intro::record
