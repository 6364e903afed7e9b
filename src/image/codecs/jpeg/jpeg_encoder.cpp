// The JPEG encoder: baseline sequential JPEG with one interleaved scan, from planar YUV or
// grey samples or from quantised coefficients, written through a buffered bit writer.
#include <emmintrin.h>

#include <cstring>

#include "image/codecs/jpeg/jpeg_decoder.h"
#include "image/codecs/jpeg/jpeg_fdct.h"
#include "image/codecs/jpeg/jpeg_huffman.h"
#include "image/codecs/jpeg/jpeg_idct.h"
#include "image/codecs/jpeg/jpeg_index.h"
#include "image/codecs/jpeg/jpeg_platform.h"
#include "image/codecs/jpeg/jpeg_tables.h"
#include "portrix/stream.h"

namespace portrix::jpeg {
namespace {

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

bool Rgb(uint32_t format) {
  return format == kPlanarRgb || format == kPackedRgb || format == kRgb565;
}

// Where a component's samples lie in the caller's rows: plane, byte offset, step, and the
// pitch in units of the plane's pitch.
struct SampleLayout {
  int8_t plane, offset, step, pitchRows;
  bool pitchOffset;  // the offset adds one pitch: the odd row of a row pair
};

bool SampleLayoutOf(uint32_t format, uint32_t mode, int c, SampleLayout* out) {
  // Byte offsets of Y, Cb, Cr in a packed 4:2:2 group of four.
  static constexpr int8_t k422[4][3] = {{0, 1, 3}, {1, 0, 2}, {0, 3, 1}, {1, 2, 0}};
  // Packed 4:4:0: Y's offset, and the chroma on even rows (0 Cb, 1 Cr).
  static constexpr int8_t k440[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  if (format <= kI444) {
    *out = {int8_t(c), 0, 1, 1, false};
    return true;
  }
  if (format >= kYuyv && format <= kVyuy) {
    const int8_t offset = k422[format - kYuyv][c];
    // In 4:2:0 the chroma of every other row is used.
    *out = {0, offset, int8_t(c ? 4 : 2), int8_t(c && mode == 0 ? 2 : 1), false};
    return true;
  }
  if (format >= kPacked440 && format <= kPacked440Last) {
    const int8_t y = k440[format - kPacked440][0];
    if (c == 0) {
      *out = {0, y, 2, 1, false};
    } else {
      const bool evenRow = (c == 1) == (k440[format - kPacked440][1] == 0);
      *out = {0, int8_t(1 - y), 2, 2, !evenRow};
    }
    return true;
  }
  if (format == kPacked444) {
    *out = {0, int8_t(c), 3, 1, false};
    return true;
  }
  if (format == kSemiPlanar || format == kSemiPlanarSwapped) {
    *out = {int8_t(c), 0, int8_t(c ? 2 : 1), 1, false};
    return true;
  }
  return false;
}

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

bool Packed(uint32_t format) { return format >= kYuyv && format <= kPacked444; }

// Points the components at the caller's rows, from image row `first` of them.
void PointSamples(Encoder* e, uint8_t* const planes[3], const int32_t pitches[3], uint32_t first) {
  for (int c = 0; c < e->components; ++c) {
    EncComponent& k = e->comp[c];
    SampleLayout l{0, 0, 1, 1, false};
    SampleLayoutOf(e->format, e->mode, c, &l);
    const int32_t pitch = pitches[l.plane];
    k.pitch = pitch * l.pitchRows;
    k.step = l.step;
    k.oddRows = l.pitchOffset;
    // Packed rows are image rows; a plane has the rows of its component.
    const int64_t row = Packed(e->format) ? int64_t(first) : int64_t(first) * k.v / e->vmax;
    k.samples = planes[l.plane] + row * pitch + l.offset + (l.pitchOffset ? pitch : 0);
  }
}

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t GetLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t BitPosition(const Encoder* e) {
  return e->writer.Position() * 8 + uint64_t(e->writer.bits);
}

// ---- Tables ----

constexpr HuffmanSpec MakeSpec(const uint8_t* bits, const uint8_t* values, int count) {
  HuffmanSpec spec{};
  for (int i = 0; i < 17; ++i) spec.counts[i] = bits[i];
  for (int i = 0; i < count; ++i) spec.symbols[i] = values[i];
  return spec;
}
constexpr HuffmanSpec kDcLuminance = MakeSpec(kBitsDcLuminance, kValDcLuminance, 12);
constexpr HuffmanSpec kDcChrominance = MakeSpec(kBitsDcChrominance, kValDcChrominance, 12);
constexpr HuffmanSpec kAcLuminance = MakeSpec(kBitsAcLuminance, kValAcLuminance, 162);
constexpr HuffmanSpec kAcChrominance = MakeSpec(kBitsAcChrominance, kValAcChrominance, 162);

JpgResult MakeCodeTable(const HuffmanSpec& spec, CodeTable* table) {
  uint16_t codes[256];
  uint8_t lengths[256];
  int count = 0;
  if (!GenerateCodes(spec, codes, lengths, &count)) return JPG_ERR_ARGUMENT;
  std::memset(table, 0, sizeof(*table));
  for (int i = 0; i < count; ++i) {
    const uint8_t symbol = spec.symbols[i];
    if (table->length[symbol]) return JPG_ERR_ARGUMENT;
    table->code[symbol] = codes[i];
    table->length[symbol] = lengths[i];
  }
  return JPG_OK;
}

int32_t QualityClass(int32_t q) {
  if (q == 100) return 5;
  if (q > 95) return 4;
  if (q >= 94) return 3;
  if (q >= 90) return 2;
  if (q >= 40) return 1;
  return 0;
}

int32_t QualityScale(int32_t q, bool chroma) {
  int32_t s;
  if (q >= 100)
    s = 0;
  else if (q < 1)
    s = 5000;
  else if (q < 50)
    s = 5000 / q;
  else
    s = 200 - 2 * q;
  if (chroma && q < 50 && s > 240) s = 240;
  return s;
}

void MakeScaleTables(Encoder* e) {
  for (int t = 0; t < 4; ++t) {
    for (int k = 0; k < 64; ++k) {
      const uint32_t q = e->quant[t][k];
      e->scale[t][k] = uint16_t((uint32_t(kInverseQuant[q]) * kAanScale[k]) >> 15);
      if (q > 1)
        e->scale[t][64 + k] = 16384;
      else if (q == 1)
        e->scale[t][64 + k] = uint16_t(kAanScale[k] >> 1);
    }
  }
}

void SetQuality(Encoder* e, int32_t q) {
  e->quality = q;
  e->qualityClass = QualityClass(q);
  const uint8_t* std[2] = {kStdLuminanceQuant, kStdChrominanceQuant};
  for (int t = 0; t < 2; ++t) {
    const int32_t s = QualityScale(q, t == 1);
    for (int k = 0; k < 64; ++k) {
      int32_t v = (int32_t(std[t][k]) * s + 50) / 100;
      v = v <= 0 ? 1 : v > 255 ? 255 : v;
      e->quant[t][k] = uint16_t(v);
    }
  }
  MakeScaleTables(e);
}

// ---- Geometry ----

void Layout(Encoder* e);

JpgResult SetSampling(Encoder* e, uint32_t mode) {
  static constexpr int8_t kFactors[5][2] = {{2, 2}, {2, 1}, {1, 2}, {1, 1}, {1, 1}};
  if (mode > 4) return JPG_ERR_ARGUMENT;
  e->mode = mode;
  e->components = mode == 4 ? 1 : 3;
  e->hmax = kFactors[mode][0];
  e->vmax = kFactors[mode][1];
  for (int c = 0; c < 3; ++c) {
    EncComponent& k = e->comp[c];
    k.id = uint32_t(c + 1);
    k.h = c == 0 ? e->hmax : 1;
    k.v = c == 0 ? e->vmax : 1;
    k.tq = k.td = k.ta = c == 0 ? 0 : 1;
  }
  Layout(e);
  return JPG_OK;
}

// The MCU of the components' factors: its block list and the MCU counts.
void Layout(Encoder* e) {
  e->hmax = e->vmax = 1;
  for (int c = 0; c < e->components; ++c) {
    if (e->comp[c].h > e->hmax) e->hmax = e->comp[c].h;
    if (e->comp[c].v > e->vmax) e->vmax = e->comp[c].v;
  }
  int b = 0;
  for (int c = 0; c < e->components; ++c)
    for (int y = 0; y < e->comp[c].v; ++y)
      for (int x = 0; x < e->comp[c].h; ++x)
        e->places[b++] = {uint8_t(c), uint8_t(8 * x), uint8_t(8 * y)};
  e->blocks = b;
  e->mcusAcross = uint32_t((e->width + 8 * e->hmax - 1) / (8 * e->hmax));
  e->mcuRows = uint32_t((e->height + 8 * e->vmax - 1) / (8 * e->vmax));
}

// The planar format of each sampling mode, and back.
uint32_t PlanarFormat(uint32_t mode) {
  static constexpr uint32_t kFormats[5] = {kI420, kI422, kI440, kI444, kGrey};
  return kFormats[mode];
}
bool FormatMode(uint32_t format, uint32_t callerMode, uint32_t* mode) {
  switch (format) {
    case kGrey:
      *mode = 4;
      return true;
    case kI420:
      *mode = 0;
      return true;
    case kI422:
      *mode = 1;
      return true;
    case kI440:
      *mode = 2;
      return true;
    case kI444:
      *mode = 3;
      return true;
    case kCoefficients:
      *mode = callerMode;
      return true;
    case kYuyv:
    case kUyvy:
    case kYvyu:
    case kVyuy:
      *mode = callerMode == 0 ? 0 : 1;
      return true;
    case kPacked440:
    case kPacked440 + 1:
    case kPacked440 + 2:
    case kPacked440Last:
      *mode = 2;
      return true;
    case kPacked444:
      *mode = 3;
      return true;
    case kSemiPlanar:
    case kSemiPlanarSwapped:
      *mode = 0;
      return true;
    case kPlanarRgb:
    case kPackedRgb:
    case kFromDecoder:
    case kNoRows:
    case kNoRows + 1:
      *mode = callerMode;
      return true;
    case kRgb565:
      // Its converter makes 4:2:0 only.
      if (callerMode != 0) return false;
      *mode = 0;
      return true;
    default:
      return false;
  }
}

// ---- Markers ----

void WriteFrame(Encoder* e);
void WriteScan(Encoder* e);

void WriteHeader(Encoder* e) {
  BitWriter& w = e->writer;
  w.Marker(0xD8);
  if (e->headerBytes) {
    for (uint32_t i = 0; i < e->headerSize; ++i) w.Byte(e->headerBytes[i]);
  } else {
    static constexpr uint8_t kApp0[] = {0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0,
                                        1,    1,    0, 0,  1,   0,   1,   0,   0};
    for (uint8_t b : kApp0) w.Byte(b);
  }
  if (e->headerBytes) e->ownHeaderBytes = true;
  // Each table that a component uses, once.
  uint32_t written = 0;
  for (int c = 0; c < e->components; ++c) {
    const int t = e->comp[c].tq;
    if (written & (1u << t)) continue;
    written |= 1u << t;
    w.Marker(0xDB);
    w.Word(67);
    w.Byte(uint8_t(t));
    for (int k = 0; k < 64; ++k) w.Byte(uint8_t(e->quant[t][kNaturalOrder[k]]));
  }
  WriteFrame(e);
  written = 0;
  for (int c = 0; c < e->components; ++c) {
    for (int ac = 0; ac < 2; ++ac) {
      const int t = ac ? e->comp[c].ta : e->comp[c].td;
      if (written & (1u << (4 * ac + t))) continue;
      written |= 1u << (4 * ac + t);
      const HuffmanSpec& spec = ac ? *e->acSpec[t] : *e->dcSpec[t];
      const int n = spec.SymbolCount();
      w.Marker(0xC4);
      w.Word(19 + uint32_t(n));
      w.Byte(uint8_t(ac << 4 | t));
      for (int l = 1; l <= 16; ++l) w.Byte(spec.counts[l]);
      for (int i = 0; i < n; ++i) w.Byte(spec.symbols[i]);
    }
  }
  if (e->restartInterval) {
    w.Marker(0xDD);
    w.Word(4);
    w.Word(e->restartInterval);
  }
  WriteScan(e);
  e->headerWritten = true;
  e->scanOpen = true;
  e->headerBytes = nullptr;  // borrowed until here
}

void WriteFrame(Encoder* e) {
  BitWriter& w = e->writer;
  // Baseline allows Huffman tables 0 and 1 only.
  bool baseline = true;
  for (int c = 0; c < e->components; ++c)
    if (e->comp[c].td > 1 || e->comp[c].ta > 1) baseline = false;
  w.Marker(baseline ? 0xC0 : 0xC1);
  w.Word(8 + 3 * uint32_t(e->components));
  w.Byte(8);
  e->heightField = w.Position();
  w.Word(uint32_t(e->height));
  w.Word(uint32_t(e->width));
  w.Byte(uint8_t(e->components));
  for (int c = 0; c < e->components; ++c) {
    w.Byte(uint8_t(e->comp[c].id));
    w.Byte(uint8_t(e->comp[c].h << 4 | e->comp[c].v));
    w.Byte(uint8_t(e->comp[c].tq));
  }
}

void WriteScan(Encoder* e) {
  BitWriter& w = e->writer;
  e->restartToGo = e->restartInterval;
  e->restartNext = 0;
  w.Marker(0xDA);
  w.Word(6 + 2 * uint32_t(e->components));
  w.Byte(uint8_t(e->components));
  for (int c = 0; c < e->components; ++c) {
    w.Byte(uint8_t(e->comp[c].id));
    w.Byte(uint8_t(e->comp[c].td << 4 | e->comp[c].ta));
  }
  w.Byte(0);
  w.Byte(63);
  w.Byte(0);
}

// The headers that the next coded MCU needs: the whole header once, and with the tables
// written at creation a frame and a scan header for each image.
void BeginImage(Encoder* e) {
  if (!e->headerWritten) {
    WriteHeader(e);
  } else if (!e->scanOpen) {
    WriteFrame(e);
    WriteScan(e);
    e->scanOpen = true;
  }
  e->tablesOnly = false;
}

JpgResult WriteTrailer(Encoder* e) {
  if (e->trailerWritten) return e->writer.error;
  BitWriter& w = e->writer;
  if (e->attacher) {
    PutLe32(e->joinState + 28, uint32_t(BitPosition(e)));
    for (int c = 0; c < 3; ++c) {
      const int16_t dc = int16_t(c < e->components ? e->comp[c].predictor : 0);
      std::memcpy(e->joinState + 16 + 2 * c, &dc, 2);
    }
  }
  w.PadToByte();
  w.Marker(0xD9);
  if (e->attacher) {
    const uint32_t size = kJoinHeader + 128 * uint32_t(e->blocks);
    for (uint32_t i = 0; i < size; ++i) w.Byte(e->joinState[i]);
    uint8_t tail[4];
    PutLe32(tail, size);
    for (uint8_t b : tail) w.Byte(b);
  }
  const JpgResult result = w.Flush();
  if (result) return result;
  StreamFlush(w.stream, w.io);
  e->trailerWritten = true;
  return JPG_OK;
}

void Restart(Encoder* e) {
  BitWriter& w = e->writer;
  w.PadToByte();
  w.Marker(uint8_t(0xD0 + e->restartNext));
  e->restartNext = (e->restartNext + 1) & 7;
  for (EncComponent& c : e->comp) c.predictor = 0;
  e->restartToGo = e->restartInterval;
}

// ---- Blocks ----

inline int Category(int32_t v) {
  const uint32_t sign = uint32_t(v >> 31);
  const uint32_t m = (uint32_t(v) ^ sign) - sign;
  return m ? 32 - __builtin_clz(m) : 0;
}
// The low bits that code v: v itself, or v - 1 for a negative v.
inline uint32_t ValueBits(int32_t v) { return uint32_t(v) + uint32_t(v >> 31); }

// The writer's accumulator and output position held in locals while a block is coded: byte
// stores may alias the writer's members, which would otherwise go through memory at every byte.
struct LocalWriter {
  BitWriter& w;
  uint32_t acc;
  int32_t bits;
  uint8_t* out;

  explicit LocalWriter(BitWriter& writer)
      : w(writer), acc(writer.acc), bits(writer.bits), out(writer.buffer + writer.used) {}
  ~LocalWriter() {
    w.acc = acc;
    w.bits = bits;
    w.used = uint32_t(out - w.buffer);
  }
  void Put(uint32_t code, int n) {
    acc = acc << n | code;
    bits += n;
    while (bits >= 8) {
      bits -= 8;
      const uint8_t byte = uint8_t(acc >> bits);
      *out++ = byte;
      if (byte == 0xFF) *out++ = 0;
    }
    acc &= (1u << bits) - 1;
  }
};

JpgResult CodeBlock(LocalWriter& w, const int16_t* block, const CodeTable& dc, const CodeTable& ac,
                    EncComponent& c) {
  const int32_t diff = int32_t(block[0]) - c.predictor;
  c.predictor = block[0];
  int n = Category(diff);
  if (n > 11 || !dc.length[n]) return JPG_ERR_ENTROPY;
  w.Put(dc.code[n], dc.length[n]);
  if (n) w.Put(ValueBits(diff) & ((1u << n) - 1), n);
  // The AC coefficients in zig-zag order, and which of them are non-zero.
  int16_t zigzag[64];
  for (int k = 0; k < 64; ++k) zigzag[k] = block[kNaturalOrder[k]];
  uint32_t nonZero[2];
  const __m128i zero = _mm_setzero_si128();
  for (int half = 0; half < 2; ++half) {
    __m128i z[4];
    for (int i = 0; i < 4; ++i)
      z[i] = _mm_cmpeq_epi16(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(zigzag + 32 * half + 8 * i)), zero);
    const uint32_t a = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(z[0], z[1])));
    const uint32_t b = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(z[2], z[3])));
    nonZero[half] = ~(a | b << 16);
  }
  nonZero[0] &= ~1u;  // the DC term is coded above
  int last = 0;
  for (int half = 0; half < 2; ++half) {
    for (uint32_t bits = nonZero[half]; bits; bits &= bits - 1) {
      const int k = 32 * half + __builtin_ctz(bits);
      int run = k - last - 1;
      last = k;
      const int32_t v = zigzag[k];
      while (run > 15) {
        if (!ac.length[0xF0]) return JPG_ERR_ENTROPY;
        w.Put(ac.code[0xF0], ac.length[0xF0]);
        run -= 16;
      }
      n = Category(v);
      const int symbol = run << 4 | n;
      if (n > 10 || !ac.length[symbol]) return JPG_ERR_ENTROPY;
      // Code and value bits in one go: at most 16 + 10 bits behind fewer than 8 pending.
      const uint32_t value = ValueBits(v) & ((1u << n) - 1);
      if (ac.length[symbol] + n <= 24) {
        w.Put(uint32_t(ac.code[symbol]) << n | value, ac.length[symbol] + n);
      } else {
        w.Put(ac.code[symbol], ac.length[symbol]);
        w.Put(value, n);
      }
    }
  }
  if (last != 63) {
    if (!ac.length[0]) return JPG_ERR_ENTROPY;
    w.Put(ac.code[0], ac.length[0]);
  }
  return JPG_OK;
}

