#include "platform/linux/libav_video_encoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include "core/h264_units.h"
#include "core/log.h"
#include "platform/linux/libav_handles.h"
#include "platform/linux/libav_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace platform::linux {
namespace {

using tavrin::Bytes;
using tavrin::H264Units;
using tavrin::Log;

// Sets one encoder option; one that does not take is logged and skipped.
void setOption(AVCodecContext* context, const char* key, const std::string& value) {
  const int status = av_opt_set(context->priv_data, key, value.c_str(), 0);
  if (status != 0) {
    Log::info("encoder property " + std::string(key) + " not applied: " + std::to_string(status));
  }
}

CodecContextPtr openContext(const EncoderSettings& settings, const LibavEncoderOptions& options, bool full) {
  // The simpler setup takes whichever H.264 encoder the library offers.
  const AVCodec* codec = full ? avcodec_find_encoder_by_name("libx264") : nullptr;
  if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
  if (!codec) return nullptr;
  CodecContextPtr context(avcodec_alloc_context3(codec));
  if (!context) return nullptr;
  AVCodecContext* c = context.get();
  const auto bitsPerSecond = static_cast<int64_t>(settings.bitrateMbps * 1'000'000.0);
  c->width = settings.width;
  c->height = settings.height;
  c->pix_fmt = AV_PIX_FMT_NV12;
  c->time_base = AVRational{1, 1'000'000};  // presentation times in microseconds of uptime
  c->framerate = AVRational{std::max(settings.fps, 1), 1};
  c->bit_rate = bitsPerSecond;
  c->rc_max_rate = bitsPerSecond;
  c->rc_buffer_size = static_cast<int>(
      std::min<double>(static_cast<double>(bitsPerSecond) * options.vbvSeconds, static_cast<double>(INT_MAX)));
  c->max_b_frames = 0;  // no reordering: each output belongs to the picture just given
  c->gop_size = -1;     // leave the key-frame interval to the options below
  // Slices, not frames: frame threads would hold pictures back.
  c->thread_type = FF_THREAD_SLICE;
  c->thread_count = options.threads > 0 ? options.threads
                                        : LibavVideoEncoderFactory::sliceThreads(std::thread::hardware_concurrency());
  c->color_primaries = AVCOL_PRI_BT709;
  c->color_trc = AVCOL_TRC_BT709;
  c->colorspace = AVCOL_SPC_BT709;
  c->color_range = AVCOL_RANGE_MPEG;
  if (full && codec->priv_class) {
    setOption(c, "preset", options.preset);
    setOption(c, "tune", "zerolatency");
    setOption(c, "profile", "high");
    setOption(c, "forced-idr", "1");
    setOption(c, "x264-params", options.x264Params);
  } else if (codec->priv_class) {
    setOption(c, "tune", "zerolatency");
    setOption(c, "x264-params", "keyint=infinite:scenecut=0");
  }
  const int status = avcodec_open2(c, codec, nullptr);
  if (status < 0) {
    if (full) Log::info("H.264 encoder setup failed (" + std::to_string(status) + "), trying a simpler setup");
    return nullptr;
  }
  return context;
}

// Frees the buffer reference that lends a picture's memory to the encoder.
void releasePicture(void* opaque, uint8_t*) { delete static_cast<PicturePtr*>(opaque); }

struct Job {
  PicturePtr picture;
  bool forceKey = false;
  int64_t pts = 0;
  std::shared_ptr<CallOnce> once;
};

// The state the worker thread needs; kept alive by the thread as well, so an
// encoder released from its own completion can still wind down.
struct Core {
  CodecContextPtr context;
  std::unique_ptr<AVFrame, FrameFree> frame{av_frame_alloc()};
  std::unique_ptr<AVPacket, PacketFree> packet{av_packet_alloc()};
  std::vector<Bytes> parameterSets;  // the newest seen, for key frames that lack them

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> jobs;
  bool invalid = false;
  bool stopping = false;

