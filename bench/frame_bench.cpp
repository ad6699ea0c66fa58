// The frame path alone, in memory: 64 MiB written through a FrameChannel into
// a sink, and the frames read back through another, with and without
// compression, for random bytes and for C headers (this machine's
// /usr/include/linux joined and repeated, or generated lines without it).
// Bytes per second count the plain data. The sink is the fastest link there
// is: after the first window of CompressionPolicy (8 MiB) compressible data
// too goes as it is (wire_ratio shows how much was deflated).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "transport/Channel.h"
#include "transport/Filters.h"
#include "transport/FrameChannel.h"

namespace {

// 64u << 20 is 67,108,864 bytes. Each iteration writes or reads this much plain data.
constexpr size_t kDataBytes = 64u << 20;
// The pieces a transfer hands to the channel.
constexpr size_t kWriteBytes = 512 * 1024;

// Only counts written bytes unless keep is set, so Write benchmarks time framing without copying,
// while Read's setup captures the wire bytes. Read always returns 0.
class SinkChannel : public Channel {
 public:
  size_t Read(void*, size_t) override { return 0; }
  void Write(const void* data, size_t size) override {
    if (keep) written.append(static_cast<const char*>(data), size);
    bytes += size;
  }
  void Close() override {}
  bool keep = false;
  std::string written;
  size_t bytes = 0;
};

// Holds the string by reference, so it must outlive the channel; Read passes it sink.written,
// which lives through every iteration.
class SourceChannel : public Channel {
 public:
  explicit SourceChannel(const std::string& data) : data_(data) {}
  size_t Read(void* buffer, size_t max) override {
    // Once pos_ reaches the end, n is 0, and Read returns 0 from then on.
    const size_t n = std::min(max, data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  void Write(const void*, size_t) override {}
  void Close() override {}

 private:
  const std::string& data_;
  size_t pos_ = 0;
};

// Built once on first use, with the fixed seed 1 so every run sees the same bytes. 64 MiB divides
// by 8, so every byte is filled.
const std::string& RandomData() {
  static const std::string data = [] {
    std::mt19937_64 random(1);
    std::string s(kDataBytes, '\0');
    for (size_t i = 0; i + 8 <= s.size(); i += 8) {
      const uint64_t v = random();
      std::memcpy(s.data() + i, &v, 8);
    }
    return s;
  }();
  return data;
}

const std::string& TextData() {
  static const std::string data = [] {
    std::string joined;
    std::error_code ec;
    // The error code absorbs a missing directory; the loop then sees no files and the generated
    // lines take over.
    for (const auto& entry : std::filesystem::recursive_directory_iterator("/usr/include/linux", ec)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      joined.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (joined.empty()) {
      // Stops at the first line that brings the text to at least 1 MiB.
      for (int i = 0; joined.size() < (1u << 20); ++i) {
        joined += "#define FIELD_" + std::to_string(i) + "_MASK (1u << " + std::to_string(i % 32) + ")\n";
      }
    }
    std::string s;
    // The joined text is repeated and the last copy cut to fit, e.g. 3 MiB gives 21 whole copies
    // (63 MiB) plus 1 MiB.
    s.reserve(kDataBytes);
    while (s.size() < kDataBytes) s.append(joined, 0, std::min(joined.size(), kDataBytes - s.size()));
    return s;
  }();
  return data;
}

// An empty filter list gives plain frames. The error from BuildFilterStack is not checked.
FilterStack Stack(bool compress) {
  FilterList list;
  if (compress) list.push_back({"ZLibCompression", {}});
  FilterStack stack;
  std::string error;
  BuildFilterStack(list, &stack, &error);
  return stack;
}

// 64 MiB in 512 KiB pieces is 128 Write calls; a size not divisible by 512 KiB ends with a shorter
// piece.
void WriteAll(FrameChannel& frames, const std::string& data) {
  for (size_t pos = 0; pos < data.size(); pos += kWriteBytes) {
    frames.Write(data.data() + pos, std::min(kWriteBytes, data.size() - pos));
  }
}

// Each iteration builds a new sink and channel, so Start is timed too. wire holds the last
// iteration's count; 20 MiB on the wire for 64 MiB gives a wire_ratio of 0.3125.
void Write(benchmark::State& state, const std::string& data, bool compress) {
  size_t wire = 0;
  for (auto _ : state) {
    SinkChannel sink;
    FrameChannel frames(sink);
    frames.Start(Stack(compress));
    WriteAll(frames, data);
    wire = sink.bytes;
  }
  // Throughput counts plain bytes, not wire bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.counters["wire_ratio"] = static_cast<double>(wire) / static_cast<double>(data.size());
}

// The wire bytes are produced once, outside timing. The scope destroys the writing channel before
// any read starts.
void Read(benchmark::State& state, const std::string& data, bool compress) {
  SinkChannel sink;
  sink.keep = true;
  {
    FrameChannel frames(sink);
    frames.Start(Stack(compress));
    WriteAll(frames, data);
  }
  std::vector<char> buffer(64 * 1024);
  for (auto _ : state) {
    SourceChannel source(sink.written);
    FrameChannel frames(source);
    frames.Start(Stack(compress));
    // Reads in 64 KiB pieces until every plain byte is back.
    size_t total = 0;
    while (total < data.size()) total += frames.Read(buffer.data(), buffer.size());
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_WritePlainRandom(benchmark::State& s) { Write(s, RandomData(), false); }
void BM_WriteZlibRandom(benchmark::State& s) { Write(s, RandomData(), true); }
void BM_WritePlainText(benchmark::State& s) { Write(s, TextData(), false); }
void BM_WriteZlibText(benchmark::State& s) { Write(s, TextData(), true); }
void BM_ReadPlainRandom(benchmark::State& s) { Read(s, RandomData(), false); }
void BM_ReadZlibRandom(benchmark::State& s) { Read(s, RandomData(), true); }
void BM_ReadPlainText(benchmark::State& s) { Read(s, TextData(), false); }
void BM_ReadZlibText(benchmark::State& s) { Read(s, TextData(), true); }

BENCHMARK(BM_WritePlainRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteZlibRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePlainText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteZlibText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPlainRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadZlibRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPlainText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadZlibText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
