// The BMP decoder's own calls beside its exported ones: rows at a caller's pitch, a palette
// into a bounded buffer, and the few header values its component reads.
#pragma once

#include <cstdint>

#include "image/codecs/decoder_support.h"
#include "portrix/bmp_decoder.h"

namespace portrix::codecs {

using BmpDecoder = ::BMP_DECODE_CTX;

// Delivers up to `rows` next output rows, `pitch` bytes apart (at least one output row's bytes,
// padded to 32 bits).
MSTATUS BmpDecodeRows(BmpDecoder* decoder, uint8_t* to, int32_t pitch, int32_t rows,
                      uint32_t* first, uint32_t* count);
// The palette size in bytes; with a buffer, at most `capacity` bytes of entries.
MSTATUS BmpCopyPalette(BmpDecoder* decoder, uint8_t* buffer, uint32_t capacity, uint32_t* size);
// The bit count as read.
uint32_t BMP_BitCount(const BmpDecoder* decoder);

}  // namespace portrix::codecs
