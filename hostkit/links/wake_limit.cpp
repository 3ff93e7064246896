#include "hostkit/links/wake_limit.h"

#include <algorithm>
#include <iterator>

namespace qel {

void WakeLimit::fill(Bucket& bucket, const Rate& rate, double now) {
  // A clock set back fills nothing.
  if (now > bucket.at) bucket.level = std::min(rate.burst, bucket.level + (now - bucket.at) * rate.perSecond);
  bucket.at = now;
}

bool WakeLimit::allow(const std::string& address, double now) {
  if (!started_) {
    started_ = true;
    all_ = full(inAll, now);
  }
  fill(all_, inAll, now);
  // A full bucket says nothing a new one would not: the map keeps only
  // addresses sent to lately, which the rate in all keeps few.
  for (auto it = addresses_.begin(); it != addresses_.end();) {
    fill(it->second, perAddress, now);
    it = it->second.level >= perAddress.burst ? addresses_.erase(it) : std::next(it);
  }
  auto [found, added] = addresses_.try_emplace(address, full(perAddress, now));
  if (all_.level < 1 || found->second.level < 1) {
    if (added) addresses_.erase(found);
    return false;
  }
  all_.level -= 1;
  found->second.level -= 1;
  return true;
}

}  // namespace qel
