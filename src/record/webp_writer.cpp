// Animated WebP: lossless, each distinct picture shown for its true duration.
//
// WebP stores whole milliseconds, so every frame starts at its rounded
// cumulative time (refresh_start) and a run of identical pictures becomes one
// frame. libwebp's animation encoder finds the changed rectangle of each
// frame by itself.
#include <algorithm>
#include <cstdio>

#include <webp/encode.h>
#include <webp/mux.h>

#include "record/timing.hpp"
#include "record/writers.hpp"
#include "base/output_file.hpp"

namespace intro::record {
namespace {

class WebpWriter final : public FrameWriter {
 public:
  WebpWriter(std::filesystem::path out, const Recording& recording)
      : out_(std::move(out)), recording_(recording), file_(out_.string()), frames_(recording.size) {
    if (file_.file() == nullptr) {
      error_ = file_.error();
      return;
    }
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    options.anim_params.loop_count = 0;  // loop forever
    options.allow_mixed = 0;              // every frame lossless
    encoder_ = WebPAnimEncoderNew(recording.size.width, recording.size.height, &options);
    WebPConfigInit(&config_);
    config_.lossless = 1;
    config_.exact = 1;
    // Effort: the pictures are flat-coloured pixel art, which even the
    // fastest lossless settings pack well; higher ones cost far more time.
    config_.method = 0;
    config_.quality = 25;
    WebPPictureInit(&picture_);
    picture_.use_argb = 1;
    picture_.width = recording.size.width;
    picture_.height = recording.size.height;
    if (encoder_ == nullptr || !WebPPictureAlloc(&picture_)) error_ = out_.string() + ": out of memory";
  }

  ~WebpWriter() override {
    WebPPictureFree(&picture_);
    if (encoder_ != nullptr) WebPAnimEncoderDelete(encoder_);
  }

  bool add(const platform::sim::Snapshot& s) override {
    if (!error_.empty()) return false;
    if (first_ < 0) first_ = s.refresh;
    if (!frames_.update(s)) return true;  // merged into the frame before
    const std::uint32_t* in = frames_.pixels().data();
    for (int y = 0; y < picture_.height; ++y, in += picture_.width) {
      std::copy_n(in, picture_.width, picture_.argb + static_cast<std::ptrdiff_t>(y) * picture_.argb_stride);
    }
    const auto ms = static_cast<int>(refresh_start(s.refresh - static_cast<std::uint32_t>(first_), 1000));
    if (!WebPAnimEncoderAdd(encoder_, &picture_, ms, &config_)) return fail();
    return true;
  }

  bool finish() override {
    if (!error_.empty()) return false;
    const auto end_ms = static_cast<int>(refresh_start(recording_.snapshots, 1000));
    if (!WebPAnimEncoderAdd(encoder_, nullptr, end_ms, nullptr)) return fail();
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(encoder_, &data)) return fail();
    const bool written = file_.write({data.bytes, data.size});
    WebPDataClear(&data);
    if (!written || !file_.commit()) {
      error_ = file_.error();
      return false;
    }
    return true;
  }

 private:
  bool fail() {
    error_ = out_.string() + ": WebP encoding failed: " + WebPAnimEncoderGetError(encoder_);
    return false;
  }

  std::filesystem::path out_;
  Recording recording_;
  base::OutputFile file_;
  WebPAnimEncoder* encoder_ = nullptr;
  WebPConfig config_{};
  WebPPicture picture_{};
  SharpFrames frames_;
  long first_ = -1;
};

}  // namespace

std::unique_ptr<FrameWriter> make_webp_writer(std::filesystem::path out, const Recording& recording) {
  return std::make_unique<WebpWriter>(std::move(out), recording);
}

}  // namespace intro::record
