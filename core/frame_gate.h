#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace tavrin {

// Paces video frames by the device's acknowledgements: counts frames in
// flight, learns the round trip, and allows as many frames in flight as fit
// into the shortest round trip at the stream's rate (plus one, 2 to 6). A full
// gate that has not sent for longer than its time-out is forced open.
// A plain value: it knows no clock and no thread; every call gets the time.
class FrameGate {
 public:
  enum class Decision { wait, send, sendAfterReset };

  static constexpr int64_t minLimit = 2;
  static constexpr int64_t maxLimit = 6;
  static constexpr size_t samplesKept = 64;

  FrameGate(double timeout, double framesPerSecond) : timeout_(timeout), framesPerSecond(framesPerSecond) {}

  Decision evaluate(double now);
  void markSent(double now);
  void acknowledge(double now);
  // The frame counted by the last markSent will never reach the device.
  void release();
  // Starts over; `stillComing` acknowledgements for older frames are swallowed.
  void reset(int64_t stillComing);

  double timeout() const { return timeout_; }
  int64_t inflight() const { return inflight_; }
  std::optional<double> recent() const { return recent_; }
  std::optional<double> shortest() const;
  int64_t waiting() const { return static_cast<int64_t>(sentAt_.size()); }
  // Acknowledgements still expected for frames sent before the last reset.
  int64_t stale() const { return stale_; }
  int64_t limit() const;

 private:
  double timeout_;

 public:
  double framesPerSecond;

 private:
  int64_t inflight_ = 0;
  double lastSend_ = 0;
  std::deque<double> sentAt_;
  std::deque<double> samples_;
  std::optional<double> recent_;
  int64_t stale_ = 0;
};

}  // namespace tavrin
