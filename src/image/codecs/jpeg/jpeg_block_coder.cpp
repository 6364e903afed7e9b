// The block coder: each block's forward transform and Huffman codes into the bit writer, MCU by
// MCU from the caller's samples, from coefficients, or from a source decoder's blocks.
#include <emmintrin.h>

#include <cstring>

#include "image/codecs/jpeg/jpeg_decoder.h"
#include "image/codecs/jpeg/jpeg_encoder.h"
#include "image/codecs/jpeg/jpeg_fdct.h"
#include "image/codecs/jpeg/jpeg_tables.h"

namespace portrix::jpeg {
namespace {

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

}  // namespace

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

}  // namespace portrix::jpeg
