#include "platform/bgra_to_nv12.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVRIN_HAS_AVX2_KERNEL 1
#endif

namespace platform {
namespace {

// BT.709 (Kr 0.2126, Kb 0.0722) from full-range RGB to video range, in units
// of 2^-15. Luma: Y = 16 + 219/255 (Kr R + Kg G + Kb B). Chroma works on the
// sum of a 2x2 block, so its factors carry the 1/4 of the mean:
// Cb = 128 + 224/255 (B - Y') / (2 (1 - Kb)), Cr = 128 + 224/255 (R - Y') / (2 (1 - Kr)).
// Each chroma row adds up to 0, so grey stays at 128 exactly.
constexpr int shift = 15;
constexpr int yR = 5983, yG = 20127, yB = 2032;
constexpr int uR = -824, uG = -2774, uB = 3598;
constexpr int vR = 3598, vG = -3268, vB = -330;
constexpr int yBias = (16 << shift) + (1 << (shift - 1));
constexpr int cBias = (128 << shift) + (1 << (shift - 1));

inline uint8_t clampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Target rows `row` and `row + 1`, columns [from, to) (even, inside the
// picture), from source rows s0 and s1 whose first pixel is column `origin`.
void plainRows(const uint8_t* s0, const uint8_t* s1, int origin, Picture& target, int row, int from, int to) {
  uint8_t* y0 = target.data(0) + static_cast<ptrdiff_t>(row) * target.stride(0);
  uint8_t* y1 = y0 + target.stride(0);
  uint8_t* uv = target.data(1) + static_cast<ptrdiff_t>(row / 2) * target.stride(1);
  for (int x = from; x < to; x += 2) {
    const uint8_t* a = s0 + 4 * (x - origin);
    const uint8_t* b = s1 + 4 * (x - origin);
    y0[x] = clampByte((yB * a[0] + yG * a[1] + yR * a[2] + yBias) >> shift);
    y0[x + 1] = clampByte((yB * a[4] + yG * a[5] + yR * a[6] + yBias) >> shift);
    y1[x] = clampByte((yB * b[0] + yG * b[1] + yR * b[2] + yBias) >> shift);
    y1[x + 1] = clampByte((yB * b[4] + yG * b[5] + yR * b[6] + yBias) >> shift);
    const int sb = a[0] + a[4] + b[0] + b[4];
    const int sg = a[1] + a[5] + b[1] + b[5];
    const int sr = a[2] + a[6] + b[2] + b[6];
    uv[x] = clampByte((uB * sb + uG * sg + uR * sr + cBias) >> shift);
    uv[x + 1] = clampByte((vB * sb + vG * sg + vR * sr + cBias) >> shift);
  }
}

#ifdef TAVRIN_HAS_AVX2_KERNEL

#define TAVRIN_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Luma of 8 pixels in order, as 32-bit values. lo holds pixels 0 1 | 4 5,
// hi pixels 2 3 | 6 7, 16 bits a channel; hadd gives 0 1 2 3 | 4 5 6 7.
TAVRIN_AVX2 __m256i lumaOf(__m256i lo, __m256i hi) {
  const __m256i k = _mm256_setr_epi16(yB, yG, yR, 0, yB, yG, yR, 0, yB, yG, yR, 0, yB, yG, yR, 0);
  const __m256i sums = _mm256_hadd_epi32(_mm256_madd_epi16(lo, k), _mm256_madd_epi16(hi, k));
  return _mm256_srai_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(yBias)), shift);
}

// Cb, Cr of the four 2x2 blocks of 8 columns (lo, hi: both rows added),
// interleaved, as 32-bit values.
TAVRIN_AVX2 __m256i chromaOf(__m256i lo, __m256i hi) {
  const __m256i uK = _mm256_setr_epi16(uB, uG, uR, 0, uB, uG, uR, 0, uB, uG, uR, 0, uB, uG, uR, 0);
  const __m256i vK = _mm256_setr_epi16(vB, vG, vR, 0, vB, vG, vR, 0, vB, vG, vR, 0, vB, vG, vR, 0);
  // Per column: 0 1 2 3 | 4 5 6 7.
  const __m256i u = _mm256_hadd_epi32(_mm256_madd_epi16(lo, uK), _mm256_madd_epi16(hi, uK));
  const __m256i v = _mm256_hadd_epi32(_mm256_madd_epi16(lo, vK), _mm256_madd_epi16(hi, vK));
  // Pairs of columns: u01 u23 v01 v23 | u45 u67 v45 v67, then interleaved.
  const __m256i pairs = _mm256_shuffle_epi32(_mm256_hadd_epi32(u, v), _MM_SHUFFLE(3, 1, 2, 0));
  return _mm256_srai_epi32(_mm256_add_epi32(pairs, _mm256_set1_epi32(cBias)), shift);
}

// 16 values of 32 bits (a, then b, each in order) to 16 bytes.
TAVRIN_AVX2 void storeNarrowed(uint8_t* to, __m256i a, __m256i b) {
  const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), _MM_SHUFFLE(3, 1, 2, 0));
  const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), _MM_SHUFFLE(3, 1, 2, 0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(bytes));
}

