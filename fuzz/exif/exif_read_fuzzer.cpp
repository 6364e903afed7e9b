// Reads the Exif data of the input taken as a JPEG file, then every field of the record, then
// rewrites the record, which must read back, cuts out the thumbnail and patches the pixel
// size; reads the library's own blocks (KM blobs, extern-stream blob, trailer, KELM block,
// Vantrim packet) and loads both handles; the sanitizers check every access. Inputs without
// SOI are given one, so that the walk is reached.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "image/exif/exif_tags.h"
#include "portrix/exif.h"
#include "portrix/exif_blocks.h"
#include "portrix/exif_handle.h"
#include "portrix/memory.h"
#include "portrix/metadata_stream.h"
#include "portrix/mexif.h"
#include "portrix/stream.h"

namespace {

// Each block handed out on success is freed before the next call overwrites `bytes` or `size`. The
// stream is borrowed: one handle serves all the readers here, and the caller closes it afterwards.
void ReadOwnBlocks(MSTREAM_HANDLE stream) {
  MUInt8* bytes = nullptr;
  MUInt32 size = 0;
  if (MeGetExternStreamData(stream, &bytes, &size) == 0) MeFreeExifData(bytes);
  MUInt8* segments = nullptr;
  MUInt32 segments_size = 0;
  if (MeGetExifData(stream, &segments, &segments_size) == 0 && segments != nullptr) {
    for (MUInt32 id = 0; id <= 10; ++id) {
      MUInt32 reserved = 0;
      if (MeReadExifApp2(segments, segments_size, id, &bytes, &size, &reserved) == 0)
        MeFreeExifData(bytes);
    }
    MeFreeExifData(segments);
  }
  MEXIF_EXT_INFO* extended = nullptr;
  if (MeGetExtExifInfo(stream, &extended) == 0) {
    if (MeMakeExtExifData(extended, &bytes, &size) == 0) MeFreeExifData(bytes);
    MeFreeExtExifInfo(extended);
  }
  // The pointer may still hold a block freed above, so it is cleared before being lent out again.
  bytes = nullptr;
  if (MeReadKELMFormStream(stream, &bytes, &size) == 0) MeFreeExifData(bytes);
  MEXIF_VANTRIM_INFO values;
  MExif_GetVantrimInfoFromJpegFile(stream, &values);
  MEXIF_HANDLE* handle = nullptr;
  if (MExif_Create(nullptr, &handle) == 0) {
    // The short circuit keeps the order: lock only after a successful init, unlock only after a
    // successful lock. The handle is destroyed whichever step fails.
    if (MExif_InitFromStream(handle, stream) == 0 && MExif_LockExifData(handle, &bytes, &size) == 0)
      MExif_UnLockExifData(handle);
    MExif_Destroy(handle);
  }
  MDEXIF_HANDLE* toolkit = nullptr;
  if (MdExifCreate(nullptr, stream, &toolkit) == 0) {
    MUInt32 needed = 0;
    // A null buffer asks only for the size, so nothing needs freeing here.
    MdExifGetFieldData(toolkit, int32_t(MDEXIF_TAG_APP2_BLOCK1), nullptr, &needed);
    MdExifDestroy(toolkit);
  }
  MDBS_STREAM* buffered = nullptr;
  if (MdBSInit(stream, MDBS_MODE_READ, nullptr, 100, &buffered) == 0) {
    uint8_t chunk[700];
    MdBSSeek(buffered, MSTREAM_SEEK_BEGIN, 0);
    // Reads of 37 and 700 bytes alternate, one below and one above the 100 given to MdBSInit,
    // until either returns 0 or less. `chunk` holds exactly the larger read.
    while (MdBSRead(buffered, chunk, 37) > 0 && MdBSRead(buffered, chunk, 700) > 0) {
    }
    MdBSUninit(buffered);
  }
}

}  // namespace

