#pragma once

#include <map>
#include <string>

namespace qel {

// How often wake packets may go out, for one hardware address and in all:
// each a bucket that holds a few sends and fills again at a steady rate, so
// a user's taps go through and a flood makes a trickle. Times are handed in;
// one thread at a time.
class WakeLimit {
 public:
  struct Rate {
    double burst;      // sends at once
    double perSecond;  // sends a second after that
  };
  // Two at once for one machine, then one every five seconds.
  static constexpr Rate perAddress{2, 0.2};
  // Eight at once, then two a second.
  static constexpr Rate inAll{8, 2};

  // True, and the send counted, when one more to `address` at `now`
  // (seconds) stays within both rates.
  bool allow(const std::string& address, double now);

 private:
  struct Bucket {
    double level = 0;
    double at = 0;
  };
  static Bucket full(const Rate& rate, double now) { return {rate.burst, now}; }
  // The bucket as it stands at `now`.
  static void fill(Bucket& bucket, const Rate& rate, double now);

  std::map<std::string, Bucket> addresses_;
  bool started_ = false;
  Bucket all_;
};

}  // namespace qel
