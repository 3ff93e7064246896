#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/audio_buffer.h"
#include "core/queue.h"

namespace platform {

// A sink of the application's own on the sound server: it plays nowhere,
// what it is given is heard only on its monitor.
struct SinkDescription {
  // What the desktop's sound settings show for it.
  std::string name;
  tavrin::AudioFormat format;
  bool operator==(const SinkDescription&) const = default;
};

// One fragment a recorder read: the bytes of each buffer of the fragment
// (nothing where a buffer has no data), and when it was taken.
struct IOCycle {
  std::vector<std::optional<tavrin::Bytes>> buffers;
  double uptime = 0;
};

// The sound server as the capture needs it: the default output, a sink of
// its own that the playing streams can be moved onto (so the speakers are
// silent while its monitor is recorded), and recorders of a sink's monitor.
// Every call answers with the server's status code, 0 for success; calls
// block their caller until the server answered (never call them from a
// recorder's queue callback of the same server thread). An environment
// without a sound server library has no AudioSystem.
class AudioSystem {
 public:
  using Status = int32_t;
  using SinkID = uint32_t;
  using RecorderID = uint64_t;
  using IOProc = std::function<void(const IOCycle&)>;

  virtual ~AudioSystem() = default;

  // The name of the output that plays the desktop's sound (never a sink of
  // our own); `name` stays empty when the server names none.
  virtual Status defaultOutput(std::optional<std::string>& name) = 0;
  // Makes a sink of our own, standing in for the output named `output`.
  virtual Status createSink(const SinkDescription& description, const std::string& output, SinkID& sink) = 0;
  virtual Status destroySink(SinkID sink) = 0;
  // The format the sink's monitor gives, as the server describes it (it may
  // describe something no PCM buffer can hold).
  virtual Status sinkFormat(SinkID sink, tavrin::AudioFormat& format) = 0;
  // Moves every playing stream but this process's own onto `sink`, and every
  // stream that starts or moves elsewhere later, before it plays; keeps where
  // each came from, in memory and on disk, so a process that ends without
  // restorePlayback still gets the sound given back. While another sink
  // holds the redirect it is handed over: the streams go straight from that
  // sink to this one, and restorePlayback of the other does nothing.
  virtual Status redirectPlayback(SinkID sink) = 0;
  // Moves every stream on `sink` back where it came from (to the default
  // output where that is gone), and gives back the default output.
  virtual Status restorePlayback(SinkID sink) = 0;
  // A recorder of the monitor of `sink`, or, with no sink, of the default
  // output (it follows the default output when that changes, and the
  // server when it comes back). `proc` runs on `queue` once started, in
  // `format`: for every fragment, or, with `unitFrames` above 1, for whole
  // multiples of that many frames as soon as the fragments fill one (the
  // rest waits for the next fragment), so a reader that can only use whole
  // units is woken no more often than it can use them; after the first
  // unit, which leaves at once, a backend may hand over two at a time.
  // Fragments already
  // handed to `queue` still run after destroyRecorder returns: `proc` owns
  // what it writes into, or holds its owner weakly.
  virtual Status createRecorder(std::optional<SinkID> sink, const tavrin::AudioFormat& format, uint32_t unitFrames,
                                tavrin::QueuePtr queue, IOProc proc, RecorderID& recorder) = 0;
  virtual Status startRecorder(RecorderID recorder) = 0;
  virtual Status destroyRecorder(RecorderID recorder) = 0;
  // Calls `onChange` on `queue` whenever the default output changes to
  // another output, or the server comes back after it went; the listener
  // stays for the life of the process.
  virtual void watchAudioOutput(tavrin::QueuePtr queue, std::function<void()> onChange) = 0;
};

}  // namespace platform
