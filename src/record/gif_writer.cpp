// Animated GIF: the display sampled on the GIF's own clock, colours exact.
//
// Frames follow gif_schedule: every delay at least 2 cs, since browsers show
// shorter ones as 10, with the cumulative time rounded. The pictures are
// already indexed; at a size other than 320 x 200 each pixel is repeated over
// the rows and columns nearest to it (nearest_spans), since a blend would need
// colours the palette may not have. A frame covers only the rectangle whose
// colours changed, with a colour that no changed pixel uses made transparent
// for the pixels that stayed, and identical neighbours are merged into one
// longer frame.
//
// Each frame is written in the smallest of the exact encodings open to it:
// with the global colour table, its indices mapped to the entries that hold
// their colours (possible when every colour it writes is there), or with a
// local table of just the colours it writes, as small as they allow, whose
// shorter codes often outweigh the table (each tried, the smaller kept). The
// global table is the palette of the first frame whose colours are those of
// the frame before it, rearranged or not (palette cycling, or a still
// picture after a fade): the colours the show keeps. Until then frames have
// tables of their own and the file is held in memory, so that the table,
// which comes first in the file, is written once it is known.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <tuple>
#include <unordered_map>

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

// Where giflib's bytes go: held while the global table is not yet known,
// then to the file.
struct Sink {
  std::FILE* file = nullptr;
  bool holding = true;
  std::vector<std::uint8_t> held;
};

int write_to_sink(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* sink = static_cast<Sink*>(gif->UserData);
  if (sink->holding) {
    sink->held.insert(sink->held.end(), bytes, bytes + length);
    return length;
  }
  return static_cast<int>(std::fwrite(bytes, 1, static_cast<std::size_t>(length), sink->file));
}

int count_bytes(GifFileType* gif, const GifByteType*, int length) {
  *static_cast<std::size_t*>(gif->UserData) += static_cast<std::size_t>(length);
  return length;
}

// The bytes of `pixels` (width x height, indices below 2^bits) as GIF image
// data: what a frame costs besides its descriptor and table.
std::size_t image_data_bytes(const std::vector<GifPixelType>& pixels, int width, int height, int bits) {
  std::size_t bytes = 0;
  int err = 0;
  GifFileType* gif = EGifOpen(&bytes, count_bytes, &err);
  if (gif == nullptr) return std::numeric_limits<std::size_t>::max();
  ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
  std::size_t before = 0;
  bool ok = map != nullptr && EGifPutScreenDesc(gif, width, height, bits, 0, map) == GIF_OK;
  before = bytes;
  ok = ok && EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK &&
       EGifPutLine(gif, const_cast<GifPixelType*>(pixels.data()), width * height) == GIF_OK;
  const std::size_t data = bytes - before;
  EGifCloseFile(gif, &err);
  if (map != nullptr) GifFreeMapObject(map);
  return ok ? data : std::numeric_limits<std::size_t>::max();
}

