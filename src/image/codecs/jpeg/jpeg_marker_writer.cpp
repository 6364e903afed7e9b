// The encoder's markers: the header with its tables, frame and scan headers, restarts and
// the trailer, and the frame size rewritten in place once a counted height is known.
#include <cstring>

#include "image/codecs/jpeg/jpeg_encoder.h"
#include "image/codecs/jpeg/jpeg_tables.h"

namespace portrix::jpeg {
namespace {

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

}  // namespace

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
  // The stream's own flush is the last place where the file can refuse the bytes.
  if (!StreamFlush(w.stream, w.io)) w.error = JPG_ERR_WRITE;
  e->trailerWritten = true;
  return w.error;
}

void Restart(Encoder* e) {
  BitWriter& w = e->writer;
  w.PadToByte();
  w.Marker(uint8_t(0xD0 + e->restartNext));
  e->restartNext = (e->restartNext + 1) & 7;
  for (EncComponent& c : e->comp) c.predictor = 0;
  e->restartToGo = e->restartInterval;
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

}  // namespace portrix::jpeg