JpgResult EncodeBlock(Encoder* e, const int16_t* block, EncComponent& c) {
  BitWriter& w = e->writer;
  {
    LocalWriter local(w);
    const JpgResult result = CodeBlock(local, block, e->dcCodes[c.td], e->acCodes[c.ta], c);
    if (result) return result;
  }
  if (w.used >= w.capacity) return w.Flush();
  return w.error;
}

// Keeps the first blocks coded with the attacher on: the first MCU of the encoding.
void Capture(Encoder* e, const int16_t* block) {
  if (!e->attacher || !e->toCapture) return;
  const uint32_t slot = uint32_t(e->blocks) - e->toCapture;
  std::memcpy(e->joinState + kJoinHeader + 128 * slot, block, 128);
  --e->toCapture;
  PutLe32(e->joinState + 8, e->toCapture);
  PutLe32(e->joinState + 24, uint32_t(BitPosition(e)));
}

// Samples of one block; outside the component's samples of this call they repeat the last
// valid column and row, and a block wholly outside is mid-grey.
const uint8_t* BlockSamples(Encoder* e, const EncComponent& c, int64_t x, int64_t y,
                            int32_t* pitch) {
  if (c.step == 1 && x + 8 <= c.width && y + 8 <= c.rows) {
    *pitch = c.pitch;
    return c.samples + y * c.pitch + x;
  }
  *pitch = 8;
  if (x >= c.width || y >= c.rows) {
    std::memset(e->work, 128, 64);
    return e->work;
  }
  const int cols = int(c.width - x < 8 ? c.width - x : 8),
            rows = int(c.rows - y < 8 ? c.rows - y : 8);
  for (int r = 0; r < 8; ++r) {
    const uint8_t* src = c.samples + (y + (r < rows ? r : rows - 1)) * c.pitch + x * c.step;
    uint8_t* dst = e->work + 8 * r;
    if (c.step == 1) {
      std::memcpy(dst, src, size_t(cols));
    } else {
      for (int i = 0; i < cols; ++i) dst[i] = src[i * c.step];
    }
    for (int i = cols; i < 8; ++i) dst[i] = dst[cols - 1];
  }
  return e->work;
}

