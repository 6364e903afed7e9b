// The encoder's record and what its stages share: the colour formats, the bit writer, and the
// operations that one stage of the encoder calls in another.
#pragma once

#include <cstdint>

#include "image/codecs/jpeg/jpeg_huffman.h"
#include "image/codecs/jpeg/jpeg_index.h"
#include "image/codecs/jpeg/jpeg_mcu_walk.h"
#include "image/codecs/jpeg/jpeg_platform.h"

namespace portrix::jpeg {

struct Decoder;

constexpr uint32_t kDefaultCapacity = 4096;
// Room behind the buffer's capacity: a block is written whole before the space is tested,
// and one block codes to at most 64 x (16 + 11) bits, doubled by stuffing: 432 bytes.
constexpr uint32_t kReserve = 512;
constexpr uint32_t kMaxDimension = 65535;
constexpr int kMaxBlocks = 12;
// The join-state block: size S, blocks B, blocks still to capture, 0, four DC predictors,
// bit position after the first MCU, bit position of the end of the data; then B blocks.
constexpr uint32_t kJoinHeader = 32;

enum Format : uint32_t {
  kGrey = 0,
  kI420 = 1,
  kI422 = 2,
  kI440 = 3,
  kI444 = 4,
  kPlanarRgb = 5,
  kCoefficients = 6,
  kYuyv = 7,  // 7-10: packed 4:2:2 in four byte orders
  kUyvy = 8,
  kYvyu = 9,
  kVyuy = 10,
  kPacked440 = 11,  // 11-14: packed 4:4:0, chroma alternating by row
  kPacked440Last = 14,
  kPacked444 = 15,
  kPackedRgb = 16,
  kFromDecoder = 17,  // 17, 19, 20: input through MCU requests only
  kOtherSampling = 18,
  kNoRows = 19,
  kSemiPlanar = 21,  // 21, 22: Y plane and one interleaved chroma plane
  kSemiPlanarSwapped = 22,
  kRgb565 = 23
};

inline bool Rgb(uint32_t format) {
  return format == kPlanarRgb || format == kPackedRgb || format == kRgb565;
}

// Where a component's samples lie in the caller's rows: plane, byte offset, step, and the
// pitch in units of the plane's pitch.
struct SampleLayout {
  int8_t plane, offset, step, pitchRows;
  bool pitchOffset;  // the offset adds one pitch: the odd row of a row pair
};

struct EncComponent {
  const uint8_t* samples;
  int32_t pitch;
  int32_t step;  // bytes from one sample to the next in a row
  bool oddRows;  // taken from the odd row of each pair: one row fewer for an odd count
  // Thumbnail: its plane, the distance between its rows, the rows written, where this call
  // writes, and whether each row goes into two (chroma of packed 4:2:2 read as 4:2:0).
  uint8_t* thumbPlane;
  int32_t thumbPitch;
  uint32_t thumbRows;
  uint8_t* thumbAt;
  bool thumbDouble;
  int32_t width, rows;  // samples, and rows of this call
  uint32_t id;
  int32_t h, v;
  int32_t tq, td, ta;  // quantisation and Huffman table ids
  int32_t predictor;
};

struct Place {
  uint8_t component, x, y;
};

struct CodeTable {
  uint16_t code[256];
  uint8_t length[256];
};

struct BitWriter {
  void* stream;
  JpgStreamIoFn io;
  uint8_t* buffer;  // capacity + kReserve
  uint32_t capacity, used;
  uint64_t flushed;
  uint32_t acc;
  int32_t bits;
  JpgResult error;  // sticky: a lost write is reported by every later flush

