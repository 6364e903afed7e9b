// Reads the Exif data of the input taken as a JPEG file, then every field of the record, then
// rewrites the record, which must read back, cuts out the thumbnail and patches the pixel
// size; the sanitizers check every access. Inputs without SOI
// are given one, so that the walk is reached.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "image/exif/exif_tags.h"
#include "portrix/exif.h"
#include "portrix/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file = {0xFF, 0xD8};
  const bool has_soi = size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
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
    volatile uint8_t last = thumbnail[thumbnail_size - 1];
    (void)last;
    MeFreeThumbnailData(thumbnail);
  }
  MStreamClose(stream);
  // The input taken as a run of metadata segments has its pixel size patched.
  std::vector<uint8_t> segments(data, data + size);
  MeReplaceImageSize(segments.data(), static_cast<MUInt32>(segments.size()), 640, 480);
  return 0;
}
