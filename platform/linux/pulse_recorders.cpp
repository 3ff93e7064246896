#include "platform/linux/pulse_recorders.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform::linux::pulse {

namespace {

// What a recorder asks of the server, the latency above all. The fragment
// is the latency wanted: about 10 ms, or the reader's unit where that is
// longer (less than a unit is of no use to it), and once the first unit is
// handed over, two units: each fragment wakes the server, us, the reader's
// queue and the connection to the device, which cost the host more than the
// encoder, so while the sound plays they come half as often, and the first
// sound still leaves as soon as a unit of it is there. With the latency flag
// the server runs the monitored output at that latency too: the tap's null
// sink takes it from its monitor, whatever the moved streams' own buffers
// ask (the smallest request wins), so the tap is no later than the speakers'
// monitor read the same way. The rest is the server's: its largest queue, so
// that a reader held up for a while loses nothing; the others are for
// playback only.
pa_buffer_attr recordingAttributes(const pa_sample_spec& spec, size_t fragmentBytes) {
  pa_buffer_attr attributes{};
  attributes.maxlength = uint32_t(-1);
  attributes.tlength = uint32_t(-1);
  attributes.prebuf = uint32_t(-1);
  attributes.minreq = uint32_t(-1);
  attributes.fragsize = uint32_t(std::max<size_t>(pa_usec_to_bytes(10 * PA_USEC_PER_MSEC, &spec), fragmentBytes));
  return attributes;
}
constexpr auto recordingLatencyFlag = PA_STREAM_ADJUST_LATENCY;
constexpr size_t steadyUnits = 2;

}  // namespace

AudioSystem::RecorderID Recorders::add(std::unique_ptr<Recorder> recorder) {
  recorder->owner = this;
  const auto id = next_++;
  recorders_[id] = std::move(recorder);
  return id;
}

Recorder* Recorders::find(AudioSystem::RecorderID id) {
  const auto found = recorders_.find(id);
  return found == recorders_.end() ? nullptr : found->second.get();
}

bool Recorders::remove(AudioSystem::RecorderID id) {
  const auto found = recorders_.find(id);
  if (found == recorders_.end()) return false;
  close(*found->second);
  recorders_.erase(found);
  return true;
}

void Recorders::closeAll() {
  for (auto& [id, recorder] : recorders_) close(*recorder);
}

std::optional<bool> Recorders::tapLinked(AudioSystem::SinkID sink) const {
  for (const auto& [id, recorder] : recorders_) {
    if (recorder->sink == sink && recorder->stream) return recorder->linked;
  }
  return std::nullopt;
}

bool Recorders::anyAwaitClockLook() const {
  return std::any_of(recorders_.begin(), recorders_.end(), [](const auto& r) { return r.second->awaitsClockLook; });
}

// The default output's first sound, without a tap: a virtual output would
// hold it back for up to a block. The server is asked after our recorder's
// stream was made and tells of other programs' recordings; our own other
// recorders are counted here.
void Recorders::quickenFresh(const CallBounds& s) {
  if (!s.live()) return;
  std::vector<AudioSystem::RecorderID> fresh;
  for (const auto& [id, recorder] : recorders_) {
    if (recorder->awaitsClockLook) fresh.push_back(id);
  }
  for (const AudioSystem::RecorderID id : fresh) {
    // The lock is let go while the server answers: look again each time.
    const auto found = recorders_.find(id);
    if (found == recorders_.end() || !found->second->awaitsClockLook || !found->second->stream) continue;
    found->second->awaitsClockLook = false;
    const std::string source = found->second->source;
    const bool alone = std::none_of(recorders_.begin(), recorders_.end(), [&](const auto& other) {
      return other.first != id && other.second->stream && other.second->source == source;
    });
    const std::string output = source.substr(0, source.size() - std::strlen(".monitor"));
    if (alone && restartHelps(s, output).value_or(false)) restartSinkClock(s, output);
  }
}

void Recorders::open(Recorder& recorder, pa_context* context, const std::string& sinkName) {
  if (!context || recorder.stream || sinkName.empty()) return;
  const auto spec = specOf(recorder.format);
  if (!spec) return;
  pa_stream* stream = pa_stream_new(context, "Tavrin Veru", &*spec, nullptr);
  if (!stream) return;
  recorder.linked = false;
  recorder.steady = false;
  pa_stream_set_read_callback(
      stream,
      [](pa_stream*, size_t, void* data) {
        auto* recorder = static_cast<Recorder*>(data);
        recorder->owner->read(*recorder);
      },
      &recorder);
  pa_stream_set_state_callback(
      stream,
      [](pa_stream* stream, void* data) {
        auto* recorder = static_cast<Recorder*>(data);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) || recorder->stream != stream) return;
        // Its source went away: the recorder waits for the next output.
        recorder->owner->close(*recorder);
      },
      &recorder);
  const pa_buffer_attr attributes = recordingAttributes(*spec, recorder.unitBytes);
  recorder.source = sinkName + ".monitor";
  // Never moved by the server: a monitor that goes must not become a
  // microphone.
  const auto flags = pa_stream_flags_t(recordingLatencyFlag | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_record(stream, recorder.source.c_str(), &attributes, flags) < 0) {
    pa_stream_unref(stream);
    return;
  }
  recorder.stream = stream;
  recorder.awaitsClockLook = !recorder.sink;
}

void Recorders::close(Recorder& recorder) {
  if (!recorder.stream) return;
  pa_stream* stream = recorder.stream;
  recorder.stream = nullptr;
  recorder.awaitsClockLook = false;
  // A part unit of this stream must not lead the next one's sound.
  recorder.pending.clear();
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) pa_stream_disconnect(stream);
  pa_stream_unref(stream);
}

void Recorders::read(Recorder& recorder) {
  if (!recorder.stream) return;
  recorder.linked = true;
  tavrin::Bytes& bytes = recorder.pending;
  for (;;) {
    const void* data = nullptr;
    size_t size = 0;
    if (pa_stream_peek(recorder.stream, &data, &size) < 0 || size == 0) break;
    // A hole in the recording is silence.
    if (data) {
      const auto* from = static_cast<const uint8_t*>(data);
      bytes.insert(bytes.end(), from, from + size);
    } else {
      bytes.insert(bytes.end(), size, 0);
    }
    pa_stream_drop(recorder.stream);
  }
  // The server cuts fragments as its output renders, not always at the
  // size asked: steady sound waits until two units are there.
  if (bytes.size() < (recorder.steady ? steadyUnits : 1) * recorder.unitBytes) return;
  const size_t whole = bytes.size() / recorder.unitBytes * recorder.unitBytes;
  platform::IOCycle cycle;
  cycle.uptime = clock_->uptime();
  if (whole == bytes.size()) {
    cycle.buffers.emplace_back(std::move(bytes));
    bytes.clear();
  } else {
    cycle.buffers.emplace_back(tavrin::Bytes(bytes.begin(), bytes.begin() + ptrdiff_t(whole)));
    bytes.erase(bytes.begin(), bytes.begin() + ptrdiff_t(whole));
  }
  recorder.queue->post([proc = recorder.proc, cycle = std::move(cycle)] { (*proc)(cycle); });
  if (!recorder.steady) {
    recorder.steady = true;
    if (const auto spec = specOf(recorder.format)) {
      const pa_buffer_attr attributes = recordingAttributes(*spec, steadyUnits * recorder.unitBytes);
      if (pa_operation* asked = pa_stream_set_buffer_attr(recorder.stream, &attributes, nullptr, nullptr))
        pa_operation_unref(asked);
    }
  }
}

}  // namespace platform::linux::pulse
