#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/regular_file_stream.h"
#include "platform/stream_object.h"
#include "portrix/stream.h"
#include "support/allocation_failure.h"
#include "support/full_disk.h"

namespace {

class FileStream : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/portrix-streams-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (const std::string& path : made_) std::remove(path.c_str());
    rmdir(dir_.c_str());
  }
  std::string Path(const std::string& name) {
    made_.push_back(dir_ + "/" + name);
    return made_.back();
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::string dir_;
  std::vector<std::string> made_;
};

TEST_F(FileStream, ModesAndSeekOrigins) {
  const std::string path = Path("a.bin");
  Write(path, "0123456789");
  // Mode 0 and modes above 6 read.
  for (MUInt16 mode : {0, 1, 7}) {
    MSTREAM_HANDLE s = MStreamOpenFromFileS(path.c_str(), mode);
    ASSERT_NE(s, nullptr);
    char c = 0;
    EXPECT_EQ(MStreamWrite(s, "x", 1), 0);
    EXPECT_EQ(MStreamRead(s, &c, 1), 1);
    EXPECT_EQ(c, '0');
    EXPECT_EQ(MStreamSeek(s, MSTREAM_SEEK_END, 0), 0);
    EXPECT_EQ(MStreamTell(s), 10);
    EXPECT_EQ(MStreamSeek(s, MSTREAM_SEEK_CURRENT, -3), 0);
    EXPECT_EQ(MStreamTell(s), 7);
    EXPECT_EQ(MStreamGetSize(s), 10);
    EXPECT_EQ(MStreamTell(s), 7);
    EXPECT_EQ(MStreamClose(s), 1);
  }
  MSTREAM_HANDLE s = MStreamOpenFromFileS(path.c_str(), MSTREAM_MODE_APPEND);
  EXPECT_EQ(MStreamWrite(s, "ab", 2), 2);
  EXPECT_EQ(MStreamFlush(s), 1);
  MStreamClose(s);
  EXPECT_EQ(Read(path), "0123456789ab");
  EXPECT_EQ(MStreamFileGetSizeS(path.c_str()), 12);
  EXPECT_EQ(MStreamOpenFromFileS(Path("missing").c_str(), 1), nullptr);
}

TEST_F(FileStream, WholeFileOperations) {
  const std::string a = Path("a");
  const std::string b = Path("b");
  const std::string c = Path("c");
  EXPECT_EQ(MStreamFileExistsS(a.c_str()), 0);
  MSTREAM_HANDLE s = MStreamFileCreateS(a.c_str());
  ASSERT_NE(s, nullptr);
  MStreamWrite(s, "hello", 5);
  MStreamClose(s);
  EXPECT_EQ(MStreamFileExistsS(a.c_str()), 1);
  EXPECT_EQ(MStreamFileCopyS(b.c_str(), a.c_str()), 1);
  EXPECT_EQ(Read(b), "hello");
  EXPECT_EQ(MStreamFileMoveS(c.c_str(), b.c_str()), 1);
  EXPECT_EQ(MStreamFileExistsS(b.c_str()), 0);
  EXPECT_EQ(MStreamFileRenameS(c.c_str(), b.c_str()), 1);
  EXPECT_EQ(MStreamFileGetSize64S(b.c_str()), 5);
  EXPECT_EQ(MStreamFileDeleteS(b.c_str()), 1);
  EXPECT_EQ(MStreamFileDeleteS(b.c_str()), 0);
  EXPECT_EQ(MStreamFileGetSizeS(b.c_str()), -1);
  EXPECT_EQ(MStreamFileGetSize64S(nullptr), -1);
}

TEST_F(FileStream, CopyLeavesTheDestinationAloneWhenItCannotCopy) {
  const std::string source = Path("source");
  const std::string destination = Path("destination");
  Write(destination, "keep");
  // A missing source does not truncate the destination.
  EXPECT_EQ(MStreamFileCopyS(destination.c_str(), Path("missing").c_str()), 0);
  EXPECT_EQ(Read(destination), "keep");
  // Nor does copying a file onto itself, also under another name.
  EXPECT_EQ(MStreamFileCopyS(destination.c_str(), destination.c_str()), 0);
  EXPECT_EQ(MStreamFileCopyS(destination.c_str(), (dir_ + "/./destination").c_str()), 0);
  EXPECT_EQ(Read(destination), "keep");
  // A source that cannot be read (a directory) is no success.
  EXPECT_EQ(MStreamFileCopyS(destination.c_str(), dir_.c_str()), 0);

  std::string large(5000, 'x');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 26);
  Write(source, large);
  EXPECT_EQ(MStreamFileCopyS(destination.c_str(), source.c_str()), 1);
  EXPECT_EQ(Read(destination), large);
}

