#include "platform/linux/x264_video_encoder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include <x264.h>

#include "core/h264_units.h"
#include "core/log.h"

namespace platform::linux {
namespace {

using tavrin::Bytes;
using tavrin::H264Units;
using tavrin::Log;

struct EncoderClose {
  void operator()(x264_t* encoder) const { x264_encoder_close(encoder); }
};
using X264Ptr = std::unique_ptr<x264_t, EncoderClose>;

// libx264's warnings and errors go through the host's log instead of
// standard error, where a stalled reader would stop the encoding thread; its
// page of statistics per session is below that level.
void forwardLog(void*, int level, const char* format, va_list arguments) {
  if (level > X264_LOG_WARNING) return;
  char line[1024];
  std::vsnprintf(line, sizeof line, format, arguments);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!text.empty()) Log::info("x264: " + text);
}

// Applies "key=value:key=value" settings; one that does not take is logged
// and skipped.
void applyParams(x264_param_t& param, const std::string& list) {
  size_t from = 0;
  while (from < list.size()) {
    size_t end = list.find(':', from);
    if (end == std::string::npos) end = list.size();
    const std::string item = list.substr(from, end - from);
    from = end + 1;
    if (item.empty()) continue;
    const size_t equals = item.find('=');
    const std::string key = item.substr(0, equals);
    const std::string value = equals == std::string::npos ? "1" : item.substr(equals + 1);
    const int status = x264_param_parse(&param, key.c_str(), value.c_str());
    if (status != 0) Log::info("encoder property " + key + " not applied: " + std::to_string(status));
  }
}

X264Ptr openEncoder(const EncoderSettings& settings, const X264EncoderOptions& options, bool full) {
  x264_param_t param;
  // The simpler setup keeps libx264's default preset.
  if (const int status = x264_param_default_preset(&param, full ? options.preset.c_str() : nullptr, "zerolatency");
      status < 0) {
    if (full) Log::info("H.264 encoder setup failed (" + std::to_string(status) + "), trying a simpler setup");
    return nullptr;
  }
  const auto bitsPerSecond = static_cast<int64_t>(settings.bitrateMbps * 1'000'000.0);
  const auto kilobits = [](double bits) { return static_cast<int>(std::min(bits / 1000.0, double{INT_MAX})); };
  param.pf_log = forwardLog;
  param.i_log_level = X264_LOG_WARNING;
  param.i_csp = X264_CSP_NV12;
  param.i_width = settings.width;
  param.i_height = settings.height;
  param.i_fps_num = static_cast<uint32_t>(std::max(settings.fps, 1));
  param.i_fps_den = 1;
  // Presentation times in microseconds of uptime.
  param.i_timebase_num = 1;
  param.i_timebase_den = 1'000'000;
  param.rc.i_rc_method = X264_RC_ABR;
  param.rc.i_bitrate = kilobits(static_cast<double>(bitsPerSecond));
  param.rc.i_vbv_max_bitrate = kilobits(static_cast<double>(bitsPerSecond));
  param.rc.i_vbv_buffer_size = kilobits(static_cast<double>(bitsPerSecond) * options.vbvSeconds);
  param.i_bframe = 0;  // no reordering: each output belongs to the picture just given
  // Slices, not frames: frame threads would hold pictures back.
  param.b_sliced_threads = 1;
  param.i_threads = options.threads > 0 ? options.threads
                                        : X264VideoEncoderFactory::sliceThreads(std::thread::hardware_concurrency());
  param.vui.i_colorprim = 1;  // BT.709
  param.vui.i_transfer = 1;
  param.vui.i_colmatrix = 1;
  param.vui.b_fullrange = 0;   // video range
  param.b_repeat_headers = 1;  // parameter sets on every key frame
  param.b_annexb = 1;
  if (full) {
    applyParams(param, options.x264Params);
    if (x264_param_apply_profile(&param, "high") < 0) Log::info("encoder property profile not applied: high");
  } else {
    applyParams(param, "keyint=infinite:scenecut=0");
  }
  X264Ptr encoder(x264_encoder_open(&param));
  if (!encoder && full) Log::info("H.264 encoder setup failed (-1), trying a simpler setup");
  return encoder;
}

struct Job {
  PicturePtr picture;
  bool forceKey = false;
  int64_t pts = 0;
  std::shared_ptr<CallOnce> once;
};

// The state the worker thread needs; kept alive by the thread as well, so an
// encoder released from its own completion can still wind down.
struct Core {
  X264Ptr encoder;
  std::vector<Bytes> parameterSets;  // the newest seen, for key frames that lack them

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> jobs;
  bool invalid = false;
  bool stopping = false;