// The palette's colours as a sorted list: two palettes hold the same
// colours, in any order, when their lists are equal.
std::array<std::uint32_t, 256> colour_list(const Palette8& p) {
  std::array<std::uint32_t, 256> out = packed(p);
  std::sort(out.begin(), out.end());
  return out;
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
    sink_.file = file_.file();
    int err = 0;
    gif_ = EGifOpen(&sink_, write_to_sink, &err);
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
    if (sink_.holding && !choose_global(canvas_.palette)) return false;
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

  // The file's start, held: the global table's place is filled by
  // choose_global.
  bool start(const Palette8& placeholder) {
    ColorMapObject* map = colour_map(placeholder);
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

  // The global table is `global`: written into its place in the held start
  // of the file, which then goes out, and from here on frames may use it.
  bool choose_global(const Palette8& global) {
    global_ = global;
    have_global_ = true;
    // Signature (6 bytes) and screen descriptor (7), then the table.
    constexpr std::size_t kTableAt = 13;
    if (sink_.held.size() >= kTableAt + global.size()) std::copy(global.begin(), global.end(), sink_.held.begin() + kTableAt);
    sink_.holding = false;
    const bool ok = std::fwrite(sink_.held.data(), 1, sink_.held.size(), sink_.file) == sink_.held.size();
    sink_.held = {};
    global_entry_.clear();
    const std::array<std::uint32_t, 256> colours = packed(global);
    for (std::size_t i = 256; i-- > 0;) global_entry_[colours[i]] = static_cast<std::uint8_t>(i);
    if (!ok) return fail(E_GIF_ERR_WRITE_FAILED);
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

  // How a frame is written: its table (none: the global one), its
  // transparent index, and its pixels (in frame_, or in trial_ when `tried`
  // won).
  struct Encoding {
    std::vector<GifColorType> local;
    int transparent = NO_TRANSPARENT_COLOR;
    bool tried = false;
  };

  // The pending picture's rectangle `r` at the GIF's size into `into`:
  // screen index i as map[i] where its colour changed (everywhere if `all`),
  // `stays` where it did not.
  void lay_out(const Rect& r, const std::array<std::uint8_t, 256>& map, std::uint8_t stays, bool all,
               std::vector<GifPixelType>& into, const std::array<int, 256>* runs = nullptr) const {
    into.resize(static_cast<std::size_t>(placed_.width) * static_cast<std::size_t>(placed_.height));
    GifPixelType* out = into.data();
    const bool same_width = recording_.size.width == kWidth;
    const auto width = static_cast<std::size_t>(r.width);
    for (int y = r.top; y < r.top + r.height; ++y) {
      GifPixelType* line = out;
      const std::size_t row = static_cast<std::size_t>(y * kWidth + r.left);
      const std::uint8_t* screen = pending_.screen.data() + row;
      const std::uint8_t* changed = changed_.data() + row;
      if (runs != nullptr) {
        int last = -1;
        const int* across = columns_.data() + r.left;
        for (std::size_t x = 0; x < width; ++x) {
          int v = all || changed[x] != 0 ? map[screen[x]] : stays;
          if (!all && changed[x] == 0 && last >= 0 && (*runs)[screen[x]] == last) v = last;
          last = v == stays && !all ? -1 : v;
          out = std::fill_n(out, across[x + 1] - across[x], static_cast<GifPixelType>(v));
        }
      } else if (same_width) {
        // changed is 0 or 1: a mask of all ones or none picks the byte.
        for (std::size_t x = 0; x < width; ++x) {
          const auto keep = static_cast<std::uint8_t>(all ? 0xFFu : 0u - changed[x]);
          out[x] = static_cast<std::uint8_t>((map[screen[x]] & keep) | (stays & ~keep));
        }
        out += width;
      } else {
        const int* across = columns_.data() + r.left;
        for (std::size_t x = 0; x < width; ++x) {
          out = std::fill_n(out, across[x + 1] - across[x], all || changed[x] != 0 ? map[screen[x]] : stays);
        }
      }
      const int repeats = rows_[static_cast<std::size_t>(y) + 1] - rows_[static_cast<std::size_t>(y)];
      for (int rep = 1; rep < repeats; ++rep) out = std::copy(line, line + placed_.width, out);
    }
  }

  // The cheapest exact encoding of the pending picture's rectangle `r`.
  Encoding encoding(const Rect& r) {
    // The colours its changed pixels show, and whether any pixel in it stayed.
    std::array<bool, 256> writes{};
    std::array<bool, 256> stays_too{};
    bool any_stays = false;
    for (int y = r.top; y < r.top + r.height; ++y) {
      const std::size_t row = static_cast<std::size_t>(y * kWidth);
      for (std::size_t i = row + static_cast<std::size_t>(r.left); i < row + static_cast<std::size_t>(r.left + r.width); ++i) {
        (changed_[i] != 0 ? writes : stays_too)[pending_.screen[i]] = true;
        any_stays |= changed_[i] == 0;
      }
    }
    const std::array<std::uint32_t, 256> colours = packed(pending_.palette);
    // The distinct colours to write. Where all 256 are and some pixels
    // stayed, there is no index left to make transparent: then every pixel
    // of the rectangle is written.
    std::unordered_map<std::uint32_t, std::uint8_t> local_entry;
    std::vector<std::uint32_t> local_colours;
    const auto gather = [&](const std::array<bool, 256>& used) {
      for (std::size_t i = 0; i < 256; ++i) {
        if (used[i] && local_entry.emplace(colours[i], static_cast<std::uint8_t>(local_colours.size())).second) {
          local_colours.push_back(colours[i]);
        }
      }
    };
    gather(writes);
    bool all = !any_stays;
    if (any_stays && local_colours.size() == 256) {
      all = true;
      gather(stays_too);
    }
    std::array<bool, 256> shown = writes;  // the indices written as their colours
    if (all) {
      for (std::size_t i = 0; i < 256; ++i) shown[i] = shown[i] || stays_too[i];
    }

    // A local table of those colours, a transparent entry after them.
    const std::size_t entries = local_colours.size() + (all ? 0 : 1);
    int bits = 1;
    while ((std::size_t{1} << bits) < entries) ++bits;
    Encoding local;
    local.local.assign(std::size_t{1} << bits, GifColorType{0, 0, 0});
    for (std::size_t k = 0; k < local_colours.size(); ++k) {
      const std::uint32_t c = local_colours[k];
      local.local[k] = GifColorType{static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8), static_cast<GifByteType>(c)};
    }
    local.transparent = all ? NO_TRANSPARENT_COLOR : static_cast<int>(local_colours.size());
    std::array<std::uint8_t, 256> local_map{};
    for (std::size_t i = 0; i < 256; ++i) {
      if (shown[i]) local_map[i] = local_entry.at(colours[i]);
    }
    const auto local_stays = static_cast<std::uint8_t>(all ? 0 : local.transparent);

    // The global table, where it holds every colour written and an entry
    // that none of them takes, for the transparent one.
    std::array<std::uint8_t, 256> global_map{};
    std::array<bool, 256> taken{};
    bool global_ok = have_global_;
    for (std::size_t i = 0; i < 256 && global_ok; ++i) {
      if (!shown[i]) continue;
      const auto at = global_entry_.find(colours[i]);
      global_ok = at != global_entry_.end();
      if (global_ok) taken[global_map[i] = at->second] = true;
    }
    int global_transparent = NO_TRANSPARENT_COLOR;
    if (global_ok && !all) {
      const auto free = std::find(taken.begin(), taken.end(), false);
      global_ok = free != taken.end();
      if (global_ok) global_transparent = static_cast<int>(free - taken.begin());
    }

    if (!global_ok) {
      lay_out(r, local_map, local_stays, all, frame_);
      return local;
    }
    Encoding global;
    global.transparent = global_transparent;
    const auto global_stays = static_cast<std::uint8_t>(all ? 0 : global_transparent);
    // A pixel that stayed may also be written as its colour where that
    // continues the run before it: often fewer codes than the transparent
    // index breaking the run. Both are tried.
    if (all) {
      lay_out(r, global_map, global_stays, all, frame_);
    } else {
      std::array<int, 256> runs{};
      for (std::size_t i = 0; i < 256; ++i) {
        const auto at = global_entry_.find(colours[i]);
        runs[i] = at == global_entry_.end() ? -1 : at->second;
      }
      lay_out(r, global_map, global_stays, all, frame_, &runs);
    }
    // A local table costs its bytes, and with 128 colours or more its codes
    // are hardly shorter.
    if (bits >= 7) return global;
    const std::size_t with_global = image_data_bytes(frame_, placed_.width, placed_.height, 8);
    lay_out(r, local_map, local_stays, all, trial_);
    const std::size_t with_local = image_data_bytes(trial_, placed_.width, placed_.height, bits) + 3 * local.local.size();
    if (with_local >= with_global) return global;
    local.tried = true;
    return local;
  }

  // Writes the pending picture as the changes from the one shown before it.
  bool flush() {
    const bool first = canvas_.screen.empty();
    if (first && !start(pending_.palette)) return false;
    Rect r{0, 0, kWidth, kHeight};
    changed_.assign(kScreenBytes, 1);
    if (!first) {
      int x0 = kWidth, y0 = kHeight, x1 = -1, y1 = -1;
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
      }
    }
    const auto span = [](const std::vector<int>& starts, int from, int count) {
      return std::pair{starts[static_cast<std::size_t>(from)],
                       starts[static_cast<std::size_t>(from + count)] - starts[static_cast<std::size_t>(from)]};
    };
    std::tie(placed_.left, placed_.width) = span(columns_, r.left, r.width);
    std::tie(placed_.top, placed_.height) = span(rows_, r.top, r.height);

    // The show's colours: the first palette that only rearranges the one
    // before it, or whatever shows once 16 MiB are held (a show that fades
    // for ever).
    constexpr std::size_t kMaxHeldBytes = 16 << 20;
    if (!have_global_ && !first &&
        (pending_.palette == canvas_.palette || colour_list(pending_.palette) == colour_list(canvas_.palette) ||
         sink_.held.size() > kMaxHeldBytes)) {
      if (!choose_global(pending_.palette)) return false;
    }
    const Encoding e = encoding(r);

    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = static_cast<int>(pending_delay_);
    gcb.TransparentColor = e.transparent;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, sizeof ext, ext) != GIF_OK) return fail(gif_->Error);

    ColorMapObject* local = e.local.empty() ? nullptr : GifMakeMapObject(static_cast<int>(e.local.size()), e.local.data());
    if (local == nullptr && gif_->Image.ColorMap != nullptr) {
      // giflib 5.2 forgets the previous frame's local table, unfreed, when a
      // frame comes without one.
      GifFreeMapObject(gif_->Image.ColorMap);
      gif_->Image.ColorMap = nullptr;
    }
    const int rc = EGifPutImageDesc(gif_, placed_.left, placed_.top, placed_.width, placed_.height, false, local);
    if (local != nullptr) GifFreeMapObject(local);
    if (rc != GIF_OK) return fail(gif_->Error);
    const std::vector<GifPixelType>& pixels = e.tried ? trial_ : frame_;
    if (EGifPutLine(gif_, const_cast<GifPixelType*>(pixels.data()), placed_.width * placed_.height) != GIF_OK) {
      return fail(gif_->Error);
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
  Sink sink_;
  Palette8 global_{};
  bool have_global_ = false;
  std::unordered_map<std::uint32_t, std::uint8_t> global_entry_;  // a colour's first entry in the global table
  Rect placed_;                       // the frame's rectangle in the GIF's pixels
  std::vector<GifPixelType> frame_;   // the frame's pixels as written, and another encoding's for trying
  std::vector<GifPixelType> trial_;
  Picture pending_;
  std::uint32_t pending_delay_ = 0;
  Picture canvas_;    // what the GIF shows after the frames written so far
  Picture snapshot_;  // the snapshot being scheduled
  std::vector<std::uint8_t> changed_;  // per pixel of the frame being written: 1 where its colour changed
  std::vector<int> columns_;  // nearest_spans across and down
  std::vector<int> rows_;
};

}  // namespace

std::unique_ptr<FrameWriter> make_gif_writer(std::filesystem::path out, const Recording& recording,
                                             std::uint32_t rate) {
  return std::make_unique<GifWriter>(std::move(out), recording, rate);
}

}  // namespace intro::record