// Records the position and predictors before the current MCU in the index.
void IndexUpdate(Encoder* e) {
  if (!e->hasIndex || !e->index.toFill || e->column % e->index.interval) return;
  const uint64_t position = e->writer.Position() * 8 + uint64_t(e->writer.bits);
  const int32_t predictors[3] = {e->comp[0].predictor, e->comp[1].predictor, e->comp[2].predictor};
  UpdateIndex(&e->index, e->column, e->row, position, predictors);
}

// The coded block at (x, y) of the call, decoded at the thumbnail's scale into its plane with
// the input's byte step.
void WriteThumbnail(Encoder* e, const EncComponent& c, int64_t x, int64_t y) {
  const int s = e->thumbShift, n = 8 >> s;
  uint8_t* out = c.thumbAt + c.step * (x >> s) + (y >> s) * int64_t(c.thumbPitch);
  if (c.step == 1 && !c.thumbDouble) {
    kIdcts[s](out, c.thumbPitch, e->block, e->dequant[c.tq], 63);
    return;
  }
  uint8_t pixels[64];
  kIdcts[s](pixels, 8, e->block, e->dequant[c.tq], 63);
  const int32_t half = c.thumbDouble ? c.thumbPitch / 2 : 0;
  for (int r = 0; r < n; ++r) {
    uint8_t* row = out + int64_t(r) * c.thumbPitch;
    for (int i = 0; i < n; ++i) {
      row[i * c.step] = pixels[8 * r + i];
      if (half) row[half + i * c.step] = pixels[8 * r + i];
    }
  }
}

JpgResult EncodeSampleMcu(Encoder* e, uint32_t callColumn, uint32_t callRow) {
  IndexUpdate(e);
  if (e->restartInterval) {
    if (e->restartToGo == 0) Restart(e);
    --e->restartToGo;
  }
  for (int b = 0; b < e->blocks; ++b) {
    const Place& p = e->places[b];
    EncComponent& c = e->comp[p.component];
    const int64_t x = int64_t(8) * c.h * callColumn + p.x, y = int64_t(8) * c.v * callRow + p.y;
    int32_t pitch;
    const uint8_t* samples = BlockSamples(e, c, x, y, &pitch);
    ForwardDctQuantise(e->block, samples, pitch, e->scale[c.tq], e->rounding);
    // Every coded DC carries the quality class in its lowest bit.
    e->block[0] = int16_t((e->block[0] & ~1) + e->qualityClass);
    const JpgResult result = EncodeBlock(e, e->block, c);
    if (result) return result;
    Capture(e, e->block);
    if (e->thumbActive) WriteThumbnail(e, c, x, y);
  }
  return JPG_OK;
}

// The thumbnail's planes {plane addresses, pitches}, laid out as the input: the same plane
// and byte offsets, steps and row pairs.
JpgResult SetThumbnailPlanes(Encoder* e, const uint32_t words[2]) {
  if (e->thumbShift < 0) return JPG_OK;
  if (Rgb(e->format) || e->format == kCoefficients || e->format >= kFromDecoder)
    return JPG_ERR_UNSUPPORTED;
  if (e->rowsDone) return JPG_ERR_ARGUMENT;
  auto* const* planes = reinterpret_cast<uint8_t* const*>(uintptr_t(words[0]));
  const auto* pitches = reinterpret_cast<const int32_t*>(uintptr_t(words[1]));
  if (!planes || !pitches) return JPG_ERR_ARGUMENT;
  const int used = Packed(e->format) ? 1 : e->components;
  for (int c = 0; c < used; ++c)
    if (!planes[c]) return JPG_ERR_ARGUMENT;
  for (int c = 0; c < e->components; ++c) {
    EncComponent& k = e->comp[c];
    SampleLayout l{0, 0, 1, 1, false};
    SampleLayoutOf(e->format, e->mode, c, &l);
    const int32_t pitch = pitches[l.plane];
    k.thumbDouble = l.pitchRows == 2 && !l.pitchOffset && e->format <= kVyuy;
    k.thumbPitch = pitch * l.pitchRows;
    k.thumbPlane = planes[l.plane] + l.offset + (l.pitchOffset ? pitch : 0);
    k.thumbRows = 0;
  }
  e->thumbPlanes = true;
  return JPG_OK;
}

// The caller's planes that the colour format reads.
int PlanesUsed(const Encoder* e) {
  if (e->format == kCoefficients || Packed(e->format) || e->format == kPackedRgb ||
      e->format == kRgb565)
    return 1;
  return e->format == kPlanarRgb ? 3 : e->components;
}

// One MCU of RGB pixels, `width` x `rows` of them valid, converted into the MCU buffer, the
// components pointed at it.
void ConvertRgb(Encoder* e, const uint8_t* const at[3], int width, int rows) {
  // Cleared so that no path can read a sample that no pixel wrote.
  uint8_t cb[16 * 16] = {}, cr[16 * 16] = {};
  const int32_t pitch = e->rgbPitch;
  const int step = e->format == kPlanarRgb ? 1 : 3;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < width; ++x) {
      int32_t r, g, b;
      if (e->format == kRgb565) {
        const uint8_t* p = at[0] + y * pitch + 2 * x;
        const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        r = int32_t(v >> 11), g = int32_t(v >> 5 & 63), b = int32_t(v & 31);
        e->ycc[0][16 * y + x] = uint8_t((232 * b + 616 * r + 600 * g) >> 8);
        cb[16 * y + x] = uint8_t((1024 * b - 336 * (g + r) + 32768) >> 8);
        cr[16 * y + x] = uint8_t((1024 * r - 160 * b - 424 * g + 32768) >> 8);
        continue;
      }
      const int64_t o = int64_t(y) * pitch + int64_t(x) * step;
      r = at[0][o], g = at[1][o], b = at[2][o];
      e->ycc[0][16 * y + x] = uint8_t((kRgbToYcc[0][r] + kRgbToYcc[1][g] + kRgbToYcc[2][b]) >> 16);
      cb[16 * y + x] = uint8_t((kRgbToYcc[3][r] + kRgbToYcc[4][g] + kRgbToYcc[5][b]) >> 16);
      cr[16 * y + x] = uint8_t((kRgbToYcc[5][r] + kRgbToYcc[6][g] + kRgbToYcc[7][b]) >> 16);
    }
  }
  EncComponent& luma = e->comp[0];
  luma.samples = e->ycc[0], luma.pitch = 16, luma.step = 1, luma.oddRows = false;
  luma.width = width, luma.rows = rows;
  if (e->components == 1) return;
  // Chroma of each group of pixels: its average, or with 5-6-5 its top-left pixel.
  const int sx = e->hmax, sy = e->vmax;
  const int cw = (width + sx - 1) / sx, ch = (rows + sy - 1) / sy;
  for (int c = 1; c < 3; ++c) {
    const uint8_t* src = c == 1 ? cb : cr;
    uint8_t* dst = e->ycc[c];
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x) {
        if (e->format == kRgb565) {
          dst[16 * y + x] = src[16 * sy * y + sx * x];
          continue;
        }
        int sum = 0, n = 0;
        for (int j = sy * y; j < sy * y + sy && j < rows; ++j)
          for (int i = sx * x; i < sx * x + sx && i < width; ++i) sum += src[16 * j + i], ++n;
        dst[16 * y + x] = uint8_t(n == 4 ? (sum + 2) >> 2 : n == 2 ? (sum + 1) >> 1 : sum);
      }
    EncComponent& k = e->comp[c];
    k.samples = dst, k.pitch = 16, k.step = 1, k.oddRows = false;
    k.width = cw, k.rows = ch;
  }
}

