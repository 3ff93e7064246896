#pragma once

#include <map>
#include <mutex>
#include <set>

#include "platform/audio_system.h"

namespace platform::fake {

// An in-memory sound server. It records every call (by the method's name,
// with the object it was about), can be told to fail any named call with a
// status, and lets a test play fragments into started recorders and change
// the default output.
class AudioSystem final : public platform::AudioSystem {
 public:
  struct Script {
    std::optional<std::string> output = std::string("fake-speakers");
    tavrin::AudioFormat sinkFormat{48000, 2, tavrin::SampleFormat::float32, true};
    // Method name to the status it answers instead of succeeding.
    std::map<std::string, Status> failures;
  };

  void script(Script script);
  void failAt(const std::string& method, Status status);

  // Every call so far, e.g. "createSink" or "destroySink 100".
  std::vector<std::string> calls() const;
  std::optional<SinkDescription> lastSink() const;
  // The output the last sink stood in for.
  std::string lastSinkOutput() const;
  size_t liveSinks() const;
  size_t liveRecorders() const;
  // True while the streams play into a sink of ours: the speakers are quiet.
  bool outputSilenced() const;

  // Posts `cycle` to the queue of every started recorder; returns how many.
  size_t playCycle(const IOCycle& cycle);
  // Tells every output watcher, on its queue.
  void changeDefaultOutput();
  // Runs `hook` once, at the start of the next redirectPlayback (on the
  // caller's thread, no lock held): something that happens while a tap is
  // being made.
  void beforeNextRedirect(std::function<void()> hook);

  Status defaultOutput(std::optional<std::string>& name) override;
  Status createSink(const SinkDescription& description, const std::string& output, SinkID& sink) override;
  Status destroySink(SinkID sink) override;
  Status sinkFormat(SinkID sink, tavrin::AudioFormat& format) override;
  Status redirectPlayback(SinkID sink) override;
  Status restorePlayback(SinkID sink) override;
  Status createRecorder(std::optional<SinkID> sink, const tavrin::AudioFormat& format, uint32_t unitFrames,
                        tavrin::QueuePtr queue, IOProc proc, RecorderID& recorder) override;
  Status startRecorder(RecorderID recorder) override;
  Status destroyRecorder(RecorderID recorder) override;
  void watchAudioOutput(tavrin::QueuePtr queue, std::function<void()> onChange) override;

  // Status of a call on an object that does not exist (the server's "no
  // such entity").
  static constexpr Status badObject = 5;

 private:
  struct Recorder {
    tavrin::QueuePtr queue;
    IOProc proc;
    bool running = false;
  };
  // Records the call; the scripted failure for it, or 0.
  Status enter(const std::string& method, std::optional<uint64_t> object = std::nullopt);

  mutable std::mutex mutex_;
  Script script_;
  std::vector<std::string> calls_;
  std::optional<SinkDescription> lastSink_;
  std::string lastSinkOutput_;
  std::set<SinkID> sinks_;
  std::optional<SinkID> redirectedTo_;
  std::map<RecorderID, Recorder> recorders_;
  std::vector<std::pair<tavrin::QueuePtr, std::function<void()>>> watchers_;
  std::function<void()> beforeRedirect_;
  SinkID nextSink_ = 100;
  RecorderID nextRecorder_ = 1;
};

}  // namespace platform::fake