// The stream readers work on `file`, which begins with SOI; the patching calls and the KELM parser
// further down take the raw input, with nothing put in front.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file = {0xFF, 0xD8};
  const bool has_soi = size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
  // With SOI present the input goes before the two prefix bytes and the resize cuts them off
  // again: FF D8 01 becomes FF D8 01 FF D8, then FF D8 01. Without it the input follows the
  // prefix: 01 02 becomes FF D8 01 02, and an empty input becomes FF D8 alone.
  file.insert(has_soi ? file.begin() : file.end(), data, data + size);
  if (has_soi) file.resize(size);
  MSTREAM_HANDLE stream =
      MStreamOpenFromMemoryBlock(file.data(), static_cast<MUInt32>(file.size()));
  if (stream == nullptr) return 0;
  MEXIF_INFO* info = nullptr;
  if (MeGetExifInfo(stream, &info, MEXIF_KIND_FULL) == 0) {
    std::vector<uint8_t> buffer;
    for (const portrix::exif::TagRow& row : portrix::exif::kTagTable) {
      MUInt32 needed = 0;
      // The first call, with no buffer, yields the size; tags that fail here are skipped, and the
      // second call fills a zeroed buffer of that size.
      if (MeGetExifFieldData(info, row.tag, nullptr, &needed) != 0) continue;
      buffer.assign(needed, 0);
      MeGetExifFieldData(info, row.tag, buffer.data(), &needed);
    }
    MUInt8* segment = nullptr;
    MUInt32 segment_size = 0;
    if (MeMakeExifData(info, 0, &segment, &segment_size) == 0) {
      std::vector<uint8_t> rewritten = {0xFF, 0xD8};
      rewritten.insert(rewritten.end(), segment, segment + segment_size);
      rewritten.insert(rewritten.end(), {0xFF, 0xD9});
      MSTREAM_HANDLE again =
          MStreamOpenFromMemoryBlock(rewritten.data(), static_cast<MUInt32>(rewritten.size()));
      MEXIF_INFO* reread = nullptr;
      // A rewritten record that cannot be read back breaks no memory rule, so the trap turns it
      // into a crash the fuzzer will report.
      if (again != nullptr && MeGetExifInfo(again, &reread, MEXIF_KIND_FULL) != 0) __builtin_trap();
      MeFreeExifInfo(reread);
      MStreamClose(again);
      MeFreeExifData(segment);
    }
    MeFreeExifInfo(info);
  }
  MUInt8* thumbnail = nullptr;
  MUInt32 thumbnail_size = 0;
  if (MeGetThumbnailData(stream, &thumbnail, &thumbnail_size) == 0) {
    // The volatile read keeps the compiler from dropping the access, so the sanitizer sees the
    // block's last byte touched. It relies on success meaning a size of at least 1, as 0 would
    // wrap the index.
    volatile uint8_t last = thumbnail[thumbnail_size - 1];
    (void)last;
    MeFreeThumbnailData(thumbnail);
  }
  ReadOwnBlocks(stream);
  MStreamClose(stream);
  // The input taken as a run of metadata segments has its pixel size patched.
  std::vector<uint8_t> segments(data, data + size);
  MeReplaceImageSize(segments.data(), static_cast<MUInt32>(segments.size()), 640, 480);
  // The extra byte keeps the request above zero for an empty input. The block comes from the
  // library's allocator because the call below takes the addresses of pointer and size and may
  // change both; whatever `run` then holds is freed.
  MUInt8* run = static_cast<MUInt8*>(MMemAlloc(nullptr, static_cast<MUInt32>(size + 1)));
  if (run != nullptr) {
    std::memcpy(run, data, size);
    MUInt32 run_size = static_cast<MUInt32>(size);
    const uint8_t tiny[] = {0xFF, 0xD8, 0xFF, 0xD9};
    MeReplaceThumbnailInExif(&run, &run_size, tiny, sizeof(tiny));
    MeFreeExifData(run);
  }
  MEXIF_KELM_INFO* kelm = nullptr;
  if (MeCreateKELMInfo(&kelm, data, static_cast<MUInt32>(size)) == 0) {
    MUInt8* block = nullptr;
    MUInt32 block_size = 0;
    if (MeMakeKELMData(kelm, &block, &block_size) == 0) MeFreeExifData(block);
  }
  MeDestoryKELMInfo(kelm);
  return 0;
}
