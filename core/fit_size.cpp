#include "core/fit_size.h"

#include <cmath>
#include <cstdlib>

namespace tavrin {

std::optional<FitSize> FitSize::validated() const {
  if (!std::isfinite(width) || !std::isfinite(height)) return std::nullopt;
  if (width < 50 || width > 20000 || height < 50 || height > 20000 || !std::isfinite(scale)) return std::nullopt;
  if (scale > 4 || scale <= 0) return std::nullopt;
  return *this;
}

namespace {

// floor(side / 8) * 8, at least 8; nothing outside the int64 range.
std::optional<int64_t> toPoints(double side) {
  const double eighths = std::floor(side * 0.125);
  // Both bounds are exact doubles; 2^60 eighths times 8 still fits.
  if (!(eighths >= -std::ldexp(1.0, 60) && eighths < std::ldexp(1.0, 60))) return std::nullopt;
  const int64_t points = static_cast<int64_t>(eighths) * 8;
  return points < 8 ? 8 : points;
}

}  // namespace

std::optional<FitSize::Points> FitSize::desktopPoints(double minShort, double maxLongPixels) const {
  double a = width * scale * 0.5;
  double b = height * scale * 0.5;
  const double shortSide = b < a ? b : a;
  if (shortSide < minShort) {
    const double factor = minShort / shortSide;
    a *= factor;
    b *= factor;
  }
  const double longSide = a <= b ? b : a;
  if (maxLongPixels < 2 * longSide) {
    const double factor = maxLongPixels / (2 * longSide);
    a *= factor;
    b *= factor;
  }
  if (!std::isfinite(a) || !std::isfinite(b)) return std::nullopt;
  const auto w = toPoints(a);
  const auto h = toPoints(b);
  if (!w || !h) return std::nullopt;
  return Points{*w, *h};
}

bool FitSize::sameDesktop(const std::optional<FitSize>& other) const {
  if (!other) return false;
  const auto mine = desktopPoints(600, 3840);
  const auto theirs = other->desktopPoints(600, 3840);
  if (!mine || !theirs) return false;
  return std::llabs(mine->width - theirs->width) <= 4 && std::llabs(mine->height - theirs->height) <= 4;
}

}  // namespace tavrin