  JpgResult Flush() {
    if (used) {
      const uint32_t n = StreamWrite(stream, buffer, used, io);
      if (n != used && !error) error = JPG_ERR_WRITE;
      flushed += used;
      used = 0;
    }
    return error;
  }
  inline void Emit(uint8_t byte) {
    buffer[used++] = byte;
    if (byte == 0xFF) buffer[used++] = 0;
  }
  inline void Put(uint32_t code, int n) {
    acc = acc << n | code;
    bits += n;
    while (bits >= 8) {
      bits -= 8;
      Emit(uint8_t(acc >> bits));
    }
    acc &= (1u << bits) - 1;
  }
  // Completes the pending byte with one bits.
  void PadToByte() {
    if (bits) Put((1u << (8 - bits)) - 1, 8 - bits);
  }
  void Byte(uint8_t b) {
    buffer[used++] = b;
    if (used >= capacity) Flush();
  }
  void Word(uint32_t w) {
    Byte(uint8_t(w >> 8));
    Byte(uint8_t(w));
  }
  void Marker(uint8_t code) {
    Byte(0xFF);
    Byte(code);
  }
  uint64_t Position() const { return flushed + used; }
};

struct Encoder {
  Allocator memory;
  int32_t width, height;
  uint32_t format, mode;
  int32_t components, hmax, vmax, blocks;
  EncComponent comp[3];
  Place places[kMaxBlocks];
  uint32_t mcusAcross, mcuRows, column, row;
  uint32_t rowsDone;
  // Tables by id: ids 0 and 1 unless taken from a source decoder or encoder, whose Huffman
  // definitions are copied into ownDc and ownAc.
  uint16_t quant[4][64];
  uint16_t scale[4][128];
  CodeTable dcCodes[4], acCodes[4];
  const HuffmanSpec* dcSpec[4];
  const HuffmanSpec* acSpec[4];
  HuffmanSpec ownDc[4], ownAc[4];
  int32_t quality, qualityClass;
  bool rounding;
  uint32_t restartInterval, restartToGo, restartNext;
  bool headerWritten, trailerWritten;
  // A height of 0 at creation is counted from the rows given and written into the frame
  // header once the stream is finished.
  bool countHeight, sizeRewritten;
  // Header-at-create: the tables go out at creation; each image then carries only its frame
  // and scan headers. `scanOpen` tells that the current image's headers are written, and
  // `tablesOnly` that nothing but the creation header is in the stream yet.
  bool headerAtCreate, scanOpen, tablesOnly, ownHeaderBytes;
  const uint8_t* headerBytes;
  uint32_t headerSize;
  JpgProgressFn progress;
  uint32_t progressUser;
  uint64_t streamStart;  // stream offset of SOI
  uint64_t heightField;  // offset of the frame header's height from SOI
  IndexRecord index;
  bool hasIndex;
  // Joining: the first MCU's blocks and the end state, appended after EOI.
  bool attacher;
  uint8_t* joinState;  // kJoinHeader + 128 B bytes
  uint32_t toCapture;
  BitWriter writer;
  alignas(16) int16_t block[64];
  alignas(16) int16_t mcu[kMaxBlocks * 64];  // a source decoder's blocks of one MCU
  uint8_t ycc[3][16 * 16];                   // one MCU of RGB input, converted
  // The thumbnail decoded from the coded blocks at 1 / 2^thumbShift (-1 none), once its planes
  // are set; thumbActive while a call of rows writes it.
  int32_t thumbShift;
  bool thumbPlanes, thumbActive;
  int32_t dequant[4][64];
  // RGB input of the current call: channel addresses at the call's first row, and the pitch.
  const uint8_t* rgb[3];
  int32_t rgbPitch;
  uint8_t work[64];
};

inline bool Packed(uint32_t format) { return format >= kYuyv && format <= kPacked444; }

inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline uint32_t GetLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t BitPosition(const Encoder* e) {
  return e->writer.Position() * 8 + uint64_t(e->writer.bits);
}

inline void Advance(Encoder* e, CallPosition* call = nullptr) {
  AdvanceMcu(e, e->mcusAcross, call);
}

// The samples of component `c` of a colour format in the caller's rows; false for formats whose
// rows are not read in place.
bool SampleLayoutOf(uint32_t format, uint32_t mode, int c, SampleLayout* out);

// Tables and quality.
void MakeScaleTables(Encoder* e);
void SetQuality(Encoder* e, int32_t q);
JpgResult StandardHuffman(Encoder* e, bool reduced);
JpgResult CopyHuffman(Encoder* e, const int32_t td[3], const int32_t ta[3],
                      const HuffmanSpec* const dc[4], const HuffmanSpec* const ac[4]);
void Transpose(uint16_t* table);

// Geometry.
JpgResult SetSampling(Encoder* e, uint32_t mode);
void Layout(Encoder* e);
uint32_t PlanarFormat(uint32_t mode);
bool FormatMode(uint32_t format, uint32_t callerMode, uint32_t* mode);
JpgResult Regeometry(Encoder* e, uint32_t mode);

// Markers.
void WriteHeader(Encoder* e);
void BeginImage(Encoder* e);
JpgResult WriteTrailer(Encoder* e);
void Restart(Encoder* e);
JpgResult RewriteSize(Encoder* e, uint32_t width, uint32_t height);
JpgResult Finish(Encoder* e);
JpgResult RewriteTableHeader(Encoder* e);

// Blocks and MCUs.
JpgResult EncodeBlock(Encoder* e, const int16_t* block, EncComponent& c);
JpgResult EncodeSampleMcu(Encoder* e, uint32_t callColumn, uint32_t callRow);
JpgResult EncodeCoefficientMcu(Encoder* e, const int16_t* plane, int32_t pitch, uint32_t callColumn,
                               uint32_t callRow);
JpgResult WriteDecoderMcus(Encoder* e, Decoder* d, int32_t requested);

// Thumbnails, RGB input and rows.
void WriteThumbnail(Encoder* e, const EncComponent& c, int64_t x, int64_t y);
JpgResult SetThumbnailPlanes(Encoder* e, const uint32_t words[2]);
JpgResult EncodeRgbMcu(Encoder* e, uint32_t column, uint32_t row, uint32_t rows);
void PointSamples(Encoder* e, uint8_t* const planes[3], const int32_t pitches[3], uint32_t first);
int PlanesUsed(const Encoder* e);
JpgResult EncodeRows(Encoder* e, uint8_t* planes[3], const int32_t pitches[3], uint32_t first,
                     int32_t rows);

// Creation and release.
JpgResult Create(Encoder** out, const JpgEncCreateParam* p);
JpgResult CreateFromDecoder(Encoder** out, const Decoder* d, void* stream, uint32_t huffmanMode);
JpgResult CreateFromEncoder(Encoder** out, const Encoder* s, void* stream, uint32_t huffmanMode);
void Release(Encoder* e);

// Joining.
JpgResult SetAttacher(Encoder* e, bool on);
// Codes the second encoding's first MCU and appends the rest of its data; stateOffset is
// where its join state starts, behind its EOI.
JpgResult AttachSecond(Encoder* e, const uint8_t* second, uint32_t stateOffset);
JpgResult Join(uint8_t* first, uint32_t* firstSize, uint32_t attach, const uint8_t* second,
               uint32_t secondSize);

}  // namespace portrix::jpeg
