#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/file_chunk.h"
#include "core/video_frame.h"

// GCC takes the replaced global operators below for a mismatched pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counts every allocation of the program, so that the figures show how many
// buffers one encode or decode takes.
static std::atomic<int64_t> allocations{0};

void* operator new(size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using tavrin::Bytes;

tavrin::VideoFrame videoFrame(size_t payloadBytes) {
  tavrin::VideoFrame frame;
  frame.seq = 42;
  frame.width = 2560;
  frame.height = 1600;
  frame.isKey = true;
  frame.parameterSets = {Bytes(24, 0x67), Bytes(8, 0x68)};
  frame.payload = Bytes(payloadBytes, 0x5a);
  return frame;
}

// Reports bytes per second and the allocations of one iteration; one encode
// must take exactly one buffer.
template <typename Work>
void run(benchmark::State& state, size_t bytesPerIteration, int64_t allowedAllocations, Work work) {
  const int64_t before = allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(work());
  const double perIteration =
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
  state.counters["allocs"] = perIteration;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytesPerIteration));
  if (perIteration > static_cast<double>(allowedAllocations)) state.SkipWithError("too many allocations");
}

void BM_VideoFrameEncode(benchmark::State& state) {
  const auto frame = videoFrame(static_cast<size_t>(state.range(0)));
  run(state, frame.payload.size(), 1, [&] { return frame.encoded(); });
}
BENCHMARK(BM_VideoFrameEncode)->Arg(200 * 1000)->Arg(4 << 20);

void BM_VideoFrameDecode(benchmark::State& state) {
  const Bytes message = *videoFrame(static_cast<size_t>(state.range(0))).encoded();
  // The payload, two parameter sets and their list.
  run(state, message.size(), 4, [&] { return tavrin::VideoFrame::decode(message); });
}
BENCHMARK(BM_VideoFrameDecode)->Arg(200 * 1000)->Arg(4 << 20);

void BM_FileChunkEncode(benchmark::State& state) {
  const tavrin::FileChunk chunk{7, 3, 100, Bytes(tavrin::FileChunk::payloadBytes, 0x33)};
  run(state, chunk.payload.size(), 1, [&] { return chunk.encoded(); });
}
BENCHMARK(BM_FileChunkEncode);

void BM_FileChunkDecode(benchmark::State& state) {
  const Bytes message = tavrin::FileChunk{7, 3, 100, Bytes(tavrin::FileChunk::payloadBytes, 0x33)}.encoded();
  run(state, message.size(), 1, [&] { return tavrin::FileChunk::decode(message); });
}
BENCHMARK(BM_FileChunkDecode);

}  // namespace

BENCHMARK_MAIN();
