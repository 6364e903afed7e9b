// The decoder context and the stages behind the exported decoder calls.
#pragma once

#include <cstdint>

#include "image/codecs/jpeg/jpeg_bit_reader.h"
#include "image/codecs/jpeg/jpeg_huffman.h"
#include "image/codecs/jpeg/jpeg_index.h"
#include "image/codecs/jpeg/jpeg_platform.h"
#include "portrix/kjl_jpeg.h"

namespace portrix::jpeg {

constexpr int kMaxBlocksPerMcu = 48;
// A file may carry no more scans than this; each costs a reader and a pass per MCU row.
constexpr int kMaxScans = 1000;
constexpr uint32_t kScanWindow = 2048;
constexpr uint32_t kMinWindow = 512;
constexpr uint32_t kMaxWindow = 1u << 24;

enum class DecodeMode : uint8_t { kSingleScan = 0, kProgressive = 1, kMultiScan = 2 };
enum class State : uint8_t {
  kHeader = 0,
  kScanReady = 1,
  kDecoding = 2,
  kComplete = 3,
  kMultiScan = 4
};
enum class BlockKind : uint8_t { kSequential, kDcFirst, kAcFirst, kDcRefine, kAcRefine };

struct Component {
  uint8_t* plane;
  int32_t pitch;
  int32_t width, height;  // pixels at full size
  uint32_t id;
  int32_t index;
  int32_t h, v;
  int32_t tq, td, ta;
  int32_t dcPredictor;
  int32_t blocksAcross, blocksDown;  // in the scan's MCU
  int32_t firstBlock;                // index of its first block in the frame MCU
  bool quantLatched;                 // its table was fixed at its first scan
  uint16_t quant[64];                // natural order
  int32_t dequant[64];               // quant x the IDCT scaling of the output size
};

struct BlockPlace {
  uint8_t component;   // frame index
  uint8_t x, y;        // offset in component pixels inside the MCU
  uint8_t frameBlock;  // index of the block in the frame MCU
};

// One scan of a progressive or multi-scan image: where its data starts and what it needs to
// decode its share of each MCU row.
struct ScanRecord {
  ScanRecord* next;
  BitReader reader;
  BlockKind kind;
  int32_t ns;
  int32_t components[4];  // frame indices, in SOS order
  int32_t dcPredictor[4];
  HuffmanDecodeTable* dc[4];
  HuffmanDecodeTable* ac[4];
  int32_t blocksPerMcu;
  BlockPlace blocks[kMaxBlocksPerMcu];
  uint32_t mcusAcross, mcuRows;  // of the scan
  uint32_t column, row;
  uint64_t total, done;  // MCUs; total drops to done when the scan fails
};

struct Decoder {
  Allocator memory;
  SharedStream shared;
  BitReader reader;

  uint32_t copied;
  JpgProgressFn progress;
  uint32_t progressUser;

  // Frame.
  int32_t precision, width, height;
  int32_t componentCount;
  int32_t hmax, vmax;
  int32_t blocksPerMcu;
  int32_t layout;
  bool rgb;
  Component components[4];
  BlockPlace frameBlocks[kMaxBlocksPerMcu];
  uint32_t mcusAcross, mcuRows;

  DecodeMode mode;
  State state;
  int32_t shift;  // output scale 1 / (1 << shift)
  bool scaleSet;
  uint32_t rowsDelivered;

  // Header bookkeeping.
  bool soi, sof, dqt, dht, sos;
  int32_t tableLimit;
  uint16_t quant[4][64];
  bool quantDefined[4];
  HuffmanDecodeTable* dcTables[4];
  HuffmanDecodeTable* acTables[4];
  HuffmanSpec dcSpecs[4], acSpecs[4];  // as DHT defined them, for re-encoding