// An MCU of RGB input at (column, row) of the call, whose input has `rows` rows.
JpgResult EncodeRgbMcu(Encoder* e, uint32_t column, uint32_t row, uint32_t rows) {
  const int64_t x = int64_t(8) * e->hmax * column, y = int64_t(8) * e->vmax * row;
  const int64_t width = e->width - int64_t(8) * e->hmax * e->column;
  const int64_t height = int64_t(rows) - y;
  const int w = int(width < 8 * e->hmax ? width : 8 * e->hmax);
  const int h = int(height < 8 * e->vmax ? height : 8 * e->vmax);
  const int bytes = e->format == kRgb565 ? 2 : e->format == kPackedRgb ? 3 : 1;
  const uint8_t* at[3];
  for (int c = 0; c < 3; ++c) at[c] = e->rgb[c] + y * e->rgbPitch + x * bytes;
  ConvertRgb(e, at, w, h < 0 ? 0 : h);
  return EncodeSampleMcu(e, 0, 0);
}

JpgResult EncodeCoefficientMcu(Encoder* e, const int16_t* plane, int32_t pitch, uint32_t callColumn,
                               uint32_t callRow) {
  if (e->restartInterval) {
    if (e->restartToGo == 0) Restart(e);
    --e->restartToGo;
  }
  const int16_t* mcu = plane + int64_t(callRow) * pitch + int64_t(callColumn) * e->blocks * 64;
  for (int b = 0; b < e->blocks; ++b) {
    const JpgResult result = EncodeBlock(e, mcu + b * 64, e->comp[e->places[b].component]);
    if (result) return result;
    Capture(e, mcu + b * 64);
  }
  return JPG_OK;
}

void Advance(Encoder* e) {
  if (++e->column >= e->mcusAcross) {
    e->column = 0;
    ++e->row;
  }
}

void Release(Encoder* e) {
  const Allocator memory = e->memory;
  memory.Free(e->writer.buffer);
  memory.Free(e->joinState);
  FreeIndex(memory, &e->index);
  memory.Free(e);
  Allocator slots = memory;
  ReleaseAllocator(&slots);
}

constexpr HuffmanSpec kAcLuminanceClip = MakeSpec(kBitsAcLuminanceClip, kValAcLuminanceClip, 41);
constexpr HuffmanSpec kAcChrominanceClip =
    MakeSpec(kBitsAcChrominanceClip, kValAcChrominanceClip, 41);

// The standard tables, with the reduced AC tables on request: ids 0 for Y, 1 for chroma.
JpgResult StandardHuffman(Encoder* e, bool reduced) {
  e->dcSpec[0] = &kDcLuminance;
  e->acSpec[0] = reduced ? &kAcLuminanceClip : &kAcLuminance;
  e->dcSpec[1] = &kDcChrominance;
  e->acSpec[1] = reduced ? &kAcChrominanceClip : &kAcChrominance;
  for (int c = 0; c < 3; ++c) e->comp[c].td = e->comp[c].ta = c == 0 ? 0 : 1;
  for (int t = 0; t < 2; ++t) {
    const JpgResult result = MakeCodeTable(*e->dcSpec[t], &e->dcCodes[t]);
    if (result) return result;
    const JpgResult acResult = MakeCodeTable(*e->acSpec[t], &e->acCodes[t]);
    if (acResult) return acResult;
  }
  return JPG_OK;
}

// A source's Huffman tables under their own ids. A DC table may only code categories 0-11.
JpgResult CopyHuffman(Encoder* e, const int32_t td[3], const int32_t ta[3],
                      const HuffmanSpec* const dc[4], const HuffmanSpec* const ac[4]) {
  for (int c = 0; c < e->components; ++c) {
    if (td[c] < 0 || td[c] > 3 || ta[c] < 0 || ta[c] > 3) return JPG_ERR_ARGUMENT;
    EncComponent& k = e->comp[c];
    k.td = td[c];
    k.ta = ta[c];
    e->ownDc[k.td] = *dc[k.td];
    e->ownAc[k.ta] = *ac[k.ta];
    const HuffmanSpec& spec = e->ownDc[k.td];
    for (int i = 0, n = spec.SymbolCount(); i < n; ++i)
      if (spec.symbols[i] > 11) return JPG_ERR_ARGUMENT;
    e->dcSpec[k.td] = &e->ownDc[k.td];
    e->acSpec[k.ta] = &e->ownAc[k.ta];
    JpgResult result = MakeCodeTable(e->ownDc[k.td], &e->dcCodes[k.td]);
    if (!result) result = MakeCodeTable(e->ownAc[k.ta], &e->acCodes[k.ta]);
    if (result) return result;
  }
  return JPG_OK;
}

JpgResult Create(Encoder** out, const JpgEncCreateParam* p);

// An encoder that codes a decoder's quantised blocks again: the decoder's frame, sampling,
// quantisation tables and restart interval, and its own Huffman tables unless mode 0
// (standard) or 2 (reduced) asks for others.
JpgResult CreateFromDecoder(Encoder** out, const Decoder* d, void* stream, uint32_t huffmanMode) {
  if (d->layout > 5 || d->precision != 8) return JPG_ERR_UNSUPPORTED;
  if (d->layout == 5) return JPG_ERR_ARGUMENT;  // a sampling no encoder mode has
  static constexpr uint32_t kFormats[5] = {kI420, kI422, kI440, kI444, kGrey};
  JpgEncCreateParam param{};
  param.stream = stream;
  param.width = uint32_t(d->width);
  param.height = uint32_t(d->height);
  param.bufferSize = d->reader.window;
  param.colorFormat = kFormats[d->layout];
  param.alloc = d->memory.alloc;
  param.free = d->memory.free;
  Encoder* e = nullptr;
  JpgResult result = Create(&e, &param);
  if (result) return result;
  int32_t td[3] = {}, ta[3] = {};
  for (int c = 0; c < e->components && !result; ++c) {
    EncComponent& k = e->comp[c];
    const Component& src = d->components[c];
    k.id = src.id;
    // A single component is coded one block per MCU, whatever its factors.
    if (e->components == 3) {
      k.h = src.h;
      k.v = src.v;
    }
    k.tq = src.tq;
    td[c] = src.td;
    ta[c] = src.ta;
    const uint16_t* q = src.quantLatched ? src.quant : d->quant[src.tq];
    for (int i = 0; i < 64 && !result; ++i) {
      if (q[i] > 255) result = JPG_ERR_UNSUPPORTED;  // 8-bit tables only
      if (q[i] == 0) result = JPG_ERR_DATA;
      e->quant[k.tq][i] = q[i];
    }
  }
  if (!result) {
    Layout(e);
    if (e->blocks > kMaxBlocks) result = JPG_ERR_UNSUPPORTED;
  }
  if (!result) {
    MakeScaleTables(e);
    e->quality = e->qualityClass = 0;
    if (huffmanMode == 0 || huffmanMode == 2) {
      result = StandardHuffman(e, huffmanMode == 2);
    } else {
      const HuffmanSpec* dc[4] = {&d->dcSpecs[0], &d->dcSpecs[1], &d->dcSpecs[2], &d->dcSpecs[3]};
      const HuffmanSpec* ac[4] = {&d->acSpecs[0], &d->acSpecs[1], &d->acSpecs[2], &d->acSpecs[3]};
      result = CopyHuffman(e, td, ta, dc, ac);
    }
  }
  if (result) {
    Release(e);
    return result;
  }
  e->restartInterval = e->restartToGo = d->reader.restartInterval;
  *out = e;
  return JPG_OK;
}

// An encoder made like another: its frame, sampling, tables, quality, transform mode and
// restart interval; Huffman tables as for a decoder source.
JpgResult CreateFromEncoder(Encoder** out, const Encoder* s, void* stream, uint32_t huffmanMode) {
  JpgEncCreateParam param{};
  param.stream = stream;
  param.width = uint32_t(s->width);
  param.height = s->countHeight ? 0 : uint32_t(s->height);
  param.bufferSize = s->writer.capacity;
  param.colorFormat = s->format;
  param.samplingMode = s->mode;
  param.alloc = s->memory.alloc;
  param.free = s->memory.free;
  Encoder* e = nullptr;
  JpgResult result = Create(&e, &param);
  if (result) return result;
  int32_t td[3] = {}, ta[3] = {};
  for (int c = 0; c < 3; ++c) {
    EncComponent& k = e->comp[c];
    const EncComponent& src = s->comp[c];
    k.id = src.id;
    k.h = src.h;
    k.v = src.v;
    k.tq = src.tq;
    td[c] = src.td;
    ta[c] = src.ta;
  }
  Layout(e);
  // The tables themselves: a source fed by a decoder has no quality to rebuild them from.
  std::memcpy(e->quant, s->quant, sizeof(e->quant));
  MakeScaleTables(e);
  e->quality = s->quality;
  e->qualityClass = s->qualityClass;
  e->rounding = s->rounding;
  e->restartInterval = e->restartToGo = s->restartInterval;
  if (huffmanMode == 0 || huffmanMode == 2)
    result = StandardHuffman(e, huffmanMode == 2);
  else
    result = CopyHuffman(e, td, ta, s->dcSpec, s->acSpec);
  if (result) {
    Release(e);
    return result;
  }
  *out = e;
  return JPG_OK;
}

