// The PNG decoder's own calls beside its exported ones: a palette into a bounded buffer.
#pragma once

#include <cstdint>

#include "image/codecs/decoder_support.h"
#include "portrix/png_decoder.h"

namespace portrix::codecs {

using PngDecoder = ::PNG_DECODE_CTX;
using PngInfo = ::PNG_DECODE_INFO;

// The palette size in bytes; with a buffer, at most `capacity` bytes of entries.
MSTATUS PngCopyPalette(PngDecoder* decoder, uint8_t* buffer, uint32_t capacity, uint32_t* size);

}  // namespace portrix::codecs