// 16 pixels of two rows per step. Bytes widen to 16 bits and pmaddwd forms
// the weighted sums in 32 bits exactly as the plain code does, so both give
// the same bytes. Returns the first column it left to the plain code.
__attribute__((target("avx2"))) int avx2Rows(const uint8_t* s0, const uint8_t* s1, int origin, Picture& target, int row,
                                             int from, int to) {
  uint8_t* y0 = target.data(0) + static_cast<ptrdiff_t>(row) * target.stride(0);
  uint8_t* y1 = y0 + target.stride(0);
  uint8_t* uv = target.data(1) + static_cast<ptrdiff_t>(row / 2) * target.stride(1);
  const __m256i zero = _mm256_setzero_si256();
  int x = from;
  for (; x + 16 <= to; x += 16) {
    const uint8_t* a = s0 + 4 * (x - origin);
    const uint8_t* b = s1 + 4 * (x - origin);
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 32));
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 32));
    const __m256i a0l = _mm256_unpacklo_epi8(a0, zero), a0h = _mm256_unpackhi_epi8(a0, zero);
    const __m256i a1l = _mm256_unpacklo_epi8(a1, zero), a1h = _mm256_unpackhi_epi8(a1, zero);
    const __m256i b0l = _mm256_unpacklo_epi8(b0, zero), b0h = _mm256_unpackhi_epi8(b0, zero);
    const __m256i b1l = _mm256_unpacklo_epi8(b1, zero), b1h = _mm256_unpackhi_epi8(b1, zero);
    storeNarrowed(y0 + x, lumaOf(a0l, a0h), lumaOf(a1l, a1h));
    storeNarrowed(y1 + x, lumaOf(b0l, b0h), lumaOf(b1l, b1h));
    storeNarrowed(uv + x, chromaOf(_mm256_add_epi16(a0l, b0l), _mm256_add_epi16(a0h, b0h)),
                  chromaOf(_mm256_add_epi16(a1l, b1l), _mm256_add_epi16(a1h, b1h)));
  }
  return x;
}

bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

#endif

void convertWith(bool fast, const uint8_t* source, int sourceStride, Picture& target, PixelRect area) {
  const PixelRect r = BgraToNv12::evenArea(area, target.width(), target.height());
  if (r.width <= 0 || r.height <= 0) return;
  for (int row = r.y; row < r.y + r.height; row += 2) {
    const uint8_t* s0 = source + static_cast<ptrdiff_t>(row - r.y) * sourceStride;
    const uint8_t* s1 = s0 + sourceStride;
    int x = r.x;
#ifdef TAVRIN_HAS_AVX2_KERNEL
    if (fast) x = avx2Rows(s0, s1, r.x, target, row, r.x, r.x + r.width);
#else
    (void)fast;
#endif
    if (x < r.x + r.width) plainRows(s0, s1, r.x, target, row, x, r.x + r.width);
  }
}

}  // namespace

PixelRect BgraToNv12::evenArea(PixelRect area, int width, int height) {
  // Only whole 2x2 blocks: an odd last column or row is not touched.
  const int right = std::min(area.x + std::max(area.width, 0), width & ~1);
  const int bottom = std::min(area.y + std::max(area.height, 0), height & ~1);
  const int left = std::max(area.x, 0) & ~1;
  const int top = std::max(area.y, 0) & ~1;
  const int evenRight = std::min((right + 1) & ~1, width & ~1);
  const int evenBottom = std::min((bottom + 1) & ~1, height & ~1);
  if (evenRight <= left || evenBottom <= top) return {left, top, 0, 0};
  return {left, top, evenRight - left, evenBottom - top};
}

void BgraToNv12::convert(const uint8_t* source, int sourceStride, Picture& target, PixelRect area) {
#ifdef TAVRIN_HAS_AVX2_KERNEL
  convertWith(hasAvx2(), source, sourceStride, target, area);
#else
  convertWith(false, source, sourceStride, target, area);
#endif
}

void BgraToNv12::convertPlain(const uint8_t* source, int sourceStride, Picture& target, PixelRect area) {
  convertWith(false, source, sourceStride, target, area);
}

}  // namespace platform
