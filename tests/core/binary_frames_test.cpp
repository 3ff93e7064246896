#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "core/audio_packet.h"
#include "core/byte_reader.h"
#include "core/clip_chunk.h"
#include "core/file_chunk.h"
#include "core/video_frame.h"

namespace tavrin {
namespace binary_frames_test {

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

VideoFrame sampleVideo() {
  VideoFrame frame;
  frame.seq = 0x01020304;
  frame.width = 1920;
  frame.height = 1080;
  frame.isKey = true;
  frame.parameterSets = {{0x67, 0x42}, {0x68, 0xce, 0x3c}};
  frame.payload = {0x00, 0x00, 0x00, 0x02, 0x65, 0x88};
  return frame;
}

const Bytes sampleVideoBytes = {
    0x02, 0x04, 0x03, 0x02, 0x01, 0x80, 0x07, 0x38, 0x04, 0x01, 0x02,  // tag seq width height key N
    0x02, 0x00, 0x67, 0x42,                                            // set 1
    0x03, 0x00, 0x68, 0xce, 0x3c,                                      // set 2
    0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x65, 0x88,        // payload, big-endian NAL length kept
};

AudioPacket sampleAudio() {
  AudioPacket packet;
  packet.seq = 9;
  packet.cookie = {0x11, 0x90};
  packet.units = {{0x21, 0x10, 0x05}, {0xde}};
  return packet;
}

const Bytes sampleAudioBytes = {
    0x03, 0x09, 0x00, 0x00, 0x00,  // tag seq
    0x02, 0x00, 0x11, 0x90,        // cookie
    0x02,                          // U
    0x03, 0x00, 0x21, 0x10, 0x05,  // unit 1
    0x01, 0x00, 0xde,              // unit 2
};

TEST(BinaryFrames, ExactBytesAndRoundTrip) {
  ClipChunk clip{1, 0, 2, ClipImageFormat::png, bytesOf("ab")};
  const Bytes clipBytes = {0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x61, 0x62};
  EXPECT_EQ(clip.encoded(), clipBytes);
  EXPECT_EQ(ClipChunk::decode(clipBytes), clip);

  FileChunk file{7, 1, 3, bytesOf("xyz")};
  const Bytes fileBytes = {0x05, 0x07, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                           0x00, 0x03, 0x00, 0x00, 0x00, 0x78, 0x79, 0x7a};
  EXPECT_EQ(file.encoded(), fileBytes);
  EXPECT_EQ(FileChunk::decode(fileBytes), file);

  EXPECT_EQ(sampleVideo().encoded(), sampleVideoBytes);
  EXPECT_EQ(VideoFrame::decode(sampleVideoBytes), sampleVideo());

  EXPECT_EQ(sampleAudio().encoded(), sampleAudioBytes);
  EXPECT_EQ(AudioPacket::decode(sampleAudioBytes), sampleAudio());
}

TEST(BinaryFrames, EncodersReserveTheExactSize) {
  const Bytes big(100000, 0x5a);
  VideoFrame video = sampleVideo();
  video.payload = big;
  AudioPacket audio = sampleAudio();
  audio.units.assign(40, Bytes(700, 1));
  const std::vector<Bytes> encodings = {*video.encoded(), *audio.encoded(),
                                        ClipChunk{1, 0, 1, ClipImageFormat::jpeg, Bytes(32768, 2)}.encoded(),
                                        FileChunk{1, 0, 1, Bytes(61440, 3)}.encoded()};
  for (const auto& encoding : encodings) EXPECT_EQ(encoding.capacity(), encoding.size());
}

TEST(BinaryFrames, EncodersRefuseWhatTheLayoutCannotHold) {
  VideoFrame video = sampleVideo();
  video.parameterSets.assign(255, Bytes{0x67});
  EXPECT_TRUE(video.encoded());
  video.parameterSets.assign(256, Bytes{0x67});
  EXPECT_FALSE(video.encoded());
  video.parameterSets = {Bytes(65535, 1)};
  EXPECT_TRUE(video.encoded());
  video.parameterSets = {Bytes(65536, 1)};
  EXPECT_FALSE(video.encoded());

  AudioPacket audio = sampleAudio();
  audio.units.assign(256, Bytes{1});
  EXPECT_FALSE(audio.encoded());
  audio.units = {Bytes(65536, 1)};
  EXPECT_FALSE(audio.encoded());
  audio.units = {};
  audio.cookie = Bytes(65536, 1);
  EXPECT_FALSE(audio.encoded());
  audio.cookie = Bytes(65535, 1);
  EXPECT_TRUE(audio.encoded());
}

// Decoders of every frame, by tag, so that each can be fed every other message.
const std::vector<std::pair<uint8_t, std::function<bool(const Bytes&)>>> decoders = {
    {VideoFrame::tag, [](const Bytes& m) { return VideoFrame::decode(m).has_value(); }},
    {AudioPacket::tag, [](const Bytes& m) { return AudioPacket::decode(m).has_value(); }},
    {ClipChunk::tag, [](const Bytes& m) { return ClipChunk::decode(m).has_value(); }},
    {FileChunk::tag, [](const Bytes& m) { return FileChunk::decode(m).has_value(); }},
};

TEST(BinaryFrames, EveryDecoderRefusesEmptyAndForeignMessages) {
  const std::vector<Bytes> valid = {sampleVideoBytes, sampleAudioBytes,
                                    ClipChunk{1, 0, 1, ClipImageFormat::png, {1}}.encoded(),
                                    FileChunk{1, 0, 1, {1}}.encoded()};
  for (const auto& [tag, decodes] : decoders) {
    EXPECT_FALSE(decodes({})) << int(tag);
    for (const auto& message : valid) {
      EXPECT_EQ(decodes(message), message[0] == tag) << int(tag) << " fed tag " << int(message[0]);
      // The same bytes behind tags that do not exist.
      for (uint8_t other : {0, 1, 6, 0x7b}) {
        Bytes relabelled = message;
        relabelled[0] = other;
        EXPECT_FALSE(decodes(relabelled)) << int(tag);
      }
    }
  }
}

TEST(BinaryFrames, TruncatedVideoAndSoundDecodeToNothing) {
  for (size_t size = 0; size < sampleVideoBytes.size(); ++size)
    EXPECT_FALSE(VideoFrame::decode(std::span(sampleVideoBytes).first(size))) << size;
  for (size_t size = 0; size < sampleAudioBytes.size(); ++size)
    EXPECT_FALSE(AudioPacket::decode(std::span(sampleAudioBytes).first(size))) << size;

  // Lengths far beyond the message are refused without being trusted.
  const Bytes hugePayload = {0x02, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0x00};
  EXPECT_FALSE(VideoFrame::decode(hugePayload));
  const Bytes hugeSet = {0x02, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0xff, 0xff, 0xff, 0x01};
  EXPECT_FALSE(VideoFrame::decode(hugeSet));
  const Bytes hugeCookie = {0x03, 0, 0, 0, 0, 0xff, 0xff, 0x00};
  EXPECT_FALSE(AudioPacket::decode(hugeCookie));
}

TEST(BinaryFrames, TrailingBytesAndKeyBit) {
  // A video frame ignores what follows its payload; a sound packet refuses it.
  EXPECT_EQ(VideoFrame::decode(concat({sampleVideoBytes, {0xaa, 0xbb}})), sampleVideo());
  EXPECT_FALSE(AudioPacket::decode(concat({sampleAudioBytes, {0x00}})));

  for (auto [keyByte, isKey] : {std::pair{3, true}, {2, false}, {1, true}, {0, false}, {0xff, true}}) {
    Bytes message = sampleVideoBytes;
    message[9] = static_cast<uint8_t>(keyByte);
    EXPECT_EQ(VideoFrame::decode(message)->isKey, isKey) << keyByte;
  }
}

TEST(BinaryFrames, EmptyListsAreValid) {
  VideoFrame bare;
  bare.seq = 1;
  const Bytes bareBytes = {0x02, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(bare.encoded(), bareBytes);
  EXPECT_EQ(VideoFrame::decode(bareBytes), bare);

  AudioPacket silent;
  silent.seq = 2;
  const Bytes silentBytes = {0x03, 2, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(silent.encoded(), silentBytes);
  EXPECT_EQ(AudioPacket::decode(silentBytes), silent);
  EXPECT_FALSE(AudioPacket::decode(concat({silentBytes, {0x00}})));
}

TEST(BinaryFrames, PicturePieceLimits) {
  const auto piece = [](uint16_t index, uint16_t count, uint8_t format, size_t payload) {
    Bytes message = ClipChunk{5, index, count, ClipImageFormat::png, Bytes(payload, 0x42)}.encoded();
    message[9] = format;
    return message;
  };
  struct Case {
    Bytes message;
    bool accepted;
    const char* what;
  } cases[] = {
      {piece(0, 1, 1, 1), true, "smallest"},
      {piece(319, 320, 2, 10), true, "count 320"},
      {piece(0, 321, 1, 10), false, "count 321"},
      {piece(0, 0, 1, 10), false, "count 0"},
      {piece(3, 3, 1, 10), false, "index equal to count"},
      {piece(0, 1, 1, 32768), true, "full payload"},
      {piece(0, 1, 1, 32769), false, "payload over"},
      {piece(0, 1, 1, 0), false, "no payload (10 bytes)"},
      {piece(0, 1, 0, 10), false, "format 0"},
      {piece(0, 1, 3, 10), false, "format 3"},
      {Bytes{0x04, 1, 0, 0, 0, 0, 0, 1, 0}, false, "9 bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(ClipChunk::decode(c.message).has_value(), c.accepted) << c.what;
  EXPECT_EQ(ClipChunk::decode(piece(319, 320, 2, 10))->format, ClipImageFormat::jpeg);
}

TEST(BinaryFrames, FilePieceLimits) {
  const auto piece = [](uint32_t index, uint32_t count, size_t payload) {
    return FileChunk{5, index, count, Bytes(payload, 0x42)}.encoded();
  };
  struct Case {
    Bytes message;
    bool accepted;
    const char* what;
  } cases[] = {
      {piece(17476, 17477, 10), true, "count 17477"},
      {piece(0, 17478, 10), false, "count 17478"},
      {piece(0, 0, 10), false, "count 0"},
      {piece(2, 2, 10), false, "index equal to count"},
      {piece(0, 1, 61440), true, "full payload"},
      {piece(0, 1, 61441), false, "payload over"},
      {piece(0, 1, 0), true, "empty payload (13 bytes)"},
      {Bytes{0x05, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, false, "12 bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileChunk::decode(c.message).has_value(), c.accepted) << c.what;
  EXPECT_TRUE(FileChunk::decode(piece(0, 1, 0))->payload.empty());
}

TEST(BinaryFrames, FilePieceCount) {
  struct Case {
    int64_t size;
    uint32_t count;
  } cases[] = {
      {-5, 1}, {0, 1}, {1, 1}, {61440, 1}, {61441, 2}, {122880, 2}, {1073741824, 17477}, {INT64_MAX, UINT32_MAX}};
  for (const auto& c : cases) EXPECT_EQ(FileChunk::countFor(c.size), c.count) << c.size;
}

TEST(BinaryFrames, PictureFormatCodes) {
  EXPECT_EQ(clipImageFormat(1), ClipImageFormat::png);
  EXPECT_EQ(clipImageFormat(2), ClipImageFormat::jpeg);
  for (uint8_t code : {0, 3, 255}) EXPECT_FALSE(clipImageFormat(code)) << int(code);
  EXPECT_EQ(uti(ClipImageFormat::png), "public.png");
  EXPECT_EQ(uti(ClipImageFormat::jpeg), "public.jpeg");
  EXPECT_EQ(mimeType(ClipImageFormat::jpeg), "image/jpeg");
}

// Damaged messages: whatever a decoder accepts must encode back to the bytes it
// read (a video frame may have had trailing bytes and a key byte other than 1).
TEST(BinaryFrames, DamagedMessagesDecodeToNothingOrToWhatTheySay) {
  const std::vector<Bytes> seeds = {sampleVideoBytes, sampleAudioBytes,
                                    ClipChunk{9, 1, 3, ClipImageFormat::jpeg, Bytes(40, 7)}.encoded(),
                                    FileChunk{9, 1, 3, Bytes(40, 7)}.encoded()};
  std::mt19937 random(20261214);
  for (int round = 0; round < 20000; ++round) {
    Bytes message = seeds[round % seeds.size()];
    for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
      const size_t at = random() % (message.size() + 1);
      switch (random() % 3) {
        case 0:
          if (at < message.size()) message[at] = static_cast<uint8_t>(random());
          break;
        case 1:
          message.resize(at);
          break;
        default:
          message.insert(message.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(random()));
      }
    }
    if (const auto video = VideoFrame::decode(message)) {
      Bytes expected = *video->encoded();
      ASSERT_LE(expected.size(), message.size());
      Bytes read(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(expected.size()));
      read[9] &= 1;
      EXPECT_EQ(expected, read);
    }
    if (const auto audio = AudioPacket::decode(message)) {
      EXPECT_EQ(audio->encoded(), message);
    }
    if (const auto clip = ClipChunk::decode(message)) {
      EXPECT_EQ(clip->encoded(), message);
    }
    if (const auto file = FileChunk::decode(message)) {
      EXPECT_EQ(file->encoded(), message);
    }
  }
}

TEST(ByteReader, ReadsLittleEndianAndStopsAtTheEnd) {
  const Bytes data = {0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xaa};
  ByteReader reader(data);
  EXPECT_EQ(reader.u16(), 0x1234);
  EXPECT_EQ(reader.u32(), 0x12345678u);
  EXPECT_FALSE(reader.u16());
  EXPECT_FALSE(reader.bytes(2));
  EXPECT_EQ(reader.position(), 6u);  // a refused read does not move
  EXPECT_EQ(reader.bytes(1), Bytes{0xaa});
  EXPECT_TRUE(reader.atEnd());
  EXPECT_FALSE(reader.u8());
  EXPECT_EQ(reader.bytes(0), Bytes{});
  EXPECT_FALSE(reader.bytes(SIZE_MAX));
}

}  // namespace binary_frames_test
}  // namespace tavrin