JpgResult Create(Encoder** out, const JpgEncCreateParam* p) {
  if (p->width < 1 || p->width > kMaxDimension || p->height > kMaxDimension)
    return JPG_ERR_ARGUMENT;
  // Id 18 stands for a sampling that no encoder mode has.
  if (p->colorFormat > 23 || p->colorFormat == kOtherSampling) return JPG_ERR_ARGUMENT;
  // A counted height is rewritten in the stream of its frame header, which a header made at
  // creation is not.
  if (p->headerAtCreate && p->height == 0) return JPG_ERR_ARGUMENT;
  uint32_t mode;
  if (!FormatMode(p->colorFormat, p->samplingMode, &mode)) return JPG_ERR_UNSUPPORTED;
  const uint32_t capacity = p->bufferSize ? p->bufferSize : kDefaultCapacity;
  if (capacity > (1u << 26)) return JPG_ERR_ARGUMENT;
  Allocator memory;
  if (!MakeAllocator(&memory, p->alloc, p->free, p->user)) return JPG_ERR_MEMORY;
  auto* e = memory.New<Encoder>();
  if (!e) {
    ReleaseAllocator(&memory);
    return JPG_ERR_MEMORY;
  }
  e->memory = memory;
  e->width = int32_t(p->width);
  e->height = int32_t(p->height);
  e->countHeight = p->height == 0;
  e->thumbShift = -1;
  e->headerAtCreate = p->headerAtCreate != 0;
  e->format = p->colorFormat;
  if (SetSampling(e, mode)) {
    Release(e);
    return JPG_ERR_ARGUMENT;
  }
  e->writer.stream = p->stream;
  e->writer.io = p->ioFn;
  e->writer.capacity = capacity;
  e->writer.buffer = static_cast<uint8_t*>(memory.AllocZeroed(capacity + kReserve));
  if (!e->writer.buffer) {
    Release(e);
    return JPG_ERR_MEMORY;
  }
  const uint32_t start = StreamTell(p->stream, p->ioFn);
  e->streamStart = start == 0xFFFFFFFFu ? 0 : start;
  SetQuality(e, 85);
  if (StandardHuffman(e, false)) {
    Release(e);
    return JPG_ERR_ARGUMENT;
  }
  if (e->headerAtCreate) {
    WriteHeader(e);
    e->scanOpen = false;
    e->tablesOnly = true;
    const JpgResult result = e->writer.Flush();
    if (result) {
      Release(e);
      return result;
    }
  }
  *out = e;
  return JPG_OK;
}

// Rewrites width and height in the frame header that is already in the stream.
JpgResult RewriteSize(Encoder* e, uint32_t width, uint32_t height) {
  BitWriter& w = e->writer;
  JpgResult result = w.Flush();
  if (result) return result;
  const uint32_t back = StreamTell(w.stream, w.io);
  const uint64_t at = e->streamStart + e->heightField;
  if (at > 0x7FFFFFFF || StreamSeek(w.stream, 0, int32_t(at), w.io)) return JPG_ERR_DATA;
  const uint8_t bytes[4] = {uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8),
                            uint8_t(width)};
  for (uint8_t b : bytes)
    if (StreamWrite(w.stream, &b, 1, w.io) != 1) result = JPG_ERR_DATA;
  if (StreamSeek(w.stream, 0, int32_t(back), w.io)) return JPG_ERR_DATA;
  return result;
}

// Ends the stream: the trailer, then the counted height in the frame header.
JpgResult Finish(Encoder* e) {
  JpgResult result = WriteTrailer(e);
  if (result || !e->countHeight || e->sizeRewritten) return result;
  if (e->height < 1) return JPG_ERR_ARGUMENT;  // no row was given: no valid frame
  result = RewriteSize(e, uint32_t(e->width), uint32_t(e->height));
  if (!result) e->sizeRewritten = true;
  return result;
}

// Rewrites the whole header in place with new tables: only while the stream holds nothing but
// the header made at creation, which keeps its length.
JpgResult RewriteTableHeader(Encoder* e) {
  BitWriter& w = e->writer;
  if (!e->tablesOnly || e->ownHeaderBytes) return JPG_ERR_ARGUMENT;
  if (e->streamStart > 0x7FFFFFFF || StreamSeek(w.stream, 0, int32_t(e->streamStart), w.io))
    return JPG_ERR_DATA;
  w.used = 0;
  w.flushed = 0;
  WriteHeader(e);
  e->scanOpen = false;
  return w.Flush();
}

JpgResult SetAttacher(Encoder* e, bool on) {
  e->attacher = on;
  if (!on) return JPG_OK;
  if (!e->joinState) {
    const uint32_t size = kJoinHeader + 128 * uint32_t(kMaxBlocks);
    e->joinState = static_cast<uint8_t*>(e->memory.AllocZeroed(size));
    if (!e->joinState) {
      e->attacher = false;
      return JPG_ERR_MEMORY;
    }
    PutLe32(e->joinState, kJoinHeader + 128 * uint32_t(e->blocks));
    PutLe32(e->joinState + 4, uint32_t(e->blocks));
    e->toCapture = uint32_t(e->blocks);
    PutLe32(e->joinState + 8, e->toCapture);
  }
  // Encodings meant for joining carry no restart markers.
  e->restartInterval = 0;
  e->restartToGo = 0;
  return JPG_OK;
}

JpgResult Regeometry(Encoder* e, uint32_t mode) {
  const JpgResult result = SetSampling(e, mode);
  if (result || !e->hasIndex) return result;
  return MakeIndex(e->memory, &e->index, e->index.interval, e->mcusAcross, e->mcuRows,
                   uint32_t(e->components));
}

void Transpose(uint16_t* table) {
  for (int r = 0; r < 8; ++r)
    for (int c = r + 1; c < 8; ++c) {
      const uint16_t t = table[8 * r + c];
      table[8 * r + c] = table[8 * c + r];
      table[8 * c + r] = t;
    }
}

// ---- Joining ----

// The join state behind an encoding's EOI, checked against the encoding's own bytes.
struct JoinTail {
  const uint8_t* state;
  uint32_t blocks, start, end;  // bit positions after the first MCU and of the data's end
};

bool ReadTail(const uint8_t* data, uint32_t size, JoinTail* t) {
  if (size < 6) return false;
  const uint32_t s = GetLe32(data + size - 4);
  if (s < kJoinHeader || s > size - 6) return false;
  const uint32_t eoi = size - 6 - s;
  if (data[eoi] != 0xFF || data[eoi + 1] != 0xD9) return false;
  t->state = data + eoi + 2;
  if (GetLe32(t->state) != s || GetLe32(t->state + 8) != 0) return false;
  t->blocks = GetLe32(t->state + 4);
  if (t->blocks < 1 || t->blocks > uint32_t(kMaxBlocks) || s != kJoinHeader + 128 * t->blocks)
    return false;
  t->start = GetLe32(t->state + 24);
  t->end = GetLe32(t->state + 28);
  return t->start <= t->end && uint64_t(t->end) <= uint64_t(eoi) * 8;
}

// A decoder of an encoding, to learn its frame and tables.
struct Parsed {
  MSTREAM_HANDLE stream = nullptr;
  JPG_DECODER decoder = nullptr;
  ~Parsed() {
    if (decoder) kjlJpgDecoderDestroy(decoder);
    if (stream) MStreamClose(stream);
  }
  JpgResult Open(const uint8_t* data, uint32_t size) {
    stream = MStreamOpenFromMemoryBlock(const_cast<uint8_t*>(data), size);
    if (!stream) return JPG_ERR_MEMORY;
    JpgDecCreateParam param{};
    param.stream = stream;
    return kjlJpgDecoderCreate(&decoder, &param);
  }
  const Decoder* operator->() const { return static_cast<const Decoder*>(decoder); }
  const Decoder& operator*() const { return *static_cast<const Decoder*>(decoder); }
};

// Appends bits [from, to) of entropy-coded data, leaving out its stuffing and stuffing anew.
void AppendBits(BitWriter& w, const uint8_t* data, uint64_t from, uint64_t to) {
  for (uint64_t pos = from; pos < to;) {
    const uint64_t byte = pos / 8;
    const int bit = int(pos % 8);
    if (bit == 0 && byte > 0 && data[byte] == 0 && data[byte - 1] == 0xFF) {
      pos += 8;
      continue;
    }
    const int n = int(to - pos < uint64_t(8 - bit) ? to - pos : uint64_t(8 - bit));
    w.Put((data[byte] >> (8 - bit - n)) & ((1u << n) - 1), n);
    pos += uint64_t(n);
    if (w.used >= w.capacity) w.Flush();
  }
}

