// Small BMP, GIF and PNG files made by the tests themselves, for the decoder tests and for
// photos of the face service in every format.
#pragma once

#include <cstdint>
#include <vector>

namespace portrix::test {

using Bytes = std::vector<uint8_t>;

void PutLe(Bytes* b, uint32_t value, int bytes);

struct BmpSpec {
  int32_t width = 4, height = 2;  // negative height: rows stored top row first
  uint32_t headerSize = 40;
  uint16_t bits = 8;
  uint32_t compression = 0;
  uint32_t coloursUsed = 0;
  std::vector<uint32_t> masks;    // written at header bytes 40-51, or after a 40-byte header
  std::vector<uint32_t> palette;  // 0x00RRGGBB
  Bytes pixels;                   // the stored rows, padded by the caller
};
// A BMP file; the data offset points right after the palette.
Bytes MakeBmp(const BmpSpec& spec);

// A GIF with the given screen, a global table and the frames below, written with literal
// codes only (a clear code whenever the code size would grow).
struct GifFrame {
  uint16_t left = 0, top = 0, width = 2, height = 2;
  bool interlaced = false;
  std::vector<uint32_t> localTable;  // 0x00RRGGBB; empty for none
  int transparentIndex = -1;         // a graphic control extension when >= 0 or delay > 0
  uint16_t delay = 0;
  Bytes pixels;  // frame rows in picture order
  uint8_t codeSize = 2;
};
Bytes GifCodes(const Bytes& indices, uint8_t codeSize);
// The data blocks of a code stream: code size byte, sub-blocks, terminator.
Bytes GifData(uint8_t codeSize, const std::vector<uint32_t>& codes);
Bytes MakeGif(uint16_t width, uint16_t height, const std::vector<uint32_t>& globalTable,
              const std::vector<GifFrame>& frames, const Bytes& leadingBlocks = {});

// A PNG written by libpng: colour type and depth as in the format; `samples` are the rows,
// each width x channels samples of `depth` bits (16-bit samples big-endian, as PNG stores them).
struct PngSpec {
  uint32_t width = 4, height = 4;
  int colourType = 2, depth = 8;
  bool interlaced = false;
  std::vector<uint32_t> palette;  // 0x00RRGGBB
  Bytes transparency;             // tRNS alphas (palette) or a colour key of 2 or 6 bytes
  uint32_t pixelsPerMetre = 0;    // a pHYs chunk in metres when not 0
  Bytes rows;                     // packed rows, height x row bytes
};
Bytes MakePng(const PngSpec& spec);
uint32_t PngRowBytes(const PngSpec& spec);

}  // namespace portrix::test
