// Edits the input taken as a JPEG file through the metadata handles, then reads it again: a
// refused edit leaves the file as it was, an accepted one reads back what was written and
// keeps every byte after the leading metadata segments.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "portrix/exif.h"
#include "portrix/exif_blocks.h"
#include "portrix/exif_handle.h"
#include "portrix/mexif.h"
#include "portrix/stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Two independent passes edit the same starting bytes, each on its own memory stream: one sets
// fields through a metadata handle, the other adds a packet and then a trailer. Around an edit the
// stream's full contents are captured, and the returned code decides which rule applies to the two
// captures. Accepted values are then read back through the library. A broken rule ends in a trap,
// which the fuzzer reports as a crash.
[[noreturn]] void Fail(int line) {
  std::fprintf(stderr, "failed check at line %d\n", line);
  __builtin_trap();
}

// Writes the bytes into an empty stream, not over the caller's vector, so an edit can grow the
// file while the original stays intact for comparison.
MSTREAM_HANDLE Open(const Bytes& bytes) {
  MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(nullptr, 0);
  if (stream == nullptr) return nullptr;
  MStreamWrite(stream, bytes.data(), static_cast<MUInt32>(bytes.size()));
  MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0);
  return stream;
}

// Reads from the start wherever the position was, and leaves it at the end.
Bytes Contents(MSTREAM_HANDLE stream) {
  Bytes out(static_cast<size_t>(MStreamGetSize(stream)));
  MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0);
  MStreamRead(stream, out.data(), static_cast<MUInt32>(out.size()));
  return out;
}

// Where the first scan or the end of the image starts, walked as the library walks: an edit
// may move segments before it, never a byte from there on.
size_t ScanStart(const Bytes& file) {
  size_t at = 2;
  for (;;) {
    while (at < file.size() && file[at] != 0xFF) ++at;
    while (at < file.size() && file[at] == 0xFF) ++at;
    if (at >= file.size()) return file.size();
    const uint8_t marker = file[at];
    // Here at is on the marker code, so the 0xFF before it is one byte back.
    if (marker == 0xDA || marker == 0xD9) return at - 1;
    // These markers stand alone with no length field; reading one would skip into unrelated bytes.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      ++at;
      continue;
    }
    if (at + 2 >= file.size()) return file.size();
    const size_t length = file[at + 1] << 8 | file[at + 2];
    if (length < 2) return file.size();
    // The length counts its own two bytes but not the marker. With the code at 3 and a length of
    // 16, the search goes on at 20.
    at += 1 + length;
  }
}

// An accepted edit keeps the bytes after the old metadata run; a refused one keeps them all.
void CheckKept(const Bytes& before, const Bytes& after, MUInt32 result) {
  if (result != 0) {
    if (after != before) Fail(__LINE__);
    return;
  }
  // The metadata may have changed size, so the tails are lined up from the end. For 100 bytes with
  // the scan at 60, the last 40 must match. With no scan found, keep is 0 and the check passes.
  const size_t keep = before.size() - std::min(ScanStart(before), before.size());
  if (after.size() < keep || std::memcmp(after.data() + after.size() - keep,
                                         before.data() + before.size() - keep, keep) != 0)
    Fail(__LINE__);
}