  EncodeOutcome run(const Job& job);
  EncodeOutcome unpack(const AVPacket& packet);
  void loop();
};

EncodeOutcome Core::unpack(const AVPacket& pkt) {
  EncodedFrame out;
  out.isKey = (pkt.flags & AV_PKT_FLAG_KEY) != 0;
  std::vector<Bytes> sets;
  out.payload.reserve(static_cast<size_t>(pkt.size) + 64);
  for (H264Units::View unit : H264Units::splitAnnexB({pkt.data, static_cast<size_t>(pkt.size)})) {
    const uint8_t type = H264Units::type(unit);
    if (type == H264Units::accessUnitDelimiter) continue;
    if (type == H264Units::sps || type == H264Units::pps) {
      sets.emplace_back(unit.begin(), unit.end());
      H264Units::markConstrainedHigh(sets.back());
      continue;
    }
    H264Units::appendPrefixed(out.payload, unit);
  }
  if (!sets.empty()) parameterSets = std::move(sets);
  if (out.isKey) {
    if (parameterSets.empty()) return EncodeFailed{EncoderStatus::malfunction};
    out.parameterSets = parameterSets;
  }
  if (out.payload.empty()) return EncodeFailed{EncoderStatus::malfunction};
  return out;
}

EncodeOutcome Core::run(const Job& job) {
  AVFrame* f = frame.get();
  // The encoder borrows the picture's memory (no copy); the reference keeps
  // the picture alive for as long as the encoder holds it.
  const Picture& picture = *job.picture;
  const uint8_t* begin = picture.data(0);
  const uint8_t* end = picture.data(1) + static_cast<size_t>(picture.stride(1)) * picture.planeHeight(1);
  auto* holder = new PicturePtr(job.picture);
  AVBufferRef* buffer = av_buffer_create(const_cast<uint8_t*>(begin), static_cast<size_t>(end - begin), releasePicture,
                                         holder, AV_BUFFER_FLAG_READONLY);
  if (!buffer) {
    delete holder;
    return EncodeFailed{AVERROR(ENOMEM)};
  }
  f->buf[0] = buffer;
  f->format = AV_PIX_FMT_NV12;
  f->width = job.picture->width();
  f->height = job.picture->height();
  for (int plane = 0; plane < Picture::planeCount; ++plane) {
    f->data[plane] = const_cast<uint8_t*>(job.picture->data(plane));
    f->linesize[plane] = job.picture->stride(plane);
  }
  f->pts = job.pts;
  f->pict_type = job.forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  f->color_primaries = AVCOL_PRI_BT709;
  f->color_trc = AVCOL_TRC_BT709;
  f->colorspace = AVCOL_SPC_BT709;
  f->color_range = AVCOL_RANGE_MPEG;
  int status = avcodec_send_frame(context.get(), f);
  av_frame_unref(f);
  if (status < 0) return EncodeFailed{status};
  AVPacket* pkt = packet.get();
  status = avcodec_receive_packet(context.get(), pkt);
  if (status == AVERROR(EAGAIN)) return EncodeDropped{};
  if (status < 0) return EncodeFailed{status};
  EncodeOutcome outcome = unpack(*pkt);
  av_packet_unref(pkt);
  return outcome;
}

void Core::loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex);
      wake.wait(lock, [&] { return stopping || !jobs.empty(); });
      if (jobs.empty()) return;  // stopping with nothing left
      job = std::move(jobs.front());
      jobs.pop_front();
    }
    EncodeOutcome outcome = EncodeFailed{AVERROR(ENOMEM)};
    try {
      outcome = run(job);
    } catch (const std::bad_alloc&) {
      // Out of memory for the output: this picture fails, the session goes on.
    }
    job.once->fire(std::move(outcome));
  }
}

class LibavVideoEncoder final : public VideoEncoder {
 public:
  LibavVideoEncoder(const EncoderSettings& settings, CodecContextPtr context, tavrin::ClockPtr clock)
      : settings_(settings), clock_(std::move(clock)), core_(std::make_shared<Core>()) {
    core_->context = std::move(context);
    worker_ = std::thread([core = core_] { core->loop(); });
  }

  ~LibavVideoEncoder() override {
    invalidate();
    {
      std::lock_guard lock(core_->mutex);
      core_->stopping = true;
    }
    core_->wake.notify_all();
    // Released from its own completion: the thread holds the core and ends by itself.
    if (worker_.get_id() == std::this_thread::get_id()) {
      worker_.detach();
    } else {
      worker_.join();
    }
  }

  bool usable() const { return core_->frame && core_->packet; }

  void encode(PicturePtr picture, bool forceKey, EncodeCompletion completion) override {
    if (!picture || picture->width() != settings_.width || picture->height() != settings_.height) {
      completion(EncodeFailed{AVERROR(EINVAL)});
      return;
    }
    // Strictly increasing presentation times, in microseconds of uptime.
    int64_t pts = std::llround(clock_->uptime() * 1'000'000.0);
    if (havePts_ && pts <= lastPts_) pts = lastPts_ + 1;
    havePts_ = true;
    lastPts_ = pts;
    Job job{std::move(picture), forceKey, pts, std::make_shared<CallOnce>(std::move(completion))};
    {
      std::lock_guard lock(core_->mutex);
      if (!core_->invalid) {
        core_->jobs.push_back(std::move(job));
        core_->wake.notify_one();
        return;
      }
    }
    job.once->fire(EncodeFailed{EncoderStatus::invalidSession});
  }

  void invalidate() override {
    std::deque<Job> orphans;
    {
      std::lock_guard lock(core_->mutex);
      core_->invalid = true;
      orphans.swap(core_->jobs);
    }
    for (Job& job : orphans) job.once->fire(EncodeFailed{EncoderStatus::invalidSession});
  }

  int width() const override { return settings_.width; }
  int height() const override { return settings_.height; }

 private:
  EncoderSettings settings_;
  tavrin::ClockPtr clock_;
  std::shared_ptr<Core> core_;
  std::thread worker_;
  bool havePts_ = false;
  int64_t lastPts_ = 0;
};

}  // namespace

int LibavVideoEncoderFactory::sliceThreads(unsigned processors) {
  return static_cast<int>(std::clamp(processors / 2, 1u, 4u));
}

LibavVideoEncoderFactory::LibavVideoEncoderFactory(tavrin::ClockPtr clock, LibavEncoderOptions options)
    : clock_(std::move(clock)), options_(std::move(options)) {
  // libx264 prints a page of statistics for every session it closes, and the
  // host makes one per stream configuration; warnings and errors only, and
  // through the log.
  routeLibavLogs();
}

std::shared_ptr<VideoEncoder> LibavVideoEncoderFactory::make(const EncoderSettings& settings) {
  // 4:2:0 pictures need even sides.
  if (settings.width < 2 || settings.height < 2 || settings.width % 2 != 0 || settings.height % 2 != 0 ||
      settings.width > Picture::maxSide || settings.height > Picture::maxSide || !std::isfinite(settings.bitrateMbps) ||
      settings.bitrateMbps <= 0 || settings.fps < 1) {
    return nullptr;
  }
  CodecContextPtr context = openContext(settings, options_, true);
  if (!context) context = openContext(settings, options_, false);
  if (!context) return nullptr;
  auto encoder = std::make_shared<LibavVideoEncoder>(settings, std::move(context), clock_);
  if (!encoder->usable()) return nullptr;
  return encoder;
}

}  // namespace platform::linux