TEST_F(FileStream, SixteenBitPathsMustNameOneByteEach) {
  const std::string path = Path("w\xE9");
  Write(path, "abc");
  // Bytes with the top bit set are accepted in both widened forms.
  std::vector<MWChar> wide;
  for (unsigned char c : path) wide.push_back(c);
  wide.push_back(0);
  EXPECT_EQ(MStreamFileExistsW(wide.data()), 1);
  wide[wide.size() - 2] = 0xFFE9;
  MSTREAM_HANDLE s = MStreamOpenFromFileW(wide.data(), 1);
  ASSERT_NE(s, nullptr);
  MStreamClose(s);
  EXPECT_EQ(MStreamFileGetSize64W(wide.data()), 3);

  // A unit beyond one byte would otherwise keep only its low byte: 0x0177 is not "w".
  std::vector<MWChar> other(wide);
  other[other.size() - 3] = 0x0177;
  EXPECT_EQ(MStreamFileExistsW(other.data()), 0);
  EXPECT_EQ(MStreamFileCreateW(other.data()), nullptr);
  EXPECT_EQ(MStreamOpenFromFile64W(other.data(), 2), nullptr);
  EXPECT_EQ(MStreamFileGetSize64W(other.data()), -1);
  EXPECT_EQ(Read(path), "abc");

  // A path that does not fit is refused rather than cut.
  std::vector<MWChar> longer(300, 'a');
  longer.back() = 0;
  EXPECT_EQ(MStreamOpenFromFileW(longer.data(), 1), nullptr);
  EXPECT_EQ(MStreamOpenFromFileW(nullptr, 1), nullptr);
}

TEST_F(FileStream, SixtyFourBitStreams) {
  const std::string path = Path("big");
  Write(path, "0123456789");
  MSTREAM_HANDLE s = MStreamOpenFromFile64S(path.c_str(), MSTREAM_MODE_READ_UPDATE);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(MStreamGetSize64(s), 10);
  EXPECT_EQ(MStreamSeek64(s, MSTREAM_SEEK_END, -2), 0);
  EXPECT_EQ(MStreamTell64(s), 8);
  char two[2];
  EXPECT_EQ(MStreamRead64(s, two, 2), 2);
  EXPECT_EQ(two[0], '8');
  EXPECT_EQ(MStreamSeek64(s, MSTREAM_SEEK_BEGIN, 6), 0);
  // A write inside the file does not raise the size; one past its end raises it to the end.
  EXPECT_EQ(MStreamWrite64(s, "ab", 2), 2);
  EXPECT_EQ(MStreamGetSize64(s), 10);
  EXPECT_EQ(MStreamWrite64(s, "cdef", 4), 4);
  EXPECT_EQ(MStreamGetSize64(s), 12);
  EXPECT_EQ(MStreamSeek64(s, MSTREAM_SEEK_CURRENT, -100), -1);
  EXPECT_EQ(MStreamClose64(s), 1);
  EXPECT_EQ(Read(path), "012345abcdef");

  // Appending writes at the end, wherever the position was.
  s = MStreamOpenFromFile64S(path.c_str(), MSTREAM_MODE_APPEND_UPDATE);
  EXPECT_EQ(MStreamTell64(s), 12);
  MStreamSeek64(s, MSTREAM_SEEK_BEGIN, 0);
  EXPECT_EQ(MStreamWrite64(s, "!", 1), 1);
  EXPECT_EQ(MStreamGetSize64(s), 13);
  MStreamClose64(s);

  // A write that fails leaves the size alone.
  s = MStreamOpenFromFile64S(path.c_str(), MSTREAM_MODE_READ);
  EXPECT_EQ(MStreamWrite64(s, "zz", 2), -1);
  EXPECT_EQ(MStreamGetSize64(s), 13);
  MStreamClose64(s);

  EXPECT_EQ(MStreamOpenFromFile64S(Path("none").c_str(), MSTREAM_MODE_READ), nullptr);
  EXPECT_EQ(MStreamOpenFromFile64S(nullptr, MSTREAM_MODE_READ), nullptr);
  EXPECT_EQ(MStreamClose64(nullptr), 0);
  EXPECT_EQ(MStreamSeek64(nullptr, 0, 0), -1);
  EXPECT_EQ(MStreamTell64(nullptr), -1);
  EXPECT_EQ(MStreamGetSize64(nullptr), -1);
  EXPECT_EQ(MStreamRead64(nullptr, two, 1), -1);
  EXPECT_EQ(MStreamWrite64(nullptr, two, 1), -1);

  // A memory stream closes through the 64-bit call too.
  EXPECT_EQ(MStreamClose64(MStreamOpenFromMemoryBlock(nullptr, 0)), 1);
}