JpgResult Join(uint8_t* first, uint32_t* firstSize, uint32_t attach, const uint8_t* second,
               uint32_t secondSize) {
  JoinTail a, b;
  if (!ReadTail(first, *firstSize, &a) || !ReadTail(second, secondSize, &b)) return JPG_ERR_DATA;
  if (uint64_t(*firstSize) + secondSize > 0x7FFFFFFF) return JPG_ERR_ARGUMENT;
  Parsed one, two;
  JpgResult result = one.Open(first, *firstSize);
  if (!result) result = two.Open(second, secondSize);
  if (result) return result;
  // Single-scan encodings of one shape, whose first MCU follows their header.
  if (one->mode != DecodeMode::kSingleScan || two->mode != DecodeMode::kSingleScan)
    return JPG_ERR_DATA;
  if (uint32_t(one->blocksPerMcu) != a.blocks || uint32_t(two->blocksPerMcu) != b.blocks ||
      a.blocks != b.blocks || a.start < one->reader.scanStart || b.start < two->reader.scanStart)
    return JPG_ERR_DATA;
  MSTREAM_HANDLE out = MStreamOpenFromMemoryBlock(first, *firstSize + secondSize);
  if (!out) return JPG_ERR_MEMORY;
  // Code with the first encoding's frame and tables, from its last DC values on.
  Encoder* e = nullptr;
  result = CreateFromDecoder(&e, &*one, out, 1);
  if (result) {
    MStreamClose(out);
    return result == JPG_ERR_ARGUMENT ? JPG_ERR_DATA : result;
  }
  if (e->blocks != int32_t(a.blocks)) result = JPG_ERR_DATA;
  for (int c = 0; c < e->components; ++c) {
    int16_t dc;
    std::memcpy(&dc, a.state + 16 + 2 * c, 2);
    e->comp[c].predictor = dc;
  }
  // Nothing of the first encoding's restart interval: joinable encodings have none.
  e->restartInterval = e->restartToGo = 0;
  BitWriter& w = e->writer;
  if (!result && StreamSeek(out, 0, int32_t(a.end / 8), nullptr)) result = JPG_ERR_DATA;
  if (!result) {
    w.flushed = a.end / 8;
    w.bits = int32_t(a.end % 8);
    w.acc = w.bits ? uint32_t(first[a.end / 8] >> (8 - w.bits)) : 0;
    e->headerWritten = true;
    if (attach) {
      result = SetAttacher(e, true);
      if (!result) {
        // The joined stream's first MCU is the first encoding's.
        std::memcpy(e->joinState + kJoinHeader, a.state + kJoinHeader, 128 * a.blocks);
        e->toCapture = 0;
        PutLe32(e->joinState + 8, 0);
        PutLe32(e->joinState + 24, a.start);
      }
    }
  }
  // The second encoding's first MCU again, its DC now relative to the first's last.
  for (uint32_t i = 0; i < b.blocks && !result; ++i) {
    int16_t block[64];
    std::memcpy(block, b.state + kJoinHeader + 128 * i, 128);
    result = EncodeBlock(e, block, e->comp[e->places[i].component]);
  }
  if (!result) {
    AppendBits(w, second, b.start, b.end);
    for (int c = 0; c < e->components; ++c) {
      int16_t dc;
      std::memcpy(&dc, b.state + 16 + 2 * c, 2);
      e->comp[c].predictor = dc;
    }
    result = WriteTrailer(e);
  }
  if (!result) *firstSize = uint32_t(w.Position());
  e->trailerWritten = true;
  Release(e);
  MStreamClose(out);
  return result;
}

// Codes `count` rows from row `first` of the planes.
JpgResult EncodeRows(Encoder* e, uint8_t* planes[3], const int32_t pitches[3], uint32_t first,
                     int32_t rows) {
  if (e->trailerWritten) return JPG_ERR_ARGUMENT;
  if (e->countHeight) {
    // The height grows with the rows given, up to what the frame header can hold.
    if (int64_t(e->height) + rows > int64_t(kMaxDimension)) return JPG_ERR_ARGUMENT;
    for (int c = 1; c < PlanesUsed(e); ++c)
      if (!planes[c]) return JPG_ERR_ARGUMENT;
    e->height += rows;
    e->mcuRows = uint32_t((e->height + 8 * e->vmax - 1) / (8 * e->vmax));
  } else if (e->rowsDone >= uint32_t(e->height)) {
    return JPG_ERR_ARGUMENT;
  }
  BeginImage(e);
  if (e->format == kCoefficients) {
    // The whole image from one coefficient buffer.
    const auto* plane = reinterpret_cast<const int16_t*>(planes[0] + int64_t(first) * pitches[0]);
    const int32_t pitch = pitches[0] / 2;
    for (; e->row < e->mcuRows; Advance(e)) {
      const JpgResult result = EncodeCoefficientMcu(e, plane, pitch, e->column, e->row);
      if (result) return result;
    }
    e->rowsDone = uint32_t(e->height);
    return Finish(e);
  }
  for (int c = 1; c < PlanesUsed(e); ++c)
    if (!planes[c]) return JPG_ERR_ARGUMENT;
  // Rows past the declared height are not coded.
  uint32_t count = uint32_t(rows);
  if (count > uint32_t(e->height) - e->rowsDone) count = uint32_t(e->height) - e->rowsDone;
  if (Rgb(e->format)) {
    const int64_t base = int64_t(first) * pitches[0];
    for (int c = 0; c < 3; ++c)
      e->rgb[c] = e->format == kPlanarRgb   ? planes[c] + base
                  : e->format == kPackedRgb ? planes[0] + base + c
                                            : planes[0] + base;
    e->rgbPitch = pitches[0];
  } else {
    PointSamples(e, planes, pitches, first);
  }
  for (int c = 0; c < e->components; ++c) {
    EncComponent& k = e->comp[c];
    k.width = int32_t((int64_t(e->width) * k.h + e->hmax - 1) / e->hmax);
    k.rows = int32_t((int64_t(count) * k.v + e->vmax - 1) / e->vmax);
    if (k.oddRows && count % 2) --k.rows;
  }
  e->thumbActive = e->thumbShift >= 0 && e->thumbPlanes;
  if (e->thumbActive) {
    for (int t = 0; t < 4; ++t)
      for (int k = 0; k < 64; ++k)
        e->dequant[t][k] =
            int32_t(uint32_t(e->quant[t][k]) * uint32_t(int32_t(kIdctScale[e->thumbShift][k])));
    for (int c = 0; c < e->components; ++c) {
      EncComponent& k = e->comp[c];
      k.thumbAt = k.thumbPlane + int64_t(k.thumbRows) * k.thumbPitch;
    }
  }
  const uint32_t mcuHeight = 8 * uint32_t(e->vmax);
  const uint32_t mcuRowsOfCall = (count + mcuHeight - 1) / mcuHeight;
  for (uint32_t r = 0; r < mcuRowsOfCall; ++r) {
    for (uint32_t column = 0; column < e->mcusAcross; ++column) {
      const JpgResult result =
          Rgb(e->format) ? EncodeRgbMcu(e, column, r, count) : EncodeSampleMcu(e, column, r);
      if (result) return result;
      Advance(e);
    }
    if (e->progress && e->progress(e->row * 100 / e->mcuRows, e->progressUser))
      return JPG_ERR_STOPPED;
  }
  e->rowsDone += count;
  if (e->thumbActive) {
    // Each component's own rows of this call, at the thumbnail's scale.
    for (int c = 0; c < e->components; ++c) {
      EncComponent& k = e->comp[c];
      k.thumbRows += uint32_t((int64_t(count) * k.v / e->vmax) >> e->thumbShift);
    }
    e->thumbActive = false;
  }
  return e->writer.error;
}

// MCUs of a source decoder, its quantised blocks coded again with this encoder's tables.
JpgResult WriteDecoderMcus(Encoder* e, Decoder* d, int32_t requested) {
  if (!d || requested <= 0 || e->row >= e->mcuRows) return JPG_ERR_ARGUMENT;
  // Only the blocks of one sequential scan can be taken one MCU at a time.
  if (d->mode != DecodeMode::kSingleScan) return JPG_ERR_UNSUPPORTED;
  if (d->width != e->width || d->height != e->height || d->componentCount != e->components ||
      d->scanComponents != d->componentCount || d->blocksPerMcu != e->blocks ||
      d->scanBlocks != e->blocks || d->scanMcusAcross != e->mcusAcross ||
      d->scanMcuRows != e->mcuRows)
    return JPG_ERR_DATA;
  for (int b = 0; b < e->blocks; ++b)
    if (d->frameBlocks[b].component != e->places[b].component) return JPG_ERR_DATA;
  BeginImage(e);
  const uint64_t left = uint64_t(e->mcuRows - e->row) * e->mcusAcross - e->column;
  uint32_t count = uint64_t(requested) > left ? uint32_t(left) : uint32_t(requested);
  uint8_t* planes[3] = {reinterpret_cast<uint8_t*>(e->mcu), nullptr, nullptr};
  int32_t pitches[3] = {e->blocks * 64, 0, 0};
  JpgReadMCUBuffers buffers{planes, pitches};
  while (count--) {
    IndexUpdate(e);
    if (e->restartInterval) {
      if (e->restartToGo == 0) Restart(e);
      --e->restartToGo;
    }
    JpgReadMCURequest read{1, 1, e->column, e->row, &buffers};
    JpgResult result = ReadMcus(d, &read);
    if (result) return result;
    // Blocks cut short by a marker are no data to keep.
    if (d->mcuCut) return JPG_ERR_DATA;
    for (int b = 0; b < e->blocks; ++b) {
      result = EncodeBlock(e, e->mcu + 64 * b, e->comp[e->places[b].component]);
      if (result) return result;
      Capture(e, e->mcu + 64 * b);
    }
    Advance(e);
  }
  if (e->row >= e->mcuRows && !e->headerAtCreate) return Finish(e);
  return e->writer.error;
}

}  // namespace
}  // namespace portrix::jpeg

