// Write-back of photos whose metadata other writers laid out their own way: what the photo
// held reads back the same after the library rewrote its Exif data.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "exif_fixtures.h"
#include "portrix/exif.h"
#include "portrix/exif_blocks.h"
#include "portrix/exif_handle.h"
#include "portrix/mexif.h"
#include "portrix/stream.h"

namespace portrix::test {
namespace {

// A TIFF structure whose IFD1 points at the tail bytes: IFD0 with a Make, IFD1 with the
// thumbnail's place and the given length.
Bytes WithThumbnailTail(const Bytes& tail, uint32_t length) {
  auto build = [&](uint32_t offset) {
    TiffDirectory ifd0{{Text(271, 2, std::string("Cam", 4))}, 1};
    TiffDirectory ifd1{
        {Numbers(259, 3, {6}), Numbers(513, 4, {offset}), Numbers(514, 4, {length})}};
    return BuildTiff(false, {ifd0, ifd1}, tail);
  };
  const Bytes probe = build(0);
  return Photo({ExifSegment(build(uint32_t(probe.size() - tail.size())))});
}

// The file after a field set through the toolkit's handle and written back.
Bytes SetAndWriteBack(const Bytes& file) {
  MemoryFile f(file);
  MDEXIF_HANDLE* handle = nullptr;
  EXPECT_EQ(MdExifCreate(nullptr, f.stream, &handle), 0);
  EXPECT_EQ(MdExifSetFieldData(handle, 305, "Gallery", 8), 0);
  EXPECT_EQ(MdExifDestroy(handle), 0);
  return f.Contents();
}

uint32_t ThumbnailSize(const Bytes& file, MUInt32* size) {
  Bytes bytes = file;
  MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(bytes.data(), uint32_t(bytes.size()));
  MUInt8* thumbnail = nullptr;
  const uint32_t result = MeGetThumbnailData(s, &thumbnail, size);
  MeFreeThumbnailData(thumbnail);
  MStreamClose(s);
  return result;
}

// Bytes that the thumbnail directory points at are a thumbnail only with a length and a SOI.
TEST(ExifWriteBack, OnlyAJpegWithALengthIsAThumbnail) {
  const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 48, 0, 64, 1, 1, 0x11, 0, 0xFF, 0xD9};
  Bytes tiff_like = jpeg;
  tiff_like[0] = 'I';
  tiff_like[1] = 'I';
  const struct Case {
    const char* name;
    Bytes tail;
    uint32_t length;
    bool thumbnail;
  } cases[] = {
      {"a JPEG with its length", jpeg, uint32_t(jpeg.size()), true},
      {"a length of 0", jpeg, 0, false},
      {"no SOI", tiff_like, uint32_t(tiff_like.size()), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = WithThumbnailTail(c.tail, c.length);
    const MUInt32 expected = c.thumbnail ? MUInt32(jpeg.size()) : 0;
    {
      MemoryFile f(file);
      MDEXIF_HANDLE* handle = nullptr;
      ASSERT_EQ(MdExifCreate(nullptr, f.stream, &handle), 0);
      MUInt32 size = 99;
      EXPECT_EQ(MdExifGetFieldData(handle, int32_t(MDEXIF_TAG_THUMBNAIL), nullptr, &size), 0);
      EXPECT_EQ(size, expected);
      EXPECT_EQ(MdExifDestroy(handle), 0);
    }
    {
      MemoryFile f(file);
      MEXIF_HANDLE* handle = nullptr;
      ASSERT_EQ(MExif_Create(nullptr, &handle), 0u);
      ASSERT_EQ(MExif_InitFromStream(handle, f.stream), 0u);
      MUInt32 size = 99;
      EXPECT_EQ(MExif_GetFieldData(handle, 0xFFFF00F4u, nullptr, &size), 0u);
      EXPECT_EQ(size, expected);
      MExif_Destroy(handle);
    }
    // Written back, the photo claims no thumbnail it does not have.
    MUInt32 size = 0;
    const uint32_t result = ThumbnailSize(SetAndWriteBack(file), &size);
    if (c.thumbnail) {
      EXPECT_EQ(result, 0u);
      EXPECT_EQ(size, jpeg.size());
    } else {
      EXPECT_NE(result, 0u);
    }
  }
}

struct Record {
  explicit Record(const Bytes& file) : bytes(file) {
    MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(bytes.data(), uint32_t(bytes.size()));
    result = MeGetExifInfo(s, &info, MEXIF_KIND_FULL);
    MStreamClose(s);
  }
  ~Record() { MeFreeExifInfo(info); }
  std::string Field(uint32_t tag, uint32_t size) const {
    std::string out(size, '?');
    if (MeGetExifFieldData(info, tag, out.data(), &size) != 0) return "absent";
    return out;
  }
  Bytes bytes;
  MEXIF_INFO* info = nullptr;
  uint32_t result = ~0u;
};

// Dates without their NUL and versions stored as five-byte texts, as some cameras write
// them, read as their values and are written back in the valid form.
TEST(ExifWriteBack, ShortDatesAndTextVersions) {
  TiffDirectory ifd0{{Pointer(34665, 1)}};
  TiffDirectory exif{{Text(36864, 2, std::string("0220\0", 5)),
                      Text(36867, 2, "2005:08:13 09:47:23"), Text(36868, 2, "2005:08:13 09:47:24"),
                      Text(40960, 2, std::string("0100\0", 5))}};
  const Bytes file = Photo({ExifSegment(BuildTiff(true, {ifd0, exif}))});
  for (const Bytes& photo : {file, SetAndWriteBack(file)}) {
    const Record r(photo);
    ASSERT_EQ(r.result, 0u);
    EXPECT_EQ(r.Field(36867, 20), std::string("2005:08:13 09:47:23", 20));
    EXPECT_EQ(r.Field(36868, 20), std::string("2005:08:13 09:47:24", 20));
    EXPECT_EQ(r.Field(36864, 4), "0220");
    EXPECT_EQ(r.Field(40960, 4), "0100");
  }
}

// "FPXR" segments of a camera's FlashPix data are not the library's extern-stream blob: they
// are not read as one and stay in the photo as they were.
TEST(ExifWriteBack, ForeignFlashPixSegmentsStay) {
  const Bytes contents = MarkerSegment(0xE2, Bytes{'F', 'P', 'X', 'R', 0, 0, 1, 0, 2, 0, 0, 0, 9});
  const Bytes stream = MarkerSegment(
      0xE2, Bytes{'F', 'P', 'X', 'R', 0, 0, 2, 0, 1, 0, 0, 0x10, 0, 'd', 'a', 't', 'a'});
  TiffDirectory ifd0{{Text(271, 2, std::string("Cam", 4))}};
  const Bytes exif = ExifSegment(BuildTiff(false, {ifd0}));
  const Bytes file = Photo({exif, contents, stream});
  {
    Bytes bytes = file;
    MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(bytes.data(), uint32_t(bytes.size()));
    MUInt8* blob = nullptr;
    MUInt32 size = 0;
    EXPECT_EQ(MeGetExternStreamData(s, &blob, &size), 3u);
    EXPECT_EQ(blob, nullptr);
    MStreamClose(s);
  }
  const Bytes after = SetAndWriteBack(file);
  const Bytes tail = Join({contents, stream, ImageData()});
  ASSERT_GE(after.size(), tail.size());
  EXPECT_EQ(Bytes(after.end() - long(tail.size()), after.end()), tail);
  const Record r(after);
  EXPECT_EQ(r.Field(305, 8), std::string("Gallery", 8));
}

// An item as the toolkit's handle reads it from a file: the extern-stream blob, a KM block.
Bytes ReadItem(const Bytes& file, uint32_t tag) {
  MemoryFile f(file);
  MDEXIF_HANDLE* handle = nullptr;
  EXPECT_EQ(MdExifCreate(nullptr, f.stream, &handle), 0);
  MUInt32 size = 0;
  MdExifGetFieldData(handle, int32_t(tag), nullptr, &size);
  Bytes item(size);
  if (size > 0) {
    EXPECT_EQ(MdExifGetFieldData(handle, int32_t(tag), item.data(), &size), 0);
  }
  EXPECT_EQ(MdExifDestroy(handle), 0);
  return item;
}

// "FPXR" APP2 content: type, two index or list bytes, a four-byte offset, then the data.
Bytes Fpxr(uint8_t type, uint8_t index, uint8_t offset, const std::string& data) {
  Bytes content{'F', 'P', 'X', 'R', 0, 0, type, index, 0, 0, 0, 0, offset};
  for (const char byte : data) content.push_back(uint8_t(byte));
  return MarkerSegment(0xE2, content);
}

// The library's extern-stream segments beside a camera's FlashPix segments: the blob and a KM
// block read back after every edit, the camera's segments stay byte for byte, and an edit
// replaces the library's earlier segments rather than adding another set.
TEST(ExifWriteBack, ExternStreamBesideForeignFlashPix) {
  const Bytes contents = MarkerSegment(0xE2, Bytes{'F', 'P', 'X', 'R', 0, 0, 1, 0, 2, 0, 0, 0, 9});
  // A camera's stream starts at offset 0, as each of the library's pieces does.
  const Bytes stream = Join({Fpxr(2, 1, 0, "data"), Fpxr(2, 1, 4, "more")});
  const Bytes exif =
      ExifSegment(BuildTiff(false, {TiffDirectory{{Text(271, 2, std::string("Cam\0", 4))}}}));
  const struct Case {
    const char* name;
    std::vector<Bytes> segments;  // the foreign ones last
    Bytes foreign;
    std::string before;  // the blob the photo holds at first
  } cases[] = {
      {"a contents list", {exif, contents}, contents, ""},
      {"a contents list and its stream", {exif, contents, stream}, Join({contents, stream}), ""},
      {"a contents list without Exif data", {contents}, contents, ""},
      // An earlier build put a new set of pieces in front of the old one.
      {"two sets of pieces",
       {exif, Fpxr(2, 0, 0, "new"), Fpxr(2, 1, 0, "er"), Fpxr(2, 0, 0, "old"), contents},
       contents,
       "newer"},
      {"a piece without Exif data in front of the contents list",
       {Fpxr(2, 1, 0, "!"), contents},
       contents,
       ""},
      {"a segment too short to tell whose it is",
       {exif, contents, MarkerSegment(0xE2, Bytes{'F', 'P', 'X', 'R', 0, 0})},
       contents,
       ""},
  };
  const Bytes block = {'k', 'm'};
  Bytes large(70000);
  for (size_t i = 0; i < large.size(); ++i) large[i] = uint8_t(i * 7);
  for (const Case& c : cases) {
    for (const Bytes& blob : {Bytes{'b', 'l', 'o', 'b'}, large}) {
      SCOPED_TRACE(std::string(c.name) + ", a blob of " + std::to_string(blob.size()));
      Bytes file = Photo(c.segments);
      EXPECT_EQ(ReadItem(file, MDEXIF_TAG_EXTERNAL), Bytes(c.before.begin(), c.before.end()));
      size_t edited_size = 0;
      for (int edit = 0; edit < 3; ++edit) {
        MemoryFile f(file);
        MDEXIF_HANDLE* handle = nullptr;
        ASSERT_EQ(MdExifCreate(nullptr, f.stream, &handle), 0);
        for (const auto& [tag, bytes] :
             {std::pair{MDEXIF_TAG_EXTERNAL, &blob}, std::pair{MDEXIF_TAG_APP2_BLOCK2, &block}})
          EXPECT_EQ(MdExifSetFieldData(handle, int32_t(tag), bytes->data(), int32_t(bytes->size())),
                    0);
        ASSERT_EQ(MdExifDestroy(handle), 0);
        file = f.Contents();
        if (edit == 0) edited_size = file.size();
        EXPECT_EQ(file.size(), edited_size) << "edit " << edit;
        const Bytes tail = Join({c.foreign, ImageData()});
        ASSERT_GE(file.size(), tail.size());
        EXPECT_EQ(Bytes(file.end() - long(tail.size()), file.end()), tail);
        const Bytes read = ReadItem(file, MDEXIF_TAG_EXTERNAL);
        EXPECT_TRUE(read == blob) << "edit " << edit << ": " << read.size() << " bytes read";
        EXPECT_EQ(ReadItem(file, MDEXIF_TAG_APP2_BLOCK2), block) << "edit " << edit;
      }
    }
  }
}

}  // namespace
}  // namespace portrix::test

