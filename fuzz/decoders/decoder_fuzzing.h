// Runs a decoder component over arbitrary bytes the way the toolkit does: properties, an
// output size taken from the input, then every row. The rows asked for are capped, so that a
// header claiming a huge picture costs bounded work here as it would bounded memory upstream.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "portrix/bmp_decoder.h"
#include "portrix/codec.h"
#include "portrix/component_manager.h"
#include "portrix/gif_decoder.h"
#include "portrix/stream.h"

namespace portrix::fuzz {

constexpr uint64_t kMaxOutputBytes = 1u << 24;

// The calls that the component does not make: the file queries, and a GIF frame described
// through the info header of the frame stored by index, then decoded.
inline void RunExportedCalls(uint32_t typeId, MSTREAM_HANDLE stream, uint8_t choice) {
  if (typeId == MCODEC_ID_BMP_DECODER) {
    BMP_INFO_HEADER header;
    if (BMP_GetFileInfo(stream, &header) == 0) FlipBmpInfoHeader(&header);
  }
  if (typeId != MCODEC_ID_GIF_DECODER) return;
  uint32_t duration = 0;
  GIF_GetDuration(stream, &duration);
  GIF_DECODE_CTX* gif = nullptr;
  if (GIF_DecodeInit(stream, &gif)) return;
  BMP_INFO_HEADER header;
  GIF_DecodeSetFrameIndex(gif, choice >> 4 & 3);
  if (GIF_DecodeGetInfoHeader(gif, &header) == 0) {
    uint8_t row[65536];  // a row of the widest screen
    uint32_t first = 0, count = 0;
    for (int k = 0; k < 64 && GIF_DecodeScanLines(gif, row, 1, &first, &count) == 0 && count; ++k)
      continue;
  }
  GIF_DecodeUninit(gif);
}

inline void RunDecoder(MCODEC_CREATOR creator, const uint8_t* data, size_t size) {
  if (size < 2) return;
  // The first byte chooses a reduction; the rest is the file.
  const uint8_t reduction = data[0];
  ++data;
  --size;
  KMCM_MANAGER* manager = nullptr;
  if (KMCM_Create(nullptr, &manager)) return;
  void* object = nullptr;
  if (creator(manager, &object) == 0) {
    const MCODEC_FUNCS* f = *static_cast<MCODEC_FUNCS* const*>(object);
    void* copy = std::malloc(size);
    std::memcpy(copy, data, size);
    MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(copy, uint32_t(size));
    uint32_t typeId = 0;
    f->GetTypeID(object, &typeId);
    if (stream && f->Init(object, stream) == 0) {
      uint32_t word = 0;
      uint8_t palette[1024], record[40];
      f->GetProp(object, MCODEC_PROP_COLOR_ID, &word, 4);
      f->GetProp(object, MCODEC_PROP_BITS_PER_PIXEL, &word, 4);
      f->GetProp(object, MCODEC_PROP_PALETTE_SIZE, &word, 4);
      f->GetProp(object, MCODEC_PROP_PALETTE, palette, word < 1024 ? word : 1024);
      f->GetProp(object, 0x1204, record, 40);
      int32_t dims[2] = {0, 0};
      f->GetProp(object, MCODEC_PROP_IMAGE_SIZE, dims, 8);
      if (reduction & 0x80) {
        dims[0] = int32_t(int64_t(dims[0]) * (reduction & 0x7F) / 128 + (reduction & 1));
        dims[1] = int32_t(int64_t(dims[1]) * (reduction & 0x7F) / 128);
        f->SetProp(object, MCODEC_PROP_OUTPUT_SIZE, dims, 8);
      }
      f->GetProp(object, MCODEC_PROP_OUTPUT_SIZE, dims, 8);
      int32_t one = 1;
      if (typeId == MCODEC_ID_BMP_DECODER) f->SetProp(object, 0x1203, &one, 4);
      uint32_t bits = 32;
      if (typeId == MCODEC_ID_GIF_DECODER) {
        int32_t frame = reduction & 3;
        f->SetProp(object, 0x1301, &frame, 4);
        uint8_t info[32] = {};
        f->GetProp(object, MCODEC_PROP_ALPHA, &word, 4);
        f->GetProp(object, 0x1306, &word, 4);
        if (f->GetProp(object, 0x1305, info, 32) == 0) {
          dims[0] = info[4] | info[5] << 8;
          dims[1] = info[6] | info[7] << 8;
        }
        f->GetProp(object, MCODEC_PROP_PALETTE, palette, 1024);
        bits = 8;
      }
      const int64_t pitch = (int64_t(bits) * (dims[0] > 0 ? dims[0] : 1) + 31) / 32 * 4;
      const int32_t rowsAtOnce = 4;
      // Rows longer than the work cap are not asked for, as upstream would not allocate them.
      if (pitch * rowsAtOnce <= int64_t(kMaxOutputBytes)) {
        uint8_t* rows = static_cast<uint8_t*>(std::malloc(size_t(pitch) * rowsAtOnce));
        uint8_t* planes[3] = {rows, nullptr, nullptr};
        int32_t pitches[3] = {int32_t(pitch), 0, 0};
        for (uint64_t done = 0; done < kMaxOutputBytes; done += uint64_t(pitch) * rowsAtOnce) {
          uint32_t first = 0, count = rowsAtOnce;
          if (f->DecScanlines(object, planes, pitches, &first, &count) || count == 0) break;
        }
        std::free(rows);
      }
    }
    f->Destroy(object);
    if (stream) RunExportedCalls(typeId, stream, reduction);
    if (stream) MStreamClose(stream);
    std::free(copy);
  }
  KMCM_Destroy(manager);
}

}  // namespace portrix::fuzz
