// The Flash file reader: headers, tag lists, video streams, damaged files
// and a compressed file that would inflate far beyond what it is.
#include "client/protocol/swf_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <string>

#include "support/swf_files.h"

namespace sorvane::protocol {
namespace {

using testing::Body;
using testing::Cws;
using testing::Fws;
using testing::Le16;
using testing::Le32;
using testing::Tag;

const std::string kVideoStream1 = Tag(60, Le16(1) + Le16(1) + std::string(6, '\0'));
const std::string kVideoStream0 = Tag(60, Le16(1) + Le16(0) + std::string(6, '\0'));
const std::string kShape = Tag(2, std::string(10, 'x'));

TEST(SwfReader, ReadsTheHeaderFrameAndTags) {
  TSWF swf;
  ASSERT_TRUE(swf.ReadSWF(Fws(kShape + Tag(1, "") + Tag(0, ""))));
  EXPECT_EQ(swf.fileVersion, 10);
  EXPECT_FALSE(swf.compressed);
  EXPECT_EQ(swf.MovieSize.Right, 11000);
  EXPECT_EQ(swf.MovieSize.Bottom, 8000);
  EXPECT_EQ(swf.frameRate, 24 << 8);
  EXPECT_EQ(swf.frameCount, 1);
  ASSERT_EQ(swf.Tags.size(), 3u);
  EXPECT_EQ(swf.Tags[0].id, 2);
  EXPECT_EQ(swf.Tags[0].taglen, 10u);
  EXPECT_EQ(swf.Tags[2].tagbuf, nullptr);

  TSWF packed;
  const std::string body = Body(kShape + Tag(0, ""));
  ASSERT_TRUE(packed.ReadSWF(Cws(body, static_cast<uint32_t>(body.size() + 8))));
  EXPECT_TRUE(packed.compressed);
  EXPECT_EQ(packed.Tags.size(), 2u);
}

TEST(SwfReader, RefusesFilesWithoutABody) {
  TSWF swf;
  EXPECT_FALSE(swf.ReadSWF("FWS\x0a\x08\0\0\0"));
  EXPECT_FALSE(swf.ReadSWF("GIF89a\0\0\0\0\0\0"));
  EXPECT_FALSE(swf.ReadSWF("FWS\x0a\0\0\0"));
  // Ten bytes inflated are too few.
  EXPECT_FALSE(swf.ReadSWF(Cws(std::string(10, 'a'), 18)));
  bool decided = true;
  EXPECT_FALSE(SWFHasVideoStream("FWS\x0a\x08\0\0\0", decided));
  EXPECT_FALSE(decided);
}

TEST(SwfReader, TagLengthsAreCheckedAgainstTheEnd) {
  TSWF swf;
  // The long form takes the 4-byte length.
  ASSERT_TRUE(swf.ReadSWF(Fws(Tag(2, "abc", true) + Tag(0, ""))));
  ASSERT_EQ(swf.Tags.size(), 2u);
  EXPECT_EQ(swf.Tags[0].taglen, 3u);
  // A length with its top bit set is huge, not negative: the list ends.
  ASSERT_TRUE(swf.ReadSWF(Fws(kShape + Le16(2 << 6 | 63) + Le32(0xfffffff0u) + "abcd")));
  EXPECT_EQ(swf.Tags.size(), 1u);
  // A body running past the end ends the list too.
  ASSERT_TRUE(swf.ReadSWF(Fws(kShape + Le16(2 << 6 | 20) + "short")));
  EXPECT_EQ(swf.Tags.size(), 1u);
  // A sprite shorter than its id and frame count is damage.
  ASSERT_TRUE(swf.ReadSWF(Fws(kShape + Tag(39, "ab") + kShape)));
  EXPECT_EQ(swf.Tags.size(), 1u);
}

TEST(SwfReader, TellsVideoStreamsAndWhenItHasSeenEnough) {
  struct TCase {
    const char* name;
    std::string tags;
    bool video, decided;
  };
  const std::string sprite_with_frame = Tag(39, Le16(5) + Le16(1)) + Tag(1, "") + Tag(0, "");
  const TCase cases[] = {
      {"a stream with one frame", kShape + kVideoStream1, true, true},
      {"a stream with no frame", kShape + kVideoStream0, false, false},
      {"a stream tag too short", kShape + Tag(60, Le16(1)), false, false},
      {"six shapes", kShape + kShape + kShape + kShape + kShape + kShape, false, true},
      {"a frame in a sprite", sprite_with_frame, false, false},
      {"a top-level frame", sprite_with_frame + Tag(1, ""), false, true},
      {"a stream in a sprite", Tag(39, Le16(5) + Le16(1)) + kVideoStream1, true, true},
  };
  for (const TCase& c : cases) {
    bool decided = !c.decided;
    EXPECT_EQ(SWFHasVideoStream(Fws(c.tags), decided), c.video) << c.name;
    EXPECT_EQ(decided, c.decided) << c.name;
  }
}

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(SwfReader, AFileAnnouncingAGigabyteStaysUnderTheBound) {
  // 256 MiB of zeros after a valid start, compressed in pieces so that the
  // test itself never holds them, announced as 1 GB.
  const std::string start = Body(kShape + kShape);
  std::string packed;
  z_stream stream{};
  ASSERT_EQ(deflateInit(&stream, 9), Z_OK);
  const std::string zeros(1 << 20, '\0');
  std::string chunk(1 << 16, '\0');
  const auto feed = [&](const std::string& piece, int flush) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    stream.avail_in = static_cast<uInt>(piece.size());
    do {
      stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
      stream.avail_out = static_cast<uInt>(chunk.size());
      deflate(&stream, flush);
      packed.append(chunk.data(), chunk.size() - stream.avail_out);
    } while (stream.avail_out == 0);
  };
  feed(start, Z_NO_FLUSH);
  for (int i = 0; i < 255; ++i) feed(zeros, Z_NO_FLUSH);
  feed(zeros, Z_FINISH);
  deflateEnd(&stream);
  const std::string file = "CWS" + std::string(1, '\x0a') + Le32(1000000000u) + packed;
  ASSERT_LT(file.size(), 2u * 1024 * 1024);

  const long before = PeakKilobytes();
  TSWF swf;
  ASSERT_TRUE(swf.ReadSWF(file));
  EXPECT_EQ(swf.Body().size(), kMaxSwfBody);
  EXPECT_GE(swf.Tags.size(), 2u);
  bool decided = false;
  EXPECT_FALSE(SWFHasVideoStream(file, decided));
  EXPECT_TRUE(decided);
  // Two bodies of the bound at most (the reader's and the check's), with
  // room for the allocator.
  EXPECT_LT(PeakKilobytes() - before, static_cast<long>(3 * kMaxSwfBody / 1024));
}

}  // namespace
}  // namespace sorvane::protocol