void EditThroughHandle(const Bytes& file, const uint8_t* data, size_t size) {
  MSTREAM_HANDLE stream = Open(file);
  if (stream == nullptr) return;
  MDEXIF_HANDLE* handle = nullptr;
  if (MdExifCreate(nullptr, stream, &handle) != 0 || handle == nullptr) {
    MStreamClose(stream);
    return;
  }
  // The first three bytes set the sizes. Text reaches 3315 characters, while the block reaches
  // 76500 bytes and the blob 131836, both more than one JPEG segment can hold. An input starting
  // with FF D8 always gives 3315 and 64800, leaving only the blob to vary.
  const size_t text_size = size > 0 ? data[0] * 13u : 0;
  std::vector<char> text(text_size + 1, 'q');
  text[text_size] = 0;
  const Bytes block(size > 1 ? data[1] * 300u : 7, 0x5C);
  const Bytes blob(size > 2 ? data[2] * 517u + 1 : 5, 0x3A);
  const Bytes thumbnail = {0xFF, 0xD8, 0xFF, 0xC0, 0,    11, 8,    0,   9,
                           0,    12,   1,    1,    0x11, 0,  0xFF, 0xD9};
  // Each setter may refuse its value, so the outcome is kept and only accepted fields are checked
  // later.
  const bool text_set =
      MdExifSetFieldData(handle, 270, text.data(), static_cast<MInt32>(text.size())) == 0;
  const bool block_set = MdExifSetFieldData(handle, int32_t(MDEXIF_TAG_APP2_BLOCK2), block.data(),
                                            static_cast<MInt32>(block.size())) == 0;
  const bool blob_set = MdExifSetFieldData(handle, int32_t(MDEXIF_TAG_EXTERNAL), blob.data(),
                                           static_cast<MInt32>(blob.size())) == 0;
  const bool thumbnail_set =
      MdExifSetFieldData(handle, int32_t(MDEXIF_TAG_THUMBNAIL), thumbnail.data(),
                         static_cast<MInt32>(thumbnail.size())) == 0;
  MdExifSetFieldData(handle, 271, nullptr, 0);
  // The result of the whole edit comes from this call, so the stream is captured after it, not
  // after the setters.
  const MUInt32 result = MdExifDestroy(handle);
  const Bytes edited = Contents(stream);
  CheckKept(file, edited, result);
  if (result == 0) {
    if (MdExifCreate(nullptr, stream, &handle) != 0 || handle == nullptr) Fail(__LINE__);
    // Room for all four values together, so any one of them fits. The size goes in as the capacity
    // and comes back as the length, which is why it is reset before each read.
    std::vector<uint8_t> read(block.size() + blob.size() + text.size() + thumbnail.size());
    MUInt32 got = static_cast<MUInt32>(read.size());
    if (text_set && (MdExifGetFieldData(handle, 270, read.data(), &got) != 0 ||
                     std::strcmp(reinterpret_cast<char*>(read.data()), text.data()) != 0))
      Fail(__LINE__);
    got = static_cast<MUInt32>(read.size());
    if (block_set &&
        (MdExifGetFieldData(handle, int32_t(MDEXIF_TAG_APP2_BLOCK2), read.data(), &got) != 0 ||
         got != block.size() || std::memcmp(read.data(), block.data(), got) != 0))
      Fail(__LINE__);
    got = static_cast<MUInt32>(read.size());
    if (blob_set &&
        (MdExifGetFieldData(handle, int32_t(MDEXIF_TAG_EXTERNAL), read.data(), &got) != 0 ||
         got != blob.size() || std::memcmp(read.data(), blob.data(), got) != 0))
      Fail(__LINE__);
    got = static_cast<MUInt32>(read.size());
    // Only the length of the thumbnail is compared, not its bytes.
    if (thumbnail_set &&
        (MdExifGetFieldData(handle, int32_t(MDEXIF_TAG_THUMBNAIL), read.data(), &got) != 0 ||
         got != thumbnail.size()))
      Fail(__LINE__);
    MdExifDestroy(handle);
  }
  MStreamClose(stream);
}

void EditPacketAndTrailer(const Bytes& file, const uint8_t* data, size_t size) {
  MSTREAM_HANDLE stream = Open(file);
  if (stream == nullptr) return;
  MEXIF_VANTRIM_INFO values;
  // Inputs over 4 bytes repeat a byte across the word and multiply it, wrapping unsigned: 0x02 at
  // i = 1 gives 0x04040404. Shorter ones use 0 to 16.
  for (int i = 0; i < 17; ++i)
    values.values[i] = size > 4 ? int32_t(uint32_t(data[i % size]) * 0x01010101u * (i + 1)) : i;
  Bytes before = Contents(stream);
  MUInt32 result = MExif_AddVantrimInfoToJpegFile(stream, &values);
  Bytes after = Contents(stream);
  CheckKept(before, after, result);
  if (result == 0) {
    MEXIF_VANTRIM_INFO read;
    if (MExif_GetVantrimInfoFromJpegFile(stream, &read) != 0 ||
        std::memcmp(&read, &values, sizeof(read)) != 0)
      Fail(__LINE__);
  }
  const uint8_t trailer[] = {1, 2, 3, 4, 1, 0, 0, 1, 'K', 'M', 0, 0, 0, 14, 0xFF, 0xEA};
  // Captured again because the first edit may have changed the stream.
  before = Contents(stream);
  result = MeAddExtExifToJpegFile(stream, trailer, sizeof(trailer));
  after = Contents(stream);
  if (result != 0 && after != before) Fail(__LINE__);
  if (result == 0) {
    MEXIF_EXT_INFO* info = nullptr;
    if (MeGetExtExifInfo(stream, &info) != 0) Fail(__LINE__);
    MUInt8 bytes[4];
    MUInt32 got = 4;
    // The first four trailer bytes must come back as the data field.
    if (MeGetExtExifFieldData(info, MEXIF_EXT_DATA, bytes, &got) != 0 || got != 4 ||
        std::memcmp(bytes, trailer, 4) != 0)
      Fail(__LINE__);
    MeFreeExtExifInfo(info);
  }
  MStreamClose(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes file = {0xFF, 0xD8};
  const bool has_soi = size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
  // Both branches yield a file that starts with FF D8. Input that already has it goes in front and
  // the spare pair is cut off by the resize, so 5 bytes become 7 and then 5 again. Other input
  // follows the pair.
  file.insert(has_soi ? file.begin() : file.end(), data, data + size);
  if (has_soi) file.resize(size);
  EditThroughHandle(file, data, size);
  EditPacketAndTrailer(file, data, size);
  return 0;
}