namespace portrix::test {
namespace {

// NULL data removes a text but leaves a field of fixed size, the GPS position among them.
TEST(ExifWriteBack, NullDataRemovesTextsOnly) {
  MemoryFile f(Photo({}));
  MDEXIF_HANDLE* handle = nullptr;
  ASSERT_EQ(MdExifCreate(nullptr, f.stream, &handle), 0);
  const uint32_t latitude[6] = {52, 1, 30, 1, 0, 1};
  ASSERT_EQ(MdExifSetFieldData(handle, 2, latitude, sizeof(latitude)), 0);
  ASSERT_EQ(MdExifSetFieldData(handle, 271, "Cam", 4), 0);
  EXPECT_EQ(MdExifSetFieldData(handle, 2, nullptr, 0), 2);
  EXPECT_EQ(MdExifSetFieldData(handle, 271, nullptr, 0), 0);
  uint32_t read[6] = {};
  MUInt32 size = sizeof(read);
  EXPECT_EQ(MdExifGetFieldData(handle, 2, read, &size), 0);
  EXPECT_EQ(read[2], 30u);
  size = 8;
  char make[8];
  EXPECT_EQ(MdExifGetFieldData(handle, 271, make, &size), int(MEXIF_ABSENT));
  EXPECT_EQ(MdExifDestroy(handle), 0);
}

}  // namespace
}  // namespace portrix::test