  // The single scan of a single-scan image.
  int32_t scanCount;  // scans seen
  int32_t scanComponents;
  int32_t scanOrder[4];
  int32_t scanBlocks;
  BlockPlace scanPlaces[kMaxBlocksPerMcu];
  uint32_t scanMcusAcross, scanMcuRows;
  uint32_t column, row;  // current MCU
  bool mcuCut;           // the last MCU ran into a marker before its end

  // Progressive and multi-scan images.
  ScanRecord* firstScan;
  ScanRecord* lastScan;
  int16_t* rowCoefficients;  // one MCU row: blocksPerMcu x mcusAcross blocks
  int64_t decodedRow;        // the MCU row that rowCoefficients holds, -1 none
  uint8_t* rowWritten;       // per MCU of the row: 1 where a scan wrote, 0 where it is all zero
  uint32_t* writtenList;     // the MCUs written, writtenCount of them
  uint32_t writtenCount;

  // Random access into a single scan: the primary index, and a finer one made once the
  // primary is complete.
  IndexRecord primary, secondary;
  bool hasPrimary, hasSecondary;

  alignas(16) int16_t block[64];
  uint8_t edge[64];
};

// Marker parsing (header, frame, scans).
JpgResult ReadHeader(Decoder* d);
void SetDequantTables(Decoder* d);
// Frees a Huffman table when no reader holds it any longer.
void ReleaseTable(Decoder* d, HuffmanDecodeTable* table);

// Decoding (jpeg_decode.cpp): the rows of the whole image, MCUs by random access.
JpgResult DecodeRows(Decoder* d, uint32_t rows);
JpgResult ReadMcus(Decoder* d, JpgReadMCURequest* request);
void PointComponents(Decoder* d, uint8_t* planes[3], const int32_t pitches[3]);

// Single-scan images (jpeg_decode_single_scan.cpp): the next mcuRows MCU rows into the
// components' planes; a request whose arguments ReadMcus checked; the index properties.
JpgResult DecodeSingleScanRows(Decoder* d, uint32_t mcuRows);
JpgResult ReadSingleScanMcus(Decoder* d, JpgReadMCURequest* request);
JpgResult FillIndex(Decoder* d);
JpgResult LoadDecoderIndex(Decoder* d, const uint8_t* block, uint32_t size);
JpgResult IndexByBudget(Decoder* d, uint32_t budget);

// Progressive and multi-scan images (jpeg_decode_progressive.cpp), the same two deliveries.
JpgResult DecodeMultiScanRows(Decoder* d, uint32_t mcuRows);
JpgResult ReadMultiScanMcus(Decoder* d, JpgReadMCURequest* request);
// Puts a scan record back at the start of its data.
JpgResult StartScan(ScanRecord* s);

// Block output for both (jpeg_block_output.cpp). Where one block goes: its size in output
// pixels and how much of it lies inside the component; `inside` false: nothing is written.
struct BlockTarget {
  int32_t validWidth, validHeight;
  bool inside, whole;
};
// The target of a block at (x, y) of component c in full-size pixels. Positions in an image
// and in a call's buffers fit 32 bits (sides of at most 65535 pixels), and are kept there:
// 64-bit shifts by the scale cost the decoder a tenth of its time.
BlockTarget Classify(const Decoder* d, const Component& c, int32_t x, int32_t y);
// Writes one decoded block at out (its place in the component's plane); a cut block is grey.
void PlaceBlock(Decoder* d, const Component& c, const BlockTarget& t, uint8_t* out,
                const int16_t* block, int last, bool cut);
// Paints grey every pixel of every component that `count` MCUs from (column, row) cover, at
// (callColumn, callRow) of the caller's planes: what blocks without data give. The MCU is the
// frame's when frameMcu, else the single scan's.
struct McuSpan {
  uint32_t column, row, count;
  uint32_t callColumn, callRow;
};
void PaintGrey(Decoder* d, const McuSpan& span, bool frameMcu);
// Tells the caller's progress function; true when it asks to stop.
bool ReportProgress(Decoder* d, uint32_t done, uint32_t total);

}  // namespace portrix::jpeg
