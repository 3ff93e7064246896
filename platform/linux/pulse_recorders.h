#pragma once

#include <pulse/stream.h>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "platform/audio_system.h"
#include "platform/linux/pulse_calls.h"

namespace platform::linux::pulse {

class Recorders;

// A recording of a sink's monitor (one of ours, or the default output),
// handed over in whole units on its reader's queue.
struct Recorder {
  std::optional<AudioSystem::SinkID> sink;
  tavrin::AudioFormat format;
  // Bytes of the whole units handed over; the rest waits in `pending`.
  size_t unitBytes = 0;
  tavrin::QueuePtr queue;
  // Shared by every hand-over rather than copied into each.
  std::shared_ptr<const AudioSystem::IOProc> proc;
  tavrin::Bytes pending;
  bool started = false;
  pa_stream* stream = nullptr;
  // The source it records now.
  std::string source;
  // Its stream has had sound (so the server linked it to its source).
  bool linked = false;
  // Its stream has handed over its first unit and asked for the fragment
  // of steady sound since.
  bool steady = false;
  // Its stream records the default output and its output's clock has not
  // been looked at since it was made (quickenFresh).
  bool awaitsClockLook = false;
  Recorders* owner = nullptr;
};

// Every recorder of one connection, under the server loop's lock.
class Recorders {
 public:
  explicit Recorders(tavrin::ClockPtr clock) : clock_(std::move(clock)) {}
  ~Recorders() { closeAll(); }
  Recorders(const Recorders&) = delete;
  Recorders& operator=(const Recorders&) = delete;

  AudioSystem::RecorderID add(std::unique_ptr<Recorder> recorder);
  Recorder* find(AudioSystem::RecorderID id);
  bool remove(AudioSystem::RecorderID id);
  std::map<AudioSystem::RecorderID, std::unique_ptr<Recorder>>& all() { return recorders_; }

  // Opens `recorder`'s stream on the monitor of `sinkName` over `context`;
  // it stays without one when the server refuses.
  void open(Recorder& recorder, pa_context* context, const std::string& sinkName);
  void close(Recorder& recorder);
  void closeAll();
  // Whether the server has linked a recorder of ours to our sink `sink`
  // (it has had sound); none without one.
  std::optional<bool> tapLinked(AudioSystem::SinkID sink) const;
  bool anyAwaitClockLook() const;
  // A recorder of the default output that starts alone on a virtual output
  // (a null sink of PulseAudio, which renders ahead in long blocks and does
  // not cut one short for a recorder) restarts that output's clock, so that
  // it hears the output at once; with another program's recording of it,
  // which the restart would cost a millisecond, it waits. Waits for the
  // server: never on its loop's thread.
  void quickenFresh(const CallBounds& s);

 private:
  void read(Recorder& recorder);

  tavrin::ClockPtr clock_;
  std::map<AudioSystem::RecorderID, std::unique_ptr<Recorder>> recorders_;
  AudioSystem::RecorderID next_ = 1;
};

}  // namespace platform::linux::pulse