using namespace portrix::jpeg;

extern "C" {

PORTRIX_API JpgResult kjlJpgEncoderCreate(JPG_ENCODER* handle, const JpgEncCreateParam* param) {
  if (!handle || !param) return JPG_ERR_ARGUMENT;
  *handle = nullptr;
  Encoder* e = nullptr;
  const JpgResult result = Create(&e, param);
  if (result) return result;
  *handle = e;
  return JPG_OK;
}

PORTRIX_API JpgResult kjlJpgEncoderCreateFromDecoder(JPG_ENCODER* handle, JPG_DECODER decoder,
                                                     void* stream, uint32_t huffmanMode) {
  if (!handle || !decoder) return JPG_ERR_ARGUMENT;
  *handle = nullptr;
  Encoder* e = nullptr;
  const JpgResult result =
      CreateFromDecoder(&e, static_cast<const Decoder*>(decoder), stream, huffmanMode);
  if (result) return result;
  *handle = e;
  return JPG_OK;
}

PORTRIX_API JpgResult kjlJpgEncoderCreateFromEncoder(JPG_ENCODER* handle, JPG_ENCODER source,
                                                     void* stream, uint32_t huffmanMode) {
  if (!handle || !source) return JPG_ERR_ARGUMENT;
  *handle = nullptr;
  Encoder* e = nullptr;
  const JpgResult result =
      CreateFromEncoder(&e, static_cast<const Encoder*>(source), stream, huffmanMode);
  if (result) return result;
  *handle = e;
  return JPG_OK;
}

PORTRIX_API JpgResult kjlJpgEncoderDestroy(JPG_ENCODER handle) {
  if (!handle) return JPG_ERR_ARGUMENT;
  auto* e = static_cast<Encoder*>(handle);
  JpgResult result = JPG_OK;
  // Images after a header made at creation end with their own trailer.
  if (e->headerWritten && !e->headerAtCreate) result = Finish(e);
  Release(e);
  return result;
}

PORTRIX_API JpgResult kjlJpgEncoderSetProp(JPG_ENCODER handle, uint32_t id, const void* value,
                                           uint32_t size) {
  if (!handle || (!value && id != JPG_ENC_HEADER_BYTES)) return JPG_ERR_ARGUMENT;
  auto* e = static_cast<Encoder*>(handle);
  const auto* words = static_cast<const uint32_t*>(value);
  // Settings that shape the header cannot change under a header already written.
  const bool shapesHeader = id == JPG_ENC_QUALITY || id == JPG_ENC_HEADER_BYTES ||
                            id == JPG_ENC_IMAGE_SIZE || id == JPG_ENC_RESTART ||
                            id == JPG_ENC_SAMPLING || id == JPG_ENC_BUFFER || id == JPG_ENC_ROTATE;
  // With the tables written at creation, a new quality writes them again.
  const bool tablesAgain = id == JPG_ENC_QUALITY && e->headerAtCreate;
  if (shapesHeader && e->headerWritten && !tablesAgain) return JPG_ERR_ARGUMENT;
  switch (id) {
    case JPG_ENC_QUALITY:
      if (size < 4) return JPG_ERR_ARGUMENT;
      if (int32_t(words[0]) == e->quality) return JPG_OK;
      if (tablesAgain && !e->tablesOnly) return JPG_ERR_ARGUMENT;
      SetQuality(e, int32_t(words[0]));
      return tablesAgain ? RewriteTableHeader(e) : JPG_OK;
    case JPG_ENC_HEADER_BYTES:
      if (size && !value) return JPG_ERR_ARGUMENT;
      e->headerBytes = static_cast<const uint8_t*>(value);
      e->headerSize = value ? size : 0;
      return JPG_OK;
    case JPG_ENC_PROGRESS:
      if (size != 8) return JPG_ERR_ARGUMENT;
      e->progress = reinterpret_cast<JpgProgressFn>(static_cast<uintptr_t>(words[0]));
      e->progressUser = words[1];
      return JPG_OK;
    case JPG_ENC_IMAGE_SIZE:
      if (size != 8) return JPG_ERR_ARGUMENT;
      if (words[0] < 1 || words[0] > kMaxDimension || words[1] < 1 || words[1] > kMaxDimension)
        return JPG_ERR_ARGUMENT;
      e->width = int32_t(words[0]);
      e->height = int32_t(words[1]);
      e->countHeight = false;
      return Regeometry(e, e->mode);
    case JPG_ENC_RESTART:
      if (size != 4) return JPG_ERR_ARGUMENT;
      // Restart markers would break a join.
      if (words[0] > kMaxDimension || (e->attacher && words[0])) return JPG_ERR_ARGUMENT;
      e->restartInterval = words[0];
      return JPG_OK;
    case JPG_ENC_SAMPLING: {
      if (size != 4) return JPG_ERR_ARGUMENT;
      const uint32_t mode = words[0];
      if (mode > 4 || (mode == 4) != (e->components == 1)) return JPG_ERR_ARGUMENT;
      // Planar input follows the mode; coefficient input is laid out by it. Packed 4:2:2 is
      // read as 4:2:0 or 4:2:2; other layouts hold one sampling only.
      if (e->format <= kI444) {
        e->format = PlanarFormat(mode);
      } else if (e->format >= kYuyv && e->format <= kVyuy) {
        if (mode > 1) return JPG_ERR_ARGUMENT;
      } else if (e->format != kCoefficients && mode != e->mode) {
        return JPG_ERR_ARGUMENT;
      }
      return Regeometry(e, mode);
    }
    case JPG_ENC_BUFFER: {
      if (size != 4) return JPG_ERR_ARGUMENT;
      if (words[0] < 1 || words[0] > (1u << 26)) return JPG_ERR_ARGUMENT;
      if (words[0] == e->writer.capacity) return JPG_OK;
      auto* buffer = static_cast<uint8_t*>(e->memory.AllocZeroed(words[0] + kReserve));
      if (!buffer) return JPG_ERR_MEMORY;
      e->memory.Free(e->writer.buffer);
      e->writer.buffer = buffer;
      e->writer.capacity = words[0];
      e->writer.used = 0;
      return JPG_OK;
    }
    case JPG_ENC_ROTATE:
      if (size != 4) return JPG_ERR_ARGUMENT;
      if (words[0] == 90 || words[0] == 270) {
        for (uint16_t* table : e->quant) Transpose(table);
        MakeScaleTables(e);
      } else if (words[0] != 0 && words[0] != 180) {
        return JPG_ERR_ARGUMENT;
      }
      return JPG_OK;
    case JPG_ENC_DCT_MODE:
      if (size != 4 || words[0] > 1) return JPG_ERR_ARGUMENT;
      e->rounding = words[0] == 1;
      return JPG_OK;
    case JPG_ENC_REWRITE_SIZE:
      if (size != 8) return JPG_ERR_ARGUMENT;
      if (!e->headerWritten) return JPG_ERR_ARGUMENT;
      if (words[0] < 1 || words[0] > kMaxDimension || words[1] < 1 || words[1] > kMaxDimension)
        return JPG_ERR_ARGUMENT;
      return RewriteSize(e, words[0], words[1]);
    case JPG_ENC_INDEX_INTERVAL: {
      if (size != 4) return JPG_ERR_ARGUMENT;
      const int32_t interval = int32_t(words[0]);
      if (interval < 0 || e->countHeight) return JPG_ERR_ARGUMENT;
      if (e->hasIndex || interval == 0) return JPG_OK;
      const JpgResult result = MakeIndex(e->memory, &e->index, uint32_t(interval), e->mcusAcross,
                                         e->mcuRows, uint32_t(e->components));
      e->hasIndex = result == JPG_OK;
      return result;
    }
    case JPG_ENC_INDEX_BUDGET: {
      if (size != 4) return JPG_ERR_ARGUMENT;
      if (!e->mcuRows || e->countHeight) return JPG_ERR_ARGUMENT;
      const uint32_t interval =
          IntervalForBudget(words[0], e->mcusAcross, e->mcuRows, uint32_t(e->components));
      if (e->hasIndex && e->index.interval == interval) return JPG_OK;
      const JpgResult result = MakeIndex(e->memory, &e->index, interval, e->mcusAcross, e->mcuRows,
                                         uint32_t(e->components));
      e->hasIndex = result == JPG_OK;
      return result;
    }
    case JPG_ENC_ATTACHER:
      if (size != 4) return JPG_ERR_ARGUMENT;
      if (e->headerWritten && words[0] && !e->attacher) return JPG_ERR_ARGUMENT;
      return SetAttacher(e, words[0] != 0);
    case JPG_ENC_THUMBNAIL_SCALE: {
      if (size < 4) return JPG_ERR_ARGUMENT;
      const uint32_t v = words[0];
      if (v != 0 && v != 1 && v != 2 && v != 4 && v != 8) return JPG_ERR_ARGUMENT;
      if (e->rowsDone) return JPG_ERR_ARGUMENT;  // a thumbnail covers the whole image
      e->thumbShift = v == 0 ? -1 : __builtin_ctz(v);
      if (v == 0) e->thumbPlanes = false;
      return JPG_OK;
    }
    case JPG_ENC_THUMBNAIL_PLANES:
      if (size != 8) return JPG_ERR_ARGUMENT;
      return SetThumbnailPlanes(e, words);
    default:
      return JPG_OK;
  }
}

PORTRIX_API JpgResult kjlJpgEncoderGetProp(JPG_ENCODER handle, uint32_t id, void* value,
                                           uint32_t size) {
  if (!handle || !value) return JPG_ERR_ARGUMENT;
  auto* e = static_cast<Encoder*>(handle);
  auto* words = static_cast<uint32_t*>(value);
  switch (id) {
    case JPG_ENC_QUALITY:
      if (size != 4) return JPG_ERR_ARGUMENT;
      words[0] = uint32_t(e->quality);
      return JPG_OK;
    case JPG_ENC_DCT_MODE:
      if (size != 4) return JPG_ERR_ARGUMENT;
      words[0] = e->rounding ? 1 : 0;
      return JPG_OK;
    case JPG_ENC_FINISH: {
      if (size != 4) return JPG_ERR_ARGUMENT;
      if (!e->headerWritten) WriteHeader(e);
      const JpgResult result = Finish(e);
      if (result) return result;
      words[0] = uint32_t(e->writer.Position());
      return JPG_OK;
    }
    case JPG_ENC_INDEX:
      if (size != 8) return JPG_ERR_ARGUMENT;
      if (!e->hasIndex || e->index.toFill) return JPG_ERR_NOT_READY;
      words[0] = e->index.size;
      words[1] = uint32_t(reinterpret_cast<uintptr_t>(e->index.block));
      return JPG_OK;
    case JPG_ENC_THUMBNAIL_SIZE:
      if (size != 8) return JPG_ERR_ARGUMENT;
      if (e->thumbShift < 0) return JPG_OK;
      words[0] = (e->mcusAcross * 8 * uint32_t(e->hmax)) >> e->thumbShift;
      words[1] = (e->mcuRows * 8 * uint32_t(e->vmax)) >> e->thumbShift;
      return JPG_OK;
    default:
      return JPG_OK;
  }
}

PORTRIX_API JpgResult kjlJpgEncoderScanlines(JPG_ENCODER handle, uint8_t* planes[3],
                                             int32_t pitches[3], uint32_t* firstRow,
                                             int32_t* rows) {
  if (!handle || !planes || !pitches || !rows || *rows <= 0 || !planes[0]) return JPG_ERR_ARGUMENT;
  auto* e = static_cast<Encoder*>(handle);
  if (e->format >= kFromDecoder && e->format <= kNoRows + 1) return JPG_ERR_UNSUPPORTED;
  const JpgResult result = EncodeRows(e, planes, pitches, firstRow ? *firstRow : 0, *rows);
  // The last declared row ends the stream here, so that a failed write is reported.
  if (!result && !e->countHeight && !e->headerAtCreate && e->rowsDone >= uint32_t(e->height))
    return Finish(e);
  return result;
}

PORTRIX_API JpgResult kjlJpgEncoderDefaultScanlines(JPG_ENCODER handle, uint8_t* planes[3],
                                                    int32_t pitches[3], uint32_t* firstRow,
                                                    int32_t* rows, void* stream) {
  if (!handle || !stream || !planes || !pitches || !rows || *rows <= 0 || !planes[0])
    return JPG_ERR_ARGUMENT;
  auto* e = static_cast<Encoder*>(handle);
  if (e->format >= kFromDecoder && e->format <= kNoRows + 1) return JPG_ERR_UNSUPPORTED;
  // Whatever the previous image left unwritten goes to its own stream first.
  BitWriter& w = e->writer;
  w.Flush();
  w.stream = stream;
  w.used = 0;
  w.flushed = 0;
  w.acc = 0;
  w.bits = 0;
  w.error = JPG_OK;
  const uint32_t start = StreamTell(stream, w.io);
  e->streamStart = start == 0xFFFFFFFFu ? 0 : start;
  // Each image starts afresh: position, restarts, predictors, its own headers and trailer.
  e->column = e->row = 0;
  e->rowsDone = 0;
  e->trailerWritten = false;
  e->sizeRewritten = false;
  e->scanOpen = false;
  e->tablesOnly = false;
  if (!e->headerAtCreate) e->headerWritten = false;
  if (e->countHeight) {
    e->height = 0;
    e->mcuRows = 0;
  }
  for (EncComponent& c : e->comp) c.predictor = 0;
  if (e->attacher) {
    e->toCapture = uint32_t(e->blocks);
    PutLe32(e->joinState + 8, e->toCapture);
  }
  // The index describes the image in hand, so each image fills it anew.
  if (e->hasIndex && e->mcuRows) {
    const JpgResult made = MakeIndex(e->memory, &e->index, e->index.interval, e->mcusAcross,
                                     e->mcuRows, uint32_t(e->components));
    if (made) return made;
  }
  const JpgResult result = EncodeRows(e, planes, pitches, firstRow ? *firstRow : 0, *rows);
  const JpgResult finished = Finish(e);
  return result ? result : finished;
}

PORTRIX_API JpgResult kjlJpgEncoderAttachStream(uint8_t* first, uint32_t* firstSize,
                                                uint32_t attach, const uint8_t* second,
                                                uint32_t secondSize) {
  if (!first || !firstSize || !second) return JPG_ERR_ARGUMENT;
  return Join(first, firstSize, attach, second, secondSize);
}

PORTRIX_API JpgResult kjlJpgGetVersionInfo(uint32_t* major, uint32_t* minor, uint32_t* build,
                                           char* text, uint32_t textLength) {
  if (text && textLength < 9) return JPG_ERR_ARGUMENT;
  if (major) *major = 4;
  if (minor) *minor = 2;
  if (build) *build = 0;
  if (text) std::memcpy(text, "09172010", 9);
  return JPG_OK;
}

PORTRIX_API JpgResult kjlJpgEncoderWriteMCUs(JPG_ENCODER handle, JpgWriteMCURequest* request) {
  if (!handle || !request) return JPG_ERR_ARGUMENT;
  auto* e = static_cast<Encoder*>(handle);
  if (request->mode > 3) return JPG_ERR_ARGUMENT;
  if (request->mode == 0) {
    if (request->column != e->column || request->row != e->row) return JPG_ERR_DATA;
    return WriteDecoderMcus(e, reinterpret_cast<Decoder*>(request->buffers), request->count);
  }
  // 5-6-5 pixels are taken only from requests of their own mode, and only by that format.
  if ((request->mode == 3) != (e->format == kRgb565)) return JPG_ERR_UNSUPPORTED;
  if (request->column != e->column || request->row != e->row) return JPG_ERR_DATA;
  if (!request->buffers || !request->buffers->planes || !request->buffers->pitches ||
      request->count <= 0)
    return JPG_ERR_ARGUMENT;
  if (e->row >= e->mcuRows) return JPG_ERR_ARGUMENT;
  uint8_t** planes = request->buffers->planes;
  const int32_t* pitches = request->buffers->pitches;
  if (request->mode == 2) {
    const uint32_t f = e->format;
    if (!(f <= kI444 || f == kYuyv || f == kPacked440 || f == kSemiPlanar ||
          f == kSemiPlanarSwapped))
      return JPG_ERR_UNSUPPORTED;
    for (int c = 0; c < (Packed(f) ? 1 : e->components); ++c)
      if (!planes[c]) return JPG_ERR_ARGUMENT;
    PointSamples(e, planes, pitches, 0);
  } else if (!planes[0]) {
    return JPG_ERR_ARGUMENT;
  } else if (request->mode == 3) {
    e->rgb[0] = e->rgb[1] = e->rgb[2] = planes[0];
    e->rgbPitch = pitches[0];
  }
  BeginImage(e);
  const uint64_t left = uint64_t(e->mcuRows - e->row) * e->mcusAcross - e->column;
  uint32_t count = uint64_t(request->count) > left ? uint32_t(left) : uint32_t(request->count);
  uint32_t callColumn = 0, callRow = 0;
  while (count--) {
    JpgResult result;
    if (request->mode == 3) {
      // The call's pixels reach down to the image's last row.
      const uint32_t rows = uint32_t(e->height) - 8 * uint32_t(e->vmax) * (e->row - callRow);
      result = EncodeRgbMcu(e, callColumn, callRow, rows);
    } else if (request->mode == 1) {
      result = EncodeCoefficientMcu(e, reinterpret_cast<const int16_t*>(planes[0]), pitches[0],
                                    callColumn, callRow);
    } else {
      // Edges are judged against the image from the call's first MCU.
      for (int c = 0; c < e->components; ++c) {
        EncComponent& k = e->comp[c];
        const int64_t w = (int64_t(e->width) * k.h + e->hmax - 1) / e->hmax;
        const int64_t h = (int64_t(e->height) * k.v + e->vmax - 1) / e->vmax -
                          (k.oddRows && e->height % 2 ? 1 : 0);
        // Call-relative positions of this MCU map onto the image at these offsets.
        const int64_t x0 = int64_t(8) * k.h * (int64_t(e->column) - callColumn);
        const int64_t y0 = int64_t(8) * k.v * (int64_t(e->row) - callRow);
        k.width = int32_t(w - x0);
        k.rows = int32_t(h - y0);
      }
      result = EncodeSampleMcu(e, callColumn, callRow);
    }
    if (result) return result;
    ++callColumn;
    const uint32_t before = e->row;
    Advance(e);
    if (e->row != before) {
      callColumn = 0;
      ++callRow;
    }
  }
  if (e->row >= e->mcuRows && !e->headerAtCreate) return Finish(e);
  return e->writer.error;
}

}  // extern "C"
