#pragma once

// How long a host may take, in a test, for a step whose bound the product
// promises (the stop after SIGTERM, an answer that must not wait): the
// product's own figure on an ordinary build. A sanitizer build runs the same
// steps several times slower, so there the bound grows with it; how fast the
// step is stays the benchmarks' to measure.

namespace tavrin::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr double slowBuildFactor = 3.0;
#else
inline constexpr double slowBuildFactor = 1.0;
#endif

constexpr double promised(double seconds) { return seconds * slowBuildFactor; }

}  // namespace tavrin::test
