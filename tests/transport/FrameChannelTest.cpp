// Frames on both sides of the compression threshold, byte for byte, and
// payloads that do not shrink stored; payloads through every filter
// combination and back whatever the chunking; and hostile frames, each ending
// the connection with its own error.
#include <gtest/gtest.h>

#include <random>

#include "FilterTestSupport.h"
#include "transport/RemoteError.h"

namespace {

// What a FrameChannel with the filters of description writes for each of data.
std::string Written(const std::string& description, const std::vector<std::string>& data) {
  ScriptChannel wire;
  FrameChannel frames(wire);
  frames.Start(StackOf(description));
  for (const std::string& d : data) frames.Write(d.data(), d.size());
  return wire.written;
}

// Everything a FrameChannel reads from incoming, arriving chunk bytes at a
// time, asked for max bytes at a time.
std::string ReadAll(const std::string& description, const std::string& incoming, size_t chunk, size_t max,
                    size_t expected) {
  ScriptChannel wire(incoming, chunk);
  FrameChannel frames(wire);
  frames.Start(StackOf(description));
  std::string out;
  std::vector<char> buffer(max);
  while (out.size() < expected) {
    const size_t n = frames.Read(buffer.data(), max);
    if (n == 0) break;
    out.append(buffer.data(), n);
  }
  return out;
}

std::string Text(size_t size) {
  std::string s;
  for (size_t i = 0; s.size() < size; ++i) s += "#include <header" + std::to_string(i % 97) + ".h>\n";
  s.resize(size);
  return s;
}

std::string Noise(size_t size) {
  std::mt19937 random(7);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

// The payload length of the frame at pos.
size_t GetLength(const std::string& wire, size_t pos) {
  size_t n = 0;
  for (size_t i = 1; i <= 4; ++i) n = n << 8 | static_cast<unsigned char>(wire[pos + i]);
  return n;
}

const char* const kZLib16 = R"({"ZLibCompression":{"CompressMoreThan":"16"}})";

TEST(FrameChannel, PassesBytesThroughUntilStarted) {
  ScriptChannel wire("abc");
  FrameChannel frames(wire);
  frames.Write("xyz", 3);
  char buffer[8];
  EXPECT_EQ(frames.Read(buffer, sizeof buffer), 3u);
  EXPECT_EQ(wire.written, "xyz");
}

TEST(FrameChannel, CompressionMarksBothSidesOfTheThreshold) {
  const std::string at(16, 'a'), above(17, 'a');
  EXPECT_EQ(Written(kZLib16, {at}), Frame("\x02" + at));
  EXPECT_EQ(Written(kZLib16, {above}), Frame("\x01" + Deflated(above)));
  // The default threshold is 1024.
  EXPECT_EQ(Written(R"({"ZLibCompression":{}})", {Text(1024)}), Frame("\x02" + Text(1024)));
  EXPECT_EQ(Written(R"({"ZLibCompression":{}})", {Text(1025)}), Frame("\x01" + Deflated(Text(1025))));
  // Each write is one frame.
  EXPECT_EQ(Written(kZLib16, {"a", "bc"}), Frame("\x02" "a") + Frame("\x02" "bc"));

  // Incoming: 01 payloads are inflated, 02 payloads taken as they are.
  const std::string incoming = Frame("\x01" + Deflated(above)) + Frame("\x02" + at);
  EXPECT_EQ(ReadAll(kZLib16, incoming, SIZE_MAX, 4096, 33), above + at);
}

// A payload is stored whenever compressing would not shrink it; a large one
// is judged by a sample, and after one that does not shrink the following
// large payloads skip the attempt for a while, then compression resumes.
TEST(FrameChannel, PayloadsThatDoNotShrinkAreStored) {
  const std::string noise = Noise(5000), text = Text(5000), tiny(17, 'x');
  EXPECT_EQ(Written(kZLib16, {noise, text, tiny}),
            Frame("\x02" + noise) + Frame("\x01" + Deflated(text)) + Frame("\x01" + Deflated(tiny)));
  EXPECT_EQ(Written(kZLib16, {Noise(200000)}), Frame("\x02" + Noise(200000)));

  // Noise, then text: the text after the first skip compresses again.
  const size_t large = 512 * 1024;
  const std::vector<std::string> writes = {Noise(large), Text(large), Text(large), Text(large)};
  const std::string wire = Written(kZLib16, writes);
  std::vector<char> markers;
  for (size_t pos = 0; pos + kFrameHeaderBytes < wire.size();) {
    markers.push_back(wire[pos + kFrameHeaderBytes]);
    pos += kFrameHeaderBytes + GetLength(wire, pos);
  }
  EXPECT_EQ(markers, (std::vector<char>{2, 2, 2, 1}));
  std::string all;
  for (const auto& w : writes) all += w;
  EXPECT_EQ(ReadAll(kZLib16, wire, 100000, 70000, all.size()), all);
}

TEST(FrameChannel, CipherRunsOverTheWholePayloadWithOneStatePerDirection) {
  const std::string key = "0123456789abcdef";
  const char* pc1 = R"({"PC1":{"Key":"0123456789abcdef"}})";
  EXPECT_EQ(Written(pc1, {"hello", "world"}),
            Frame(PC1(key, "hello")) + Frame(PC1(key, "helloworld").substr(5)));
  // After compression, the cipher covers the marker too.
  const std::string both = R"({"ZLibCompression":{"CompressMoreThan":"16"},"PC1":{"Key":"0123456789abcdef"}})";
  const std::string above = Text(200);
  EXPECT_EQ(Written(both, {above}), Frame(PC1(key, "\x01" + Deflated(above))));
  EXPECT_EQ(ReadAll(both, Frame(PC1(key, "\x01" + Deflated(above))), 3, 5, above.size()), above);
}

TEST(FrameChannel, RoundTripThroughEveryCombination) {
  const char* const descriptions[] = {
      R"({"ZLibCompression":{}})",
      R"({"ZLibCompression":{"CompressMoreThan":"0"}})",
      R"({"PC1":{"Key":"k"}})",
      R"({"ZLibCompression":{},"PC1":{"Key":"k"}})",
      R"({"PC1":{"Key":"k"},"ZLibCompression":{}})",
  };
  // Large writes travel as several frames; a payload may straddle every read.
  const std::vector<std::string> writes = {"x", Text(1024), Text(1025), Noise(70000), Text(3 << 20) + Noise(5000)};
  std::string all;
  for (const auto& w : writes) all += w;
  for (const char* d : descriptions) {
    SCOPED_TRACE(d);
    const std::string wire = Written(d, writes);
    EXPECT_EQ(ReadAll(d, wire, SIZE_MAX, 512 * 1024, all.size()), all);
    EXPECT_EQ(ReadAll(d, wire, 4093, 1000, all.size()), all);
  }
  // Text compresses; large writes are split into frames of at most kMaxFramePayload.
  const std::string big = Written(R"({"ZLibCompression":{}})", {Text(3 << 20)});
  EXPECT_LT(big.size(), (3u << 20) / 4);
  const std::string plain = Written(R"({"PC1":{"Key":"k"}})", {Text(3 << 20)});
  EXPECT_EQ(plain.size(), (3u << 20) + 3 * kFrameHeaderBytes);
  EXPECT_EQ(plain.substr(0, 5), Frame(std::string(kMaxFramePayload, ' ')).substr(0, 5));
}

TEST(FrameChannel, HostileFramesEndTheConnection) {
  const std::string zlib = R"({"ZLibCompression":{}})";
  const std::string none = R"({"PC1":{"Key":"k"}})";
  const std::string text = Text(5000);
  const std::string deflated = Deflated(text);
  std::string corrupt = deflated;
  corrupt[2] = '\xFF';  // the first block of the reserved type
  const struct {
    const char* name;
    std::string description;
    std::string incoming;
    std::string error;
  } cases[] = {
      {"too long", none, "\x0D" + BigEndian32(kMaxFrameBytes + 1) + "abc",
       "Invalid frame: 67108865 bytes exceed the limit of 67108864"},
      {"longest length", none, "\x0D" + BigEndian32(0xFFFFFFFF),
       "Invalid frame: 4294967295 bytes exceed the limit of 67108864"},
      {"not a frame", none, "{\"result\":[]}", "Invalid frame: byte 7B where a frame starts"},
      {"header cut short", none, Bytes({0x0D, 0, 0}), "The connection ended inside a frame header"},
      {"payload cut short", none, "\x0D" + BigEndian32(100) + std::string(10, 'a'),
       "The connection ended inside a frame (10 of 100 bytes)"},
      {"unknown marker", zlib, Frame("\x03" "abc"), "Invalid frame: compression marker 03"},
      {"no marker", zlib, Frame(""), "Invalid frame: an empty compression frame"},
      {"corrupt deflate data", zlib, Frame("\x01" + corrupt), "Invalid frame: corrupt compressed data"},
      {"not deflate data", zlib, Frame("\x01" "plain text"), "Invalid frame: corrupt compressed data"},
      {"deflate data cut short", zlib, Frame("\x01" + deflated.substr(0, deflated.size() / 2)),
       "Invalid frame: the compressed data is cut short"},
      {"bytes after the deflate data", zlib, Frame("\x01" + deflated + "xyz"),
       "Invalid frame: bytes after the compressed data"},
      {"zlib bomb", zlib, Frame("\x01" + Deflated(std::string(kMaxInflatedBytes + 1, '\0'), 9)),
       "Invalid frame: the payload inflates beyond 67108864 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptChannel wire(c.incoming);
    FrameChannel frames(wire);
    frames.Start(StackOf(c.description));
    std::vector<char> buffer(1 << 20);
    try {
      while (frames.Read(buffer.data(), buffer.size()) > 0) {
      }
      ADD_FAILURE() << "no error";
    } catch (const RemoteError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
  // A bomb just inside the limit is whole.
  const std::string limit(kMaxInflatedBytes, 'z');
  EXPECT_EQ(ReadAll(zlib, Frame("\x01" + Deflated(limit, 9)), SIZE_MAX, 1 << 20, limit.size()).size(),
            limit.size());
}

TEST(FrameChannel, EndOfConnectionBetweenFramesIsTheReadError) {
  ScriptChannel wire(Frame("ab"));
  FrameChannel frames(wire);
  frames.Start(StackOf(R"({"PC1":{"Key":"k"}})"));
  char buffer[8];
  EXPECT_EQ(frames.Read(buffer, sizeof buffer), 2u);
  try {
    frames.Read(buffer, sizeof buffer);
    ADD_FAILURE() << "no error";
  } catch (const RemoteError& e) {
    EXPECT_EQ(e.Code(), remote_code::kReadError);
    EXPECT_EQ(std::string(e.what()), "Read error");
  }
}

}  // namespace
