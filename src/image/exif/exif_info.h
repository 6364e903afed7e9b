// The Exif record behind MEXIF_INFO: one slot per row of the tag table.
#pragma once

#include <cstdint>

#include "image/exif/exif_tags.h"
#include "portrix/exif.h"

struct MEXIF_INFO {
  uint32_t kind;  // 1: a full record
  uint8_t fixed[portrix::exif::kTagCount][portrix::exif::kLargestFixedField];
  uint8_t* owned[portrix::exif::kTagCount];       // texts NUL-terminated, blocks as given
  uint32_t owned_size[portrix::exif::kTagCount];  // bytes of an owned block, without a NUL
  uint16_t count[portrix::exif::kTagCount];       // presence: 0 is absent
  uint32_t delete_flag[portrix::exif::kTagCount];
  uint32_t thumbnail_width;
  uint32_t thumbnail_height;
  uint16_t thumbnail_orientation;
  // The rest of the thumbnail directory as read, and which of its tags the photo had.
  uint16_t thumbnail_compression;
  uint16_t thumbnail_unit;
  uint32_t thumbnail_resolution[4];  // x numerator, denominator, y numerator, denominator
  uint32_t thumbnail_tags;           // ThumbnailTag bits
  // Where the maker note lay in the TIFF structure it was read from; 0 when unknown. Notes
  // that count their offsets from the TIFF header stay valid only there.
  uint32_t maker_note_offset;
};

namespace portrix::exif {

// The small kind-0 form.
struct SmallInfo {
  uint32_t words[7];
};

// The thumbnail directory's tags that the record keeps.
enum ThumbnailTag : uint32_t {
  kThumbnailWidthTag = 1,
  kThumbnailHeightTag = 2,
  kThumbnailCompressionTag = 4,
  kThumbnailOrientationTag = 8,
  kThumbnailXResolutionTag = 16,
  kThumbnailYResolutionTag = 32,
  kThumbnailUnitTag = 64,
  kThumbnailDirectoryRead = 128,  // the record's thumbnail directory came from a photo
};

// A zeroed full record; with defaults, those of a new photo (a record read from a photo
// holds only what the photo had). NULL when out of memory.
MEXIF_INFO* NewFullRecord(bool with_defaults = true);

// Whether bytes the metadata functions cut out of a photo are its thumbnail: the record's
// thumbnail length is not 0 and the bytes start with a JPEG SOI.
bool IsThumbnail(const MEXIF_INFO* info, const uint8_t* data, uint32_t size);

// Replaces the owned block of a row by a copy of size bytes, NUL-terminated; false when out of
// memory (the old block then stays).
bool ReplaceOwned(MEXIF_INFO* info, int row, const uint8_t* data, uint32_t size,
                  uint32_t allocation_size);
void FreeOwned(MEXIF_INFO* info, int row);

// The single builder behind the MeMakeExifData calls.
uint32_t MakeExifSegment(const MEXIF_INFO* info, bool with_thumbnail, const uint8_t* thumbnail,
                         uint32_t thumbnail_size, const uint8_t* blob, uint32_t blob_size,
                         uint8_t** out, uint32_t* out_size);

}  // namespace portrix::exif