// stdio keeps what it could not write in no buffer: a write that failed while fwrite emptied
// its buffer is known only to the error flag, which flush and close must report.
TEST_F(FileStream, FlushAndCloseReportAWriteThatFailedEarlier) {
  MSTREAM_HANDLE s = MStreamOpenFromFileS("/dev/full", MSTREAM_MODE_WRITE);
  ASSERT_NE(s, nullptr);
  const std::string block(20000, 'x');
  MStreamWrite(s, block.data(), static_cast<MUInt32>(block.size()));
  EXPECT_EQ(MStreamFlush(s), 0);
  EXPECT_EQ(MStreamFlush(s), 0) << "and stays failed";
  EXPECT_EQ(MStreamClose(s), 0);

  s = MStreamOpenFromFileS(Path("fine").c_str(), MSTREAM_MODE_WRITE);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(MStreamWrite(s, block.data(), static_cast<MUInt32>(block.size())), 20000);
  EXPECT_EQ(MStreamFlush(s), 1);
  EXPECT_EQ(MStreamClose(s), 1);
  EXPECT_EQ(Read(Path("fine")), block);
}

// Opening for writing truncates: a failed allocation must come before it.
TEST_F(FileStream, AFailedOpenLeavesAnExistingFileAlone) {
  const std::string path = Path("kept");
  Write(path, "keep");
  for (MUInt16 mode : {MSTREAM_MODE_WRITE, MSTREAM_MODE_WRITE_UPDATE}) {
    {
      portrix::test::FailingAllocation failing(1);
      EXPECT_EQ(MStreamOpenFromFileS(path.c_str(), mode), nullptr);
    }
    EXPECT_EQ(Read(path), "keep") << "mode " << mode;
    {
      portrix::test::FailingAllocation failing(1);
      EXPECT_EQ(MStreamOpenFromFile64S(path.c_str(), mode), nullptr);
    }
    EXPECT_EQ(Read(path), "keep") << "mode " << mode;
  }
}

// A regular file, also behind a link, opens as any file stream, with a descriptor that blocks
// as stdio's do; a pipe, a device or a folder is refused without waiting.
TEST_F(FileStream, RegularFileOpenRefusesAllElse) {
  const std::string file = Path("photo"), link = Path("link"), pipe = Path("pipe");
  Write(file, "0123456789");
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& path : {file, link}) {
    MSTREAM_HANDLE s = portrix::OpenRegularFileStream(path.c_str());
    ASSERT_NE(s, nullptr) << path;
    FILE* stdio = static_cast<FILE*>(portrix::AsStream(s)->data);
    EXPECT_EQ(fcntl(fileno(stdio), F_GETFL) & O_NONBLOCK, 0) << path;
    char bytes[4] = {};
    EXPECT_EQ(MStreamRead(s, bytes, sizeof(bytes)), 4);
    EXPECT_EQ(std::string(bytes, sizeof(bytes)), "0123");
    EXPECT_EQ(MStreamGetSize(s), 10);
    EXPECT_EQ(MStreamClose(s), 1);
  }
  for (const std::string& path : {pipe, dir_, std::string("/dev/zero"), Path("absent")}) {
    EXPECT_EQ(portrix::OpenRegularFileStream(path.c_str()), nullptr) << path;
  }
  EXPECT_EQ(portrix::OpenRegularFileStream(nullptr), nullptr);
}

TEST_F(FileStream, ACopyCutShortLeavesTheOldDestination) {
  const std::string source = Path("source");
  const std::string destination = Path("destination");
  const std::string large(5000, 'y');
  Write(source, large);
  Write(destination, "keep");
  for (uint64_t limit : {0, 1024, 4999}) {
    portrix::test::FileSizeLimit cut(limit);
    EXPECT_EQ(MStreamFileCopyS(destination.c_str(), source.c_str()), 0) << limit;
  }
  EXPECT_EQ(Read(destination), "keep");
  EXPECT_EQ(portrix::test::FolderNames(dir_), (std::vector<std::string>{"destination", "source"}));
  EXPECT_EQ(MStreamFileCopyS(destination.c_str(), source.c_str()), 1);
  EXPECT_EQ(Read(destination), large);
}

}  // namespace