  EncodeOutcome run(const Job& job);
  EncodeOutcome unpack(H264Units::View stream, bool isKey);
  void loop();
};

EncodeOutcome Core::unpack(H264Units::View stream, bool isKey) {
  EncodedFrame out;
  out.isKey = isKey;
  std::vector<Bytes> sets;
  out.payload.reserve(stream.size() + 64);
  for (H264Units::View unit : H264Units::splitAnnexB(stream)) {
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
  // libx264 copies the picture into a frame of its own before it returns,
  // so the picture is only lent for the call.
  x264_picture_t in;
  x264_picture_init(&in);
  in.img.i_csp = X264_CSP_NV12;
  in.img.i_plane = Picture::planeCount;
  for (int plane = 0; plane < Picture::planeCount; ++plane) {
    in.img.plane[plane] = const_cast<uint8_t*>(job.picture->data(plane));
    in.img.i_stride[plane] = job.picture->stride(plane);
  }
  in.i_pts = job.pts;
  in.i_type = job.forceKey ? X264_TYPE_IDR : X264_TYPE_AUTO;
  x264_picture_t out;
  x264_nal_t* units = nullptr;
  int count = 0;
  const int size = x264_encoder_encode(encoder.get(), &units, &count, &in, &out);
  if (size < 0) return EncodeFailed{size};
  if (size == 0 || count == 0) return EncodeDropped{};
  // The units of one picture lie one after another in one buffer.
  return unpack({units[0].p_payload, static_cast<size_t>(size)}, out.b_keyframe != 0);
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
    EncodeOutcome outcome = EncodeFailed{-ENOMEM};
    try {
      outcome = run(job);
    } catch (const std::bad_alloc&) {
      // Out of memory for the output: this picture fails, the session goes on.
    }
    job.once->fire(std::move(outcome));
  }
}

class X264VideoEncoder final : public VideoEncoder {
 public:
  X264VideoEncoder(const EncoderSettings& settings, X264Ptr encoder, tavrin::ClockPtr clock)
      : settings_(settings), clock_(std::move(clock)), core_(std::make_shared<Core>()) {
    core_->encoder = std::move(encoder);
    worker_ = std::thread([core = core_] { core->loop(); });
  }

  ~X264VideoEncoder() override {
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

  void encode(PicturePtr picture, bool forceKey, EncodeCompletion completion) override {
    if (!picture || picture->width() != settings_.width || picture->height() != settings_.height) {
      completion(EncodeFailed{-EINVAL});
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

int X264VideoEncoderFactory::sliceThreads(unsigned processors) {
  return static_cast<int>(std::clamp(processors / 2, 1u, 4u));
}

X264VideoEncoderFactory::X264VideoEncoderFactory(tavrin::ClockPtr clock, X264EncoderOptions options)
    : clock_(std::move(clock)), options_(std::move(options)) {}

std::shared_ptr<VideoEncoder> X264VideoEncoderFactory::make(const EncoderSettings& settings) {
  // 4:2:0 pictures need even sides.
  if (settings.width < 2 || settings.height < 2 || settings.width % 2 != 0 || settings.height % 2 != 0 ||
      settings.width > Picture::maxSide || settings.height > Picture::maxSide || !std::isfinite(settings.bitrateMbps) ||
      settings.bitrateMbps <= 0 || settings.fps < 1) {
    return nullptr;
  }
  X264Ptr encoder = openEncoder(settings, options_, true);
  if (!encoder) encoder = openEncoder(settings, options_, false);
  if (!encoder) return nullptr;
  return std::make_shared<X264VideoEncoder>(settings, std::move(encoder), clock_);
}

}  // namespace platform::linux
