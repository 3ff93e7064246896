// What each AAC encoder and way of tuning it costs and what it does to the
// sound, side by side ("host" is the host's own: VisualOn's encoder; the
// others are libavcodec's): for each test sound (a tone, a chord, music-like
// sound, pink noise and, when espeak-ng is installed, speech) and each tuning,
// the encoder's processor time in % of one core while it keeps pace with the
// sound, the bit rate it really used, and how far the decoded sound is from
// what went in: the signal-to-error ratio over the whole sound and in five
// bands, and the mean log-spectral distance (dB, 0 is identical) over the
// bands the sound has energy in. Sound at 48 kHz stereo float in 1024-frame
// buffers, as the recorders hand it over, at 128 kbit/s.
// Arguments: --seconds=S (20, of each sound), --rounds=N (5: each tuning
// timed N times, interleaved with the others so that a change of load hits
// them alike; the median is shown), --tunings=a,b (all).
#include <time.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "platform/linux/aac_converter.h"
#include "platform/linux/libav_aac_decoder.h"

namespace {

using platform::linux::AacTuning;

constexpr int kRate = 48000;
constexpr uint32_t kBufferFrames = 1024;
constexpr int kBitRate = 128000;

struct Sound {
  std::string name;
  std::vector<float> samples;  // interleaved stereo
  size_t frames() const { return samples.size() / 2; }
};

struct Tuning {
  std::string name;
  AacTuning tuning;
};

std::vector<Tuning> tunings() {
  auto with = [](std::vector<std::pair<std::string, std::string>> options, int cutoff = 0) {
    return AacTuning{std::move(options), cutoff};
  };
  return {
      {"libav", with({})},
      {"host", AacTuning::standard()},
      {"no-pns", with({{"aac_pns", "0"}})},
      {"no-tns", with({{"aac_tns", "0"}})},
      {"no-is", with({{"aac_is", "0"}})},
      {"no-ms", with({{"aac_ms", "0"}})},
      {"no-pns-tns-is", with({{"aac_pns", "0"}, {"aac_tns", "0"}, {"aac_is", "0"}})},
      {"cut-15k", with({}, 15000)},
      {"no-tns-cut-15k", with({{"aac_tns", "0"}}, 15000)},
      {"cut-14k", with({}, 14000)},
      {"fast", with({{"aac_coder", "fast"}})},
  };
}

double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

Sound synthesize(const std::string& name, double seconds, auto&& sample) {
  Sound sound{name, {}};
  const auto frames = size_t(seconds * kRate);
  sound.samples.resize(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    const auto [left, right] = sample(double(i) / kRate);
    sound.samples[2 * i] = float(left);
    sound.samples[2 * i + 1] = float(right);
  }
  return sound;
}

double wave(double hz, double t) { return std::sin(2 * std::numbers::pi * hz * t); }

std::vector<Sound> sounds(double seconds) {
  std::vector<Sound> all;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> white(-1, 1);
  // Pink noise by Paul Kellet's filter, each channel its own.
  double b[2][7] = {};
  auto pink = [&](int c) {
    const double w = white(random);
    double* s = b[c];
    s[0] = 0.99886 * s[0] + w * 0.0555179;
    s[1] = 0.99332 * s[1] + w * 0.0750759;
    s[2] = 0.96900 * s[2] + w * 0.1538520;
    s[3] = 0.86650 * s[3] + w * 0.3104856;
    s[4] = 0.55000 * s[4] + w * 0.5329522;
    s[5] = -0.7616 * s[5] - w * 0.0168980;
    const double out = s[0] + s[1] + s[2] + s[3] + s[4] + s[5] + s[6] + w * 0.5362;
    s[6] = w * 0.115926;
    return out * 0.05;
  };
  all.push_back(synthesize("noise", seconds, [&](double) { return std::pair{pink(0), pink(1)}; }));
  all.push_back(synthesize("tone", seconds, [](double t) {
    const double v = 0.25 * wave(1000, t);
    return std::pair{v, v};
  }));
  all.push_back(synthesize("chord", seconds, [](double t) {
    // A major triad of tones with a few harmonics, as an organ holds it.
    double v = 0;
    for (const double root : {261.63, 329.63, 392.0}) {
      for (int h = 1; h <= 4; ++h) v += 0.08 / h * wave(root * h, t);
    }
    return std::pair{v, 0.9 * v};
  }));
  // Sharp onsets in silence, four a second (castanets, a drum): where the
  // codec's pre-echo shows.
  all.push_back(synthesize("clicks", seconds, [&](double t) {
    const double since = std::fmod(t, 0.25);
    const double v = since < 0.05 ? 0.5 * std::exp(-since / 0.008) * white(random) : 0;
    return std::pair{v, v};
  }));
  std::uniform_real_distribution<double> hiss(-0.02, 0.02);
  all.push_back(synthesize("music", seconds, [&](double t) {
    // The chord with a slow swell and a little noise of bench_audio_encoder.
    const double swell = 0.6 + 0.4 * wave(0.25, t);
    const double chord = wave(220, t) + 0.5 * wave(277, t) + 0.3 * wave(3300, t);
    return std::pair{0.25 * swell * chord + hiss(random), 0.2 * swell * chord + hiss(random)};
  }));
  // Speech, when espeak-ng is there: read in a loop up to the length, made
  // 48 kHz stereo by ffmpeg.
  const char* command =
      "espeak-ng --stdout -s 160 'The quick brown fox jumps over the lazy dog. She sells sea shells by the sea "
      "shore, and the shells she sells are surely sea shells. Seven silent swans swam slowly south.' 2>/dev/null | "
      "ffmpeg -hide_banner -loglevel error -i - -ar 48000 -ac 2 -f f32le - 2>/dev/null";
  if (FILE* pipe = popen(command, "r")) {
    std::vector<float> speech;
    float chunk[4096];
    size_t got = 0;
    while ((got = fread(chunk, sizeof(float), 4096, pipe)) > 0) speech.insert(speech.end(), chunk, chunk + got);
    pclose(pipe);
    if (speech.size() >= 2 * kRate) {
      Sound sound{"speech", {}};
      while (sound.samples.size() < size_t(seconds * kRate) * 2) {
        sound.samples.insert(sound.samples.end(), speech.begin(), speech.end());
      }
      sound.samples.resize(size_t(seconds * kRate) * 2);
      all.push_back(std::move(sound));
    } else {
      std::fprintf(stderr, "speech left out: espeak-ng or ffmpeg missing\n");
    }
  }
  return all;
}

struct Encoded {
  std::vector<tavrin::Bytes> units;
  tavrin::Bytes cookie;
  double seconds = 0;  // processor time
};

Encoded encode(const Sound& sound, const AacTuning& tuning) {
  const tavrin::AudioFormat format{double(kRate), 2, tavrin::SampleFormat::float32, true};
  // The buffers are cut before the clock starts, as the recorder hands them over.
  std::vector<tavrin::AudioBuffer> buffers;
  for (size_t start = 0; start < sound.frames(); start += kBufferFrames) {
    const auto frames = uint32_t(std::min<size_t>(kBufferFrames, sound.frames() - start));
    auto buffer = tavrin::AudioBuffer::silence(format, frames);
    std::memcpy(buffer.buffers[0].data(), sound.samples.data() + 2 * start, size_t(frames) * 2 * sizeof(float));
    buffers.push_back(std::move(buffer));
  }
  Encoded out;
  const double start = thread_seconds();
  auto converter = platform::linux::AacConverter::make(kBitRate, tuning);
  if (!converter || !converter->setInputFormat(format)) {
    std::fprintf(stderr, "the codec refuses a tuning\n");
    std::exit(1);
  }
  for (const auto& buffer : buffers) {
    for (auto& unit : converter->convert(buffer, 255)) out.units.push_back(std::move(unit));
  }
  out.seconds = thread_seconds() - start;
  out.cookie = converter->magicCookie();
  return out;
}

// The decoded sound, interleaved like the input.
std::vector<float> decode(const Encoded& encoded, size_t frames) {
  auto decoder = platform::linux::LibavAacDecoderFactory().make(encoded.cookie);
  auto into = tavrin::AudioBuffer::silence(platform::AacDecoder::outputFormat, uint32_t(frames + 8 * kBufferFrames));
  into.frames = 0;
  if (!decoder || !decoder->decode(encoded.units, into)) {
    std::fprintf(stderr, "the decoder refuses the encoder's output\n");
    std::exit(1);
  }
  std::vector<float> out(size_t(into.frames) * 2);
  const auto* left = reinterpret_cast<const float*>(into.buffers[0].data());
  const auto* right = reinterpret_cast<const float*>(into.buffers[1].data());
  for (uint32_t i = 0; i < into.frames; ++i) {
    out[2 * i] = left[i];
    out[2 * i + 1] = right[i];
  }
  return out;
}

// The codec's delay in frames: where the decoded noise matches the input best.
size_t delayOf(const Sound& noise, const std::vector<float>& decoded) {
  size_t best = 0;
  double bestScore = -1;
  const size_t from = kRate / 2, length = kRate / 4;
  for (size_t d = 0; d <= 4096 && from + d + length < decoded.size() / 2; ++d) {
    double score = 0;
    for (size_t i = from; i < from + length; ++i) score += double(noise.samples[2 * i]) * decoded[2 * (i + d)];
    if (score > bestScore) bestScore = score, best = d;
  }
  return best;
}

void fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const auto step = std::polar(1.0, -2 * std::numbers::pi / double(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1;
      for (size_t k = 0; k < len / 2; ++k, w *= step) {
        const auto u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

constexpr double kBands[][2] = {{0, 500}, {500, 2000}, {2000, 6000}, {6000, 12000}, {12000, 16000}};
constexpr size_t kBandCount = std::size(kBands);

struct Quality {
  double snr = 0;
  double bandSnr[kBandCount] = {};
  bool bandHeard[kBandCount] = {};
  double lsd = 0;
  // Sound in the 10 ms before each onset, where the input is silent, against
  // the onset's own: the codec's pre-echo in dB (lower is better).
  double preEcho = NAN;
};

Quality compare(const Sound& sound, const std::vector<float>& decoded, size_t delay) {
  Quality q;
  // Leave out the first and last quarter second: the codec starts from
  // silence and its last unit is held back.
  const size_t first = kRate / 4, last = std::min(sound.frames(), decoded.size() / 2 - delay) - kRate / 4;
  double signal = 0, error = 0;
  for (size_t i = first; i < last; ++i) {
    for (int c = 0; c < 2; ++c) {
      const double in = sound.samples[2 * i + c], out = decoded[2 * (i + delay) + c];
      signal += in * in;
      error += (out - in) * (out - in);
    }
  }
  q.snr = 10 * std::log10(signal / std::max(error, 1e-30));

  constexpr size_t n = 2048;
  double bandSignal[kBandCount] = {}, bandError[kBandCount] = {}, lsdSum = 0;
  size_t lsdCount = 0;
  std::vector<std::complex<double>> in(n), err(n), out(n);
  for (size_t start = first; start + n < last; start += n / 2) {
    for (int c = 0; c < 2; ++c) {
      for (size_t i = 0; i < n; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / n);
        const double x = sound.samples[2 * (start + i) + c], y = decoded[2 * (start + i + delay) + c];
        in[i] = window * x;
        out[i] = window * y;
        err[i] = window * (y - x);
      }
      fft(in);
      fft(out);
      fft(err);
      for (size_t b = 0; b < kBandCount; ++b) {
        double s = 0, e = 0, o = 0;
        for (auto k = size_t(kBands[b][0] * n / kRate); k < size_t(kBands[b][1] * n / kRate); ++k) {
          s += std::norm(in[k]);
          e += std::norm(err[k]);
          o += std::norm(out[k]);
        }
        bandSignal[b] += s;
        bandError[b] += e;
        // Only bands with sound in this window count for the distance.
        if (s > 1e-6) {
          lsdSum += std::abs(10 * std::log10((o + 1e-12) / s));
          ++lsdCount;
        }
      }
    }
  }
  for (size_t b = 0; b < kBandCount; ++b) {
    q.bandHeard[b] = bandSignal[b] > 1e-3 * double(last - first) / n;
    q.bandSnr[b] = 10 * std::log10(bandSignal[b] / std::max(bandError[b], 1e-30));
  }
  q.lsd = lsdCount ? lsdSum / double(lsdCount) : 0;

  constexpr size_t before = kRate / 100;
  double echo = 0, onsets = 0;
  for (size_t i = first + before; i + before < last; ++i) {
    if (std::abs(sound.samples[2 * i]) < 1e-6 || std::abs(sound.samples[2 * (i - 1)]) > 0) continue;
    bool silent = true;
    for (size_t k = i - before; k < i && silent; ++k) silent = sound.samples[2 * k] == 0;
    if (!silent) continue;
    for (size_t k = i - before; k < i; ++k) {
      for (int c = 0; c < 2; ++c) echo += double(decoded[2 * (k + delay) + c]) * decoded[2 * (k + delay) + c];
    }
    for (size_t k = i; k < i + before; ++k) {
      for (int c = 0; c < 2; ++c) onsets += double(sound.samples[2 * k + c]) * sound.samples[2 * k + c];
    }
  }
  if (onsets > 0) q.preEcho = 10 * std::log10(std::max(echo, 1e-30) / onsets);
  return q;
}

std::string argument(int argc, char** argv, const std::string& name, const std::string& fallback) {
  const std::string prefix = "--" + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).rfind(prefix, 0) == 0) return argv[i] + prefix.size();
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = std::max(2.0, std::atof(argument(argc, argv, "seconds", "20").c_str()));
  const int rounds = std::max(1, std::atoi(argument(argc, argv, "rounds", "5").c_str()));
  const std::string wanted = "," + argument(argc, argv, "tunings", "") + ",";
  std::vector<Tuning> chosen;
  for (auto& t : tunings()) {
    if (wanted == ",," || wanted.find("," + t.name + ",") != std::string::npos) chosen.push_back(std::move(t));
  }
  const auto all = sounds(seconds);

  std::printf("%-7s %-15s %7s %6s %6s", "sound", "tuning", "%core", "kbps", "SNR");
  for (const auto& band : kBands) std::printf(" %5.0f-%-5.0f", band[0], band[1]);
  std::printf(" %6s %6s\n", "LSD", "pre");
  // Each encoder delays the sound by its own amount.
  std::vector<size_t> delays;
  for (const auto& t : chosen) delays.push_back(delayOf(all[0], decode(encode(all[0], t.tuning), all[0].frames())));
  for (const auto& sound : all) {
    std::vector<std::vector<double>> times(chosen.size());
    std::vector<Encoded> firsts(chosen.size());
    for (int r = 0; r < rounds; ++r) {
      for (size_t t = 0; t < chosen.size(); ++t) {
        auto encoded = encode(sound, chosen[t].tuning);
        times[t].push_back(encoded.seconds);
        if (r == 0) firsts[t] = std::move(encoded);
      }
    }
    for (size_t t = 0; t < chosen.size(); ++t) {
      auto& spent = times[t];
      std::sort(spent.begin(), spent.end());
      size_t bytes = 0;
      for (const auto& unit : firsts[t].units) bytes += unit.size();
      const Quality q = compare(sound, decode(firsts[t], sound.frames()), delays[t]);
      std::printf("%-7s %-15s %7.3f %6.1f %6.2f", sound.name.c_str(), chosen[t].name.c_str(),
                  100 * spent[spent.size() / 2] / seconds, double(bytes) * 8 / 1000 / seconds, q.snr);
      for (size_t b = 0; b < kBandCount; ++b) {
        if (q.bandHeard[b]) {
          std::printf(" %11.2f", q.bandSnr[b]);
        } else {
          std::printf(" %11s", "-");
        }
      }
      std::printf(" %6.2f", q.lsd);
      if (std::isnan(q.preEcho)) {
        std::printf(" %6s\n", "-");
      } else {
        std::printf(" %6.1f\n", q.preEcho);
      }
    }
    std::fflush(stdout);
  }
  for (size_t t = 0; t < chosen.size(); ++t) std::printf("%s: delay %zu frames\n", chosen[t].name.c_str(), delays[t]);
  return 0;
}
