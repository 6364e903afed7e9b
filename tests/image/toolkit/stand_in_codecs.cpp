#include "stand_in_codecs.h"

#include <cstring>

#include "portrix/codec.h"
#include "portrix/stream.h"

namespace portrix::test {

int64_t g_blockRowsDecoded = 0;

namespace {

void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

std::vector<uint8_t> ReadAll(MSTREAM_HANDLE s) {
  std::vector<uint8_t> out(static_cast<size_t>(MStreamGetSize(s)));
  MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0);
  if (!out.empty()) out.resize(static_cast<size_t>(MStreamRead(s, out.data(), out.size())));
  return out;
}

struct Line {
  const MCODEC_FUNCS* funcs;
  std::vector<uint8_t> data;
  uint32_t width = 0, height = 0, colour = 0, next = 0;
  const uint8_t* palette = nullptr;
  const uint8_t* rows = nullptr;
};

uint32_t RowBytes(const Line* d) { return d->colour == 2 ? 3 * d->width : d->width; }

MSTATUS LineInit(void* self, void* source) {
  auto* d = static_cast<Line*>(self);
  d->data = ReadAll(static_cast<MSTREAM_HANDLE>(source));
  if (d->data.size() < 14 || d->data[0] != 'B' || d->data[1] != 'M') return 3;
  d->width = Get32(&d->data[2]);
  d->height = Get32(&d->data[6]);
  d->colour = Get32(&d->data[10]);
  size_t at = 14;
  if (d->colour == 25) d->palette = &d->data[at], at += 1024;
  if (d->width == 0 || d->height == 0 || d->data.size() < at + size_t{RowBytes(d)} * d->height) {
    return 0x1006;
  }
  d->rows = &d->data[at];
  return 0;
}
MSTATUS LineDestroy(void* self) {
  delete static_cast<Line*>(self);
  return 0;
}
MSTATUS LineTypeId(void*, uint32_t* id) {
  *id = MCODEC_ID_BMP_DECODER;
  return 0;
}
MSTATUS LineGetProp(void* self, uint32_t id, void* value, uint32_t size) {
  auto* d = static_cast<Line*>(self);
  uint32_t words[2] = {d->width, d->height};
  switch (id) {
    case MCODEC_PROP_IMAGE_SIZE:
    case MCODEC_PROP_OUTPUT_SIZE:
      if (size < 8) return 2;
      std::memcpy(value, words, 8);
      return 0;
    case MCODEC_PROP_COLOR_ID:
      std::memcpy(value, &d->colour, 4);
      return 0;
    case MCODEC_PROP_PALETTE_SIZE: {
      if (!d->palette) return 3;
      const uint32_t bytes = 1024;
      std::memcpy(value, &bytes, 4);
      return 0;
    }
    case MCODEC_PROP_PALETTE:
      if (!d->palette) return 3;
      std::memcpy(value, d->palette, size < 1024 ? size : 1024);
      return 0;
    default:
      return 2;
  }
}
MSTATUS LineSetProp(void* self, uint32_t id, void* value, uint32_t size) {
  auto* d = static_cast<Line*>(self);
  if (id == MCODEC_PROP_OUTPUT_SIZE) {
    // Cannot scale: the delivered size is written back.
    uint32_t words[2] = {d->width, d->height};
    std::memcpy(value, words, 8);
    return 0;
  }
  if (id == 0x1203 || id == 4) return 0;
  return 2;
}
MSTATUS LineScanlines(void* self, uint8_t* planes[3], int32_t pitches[3], uint32_t* first,
                      uint32_t* count) {
  auto* d = static_cast<Line*>(self);
  *first = d->next;
  uint32_t n = 0;
  while (n < *count && d->next < d->height) {
    std::memcpy(planes[0] + int64_t{n} * pitches[0], d->rows + size_t{d->next} * RowBytes(d),
                RowBytes(d));
    ++n, ++d->next;
  }
  *count = n;
  return n ? 0 : 5;
}
const MCODEC_FUNCS kLineFuncs = {LineInit,    LineDestroy, LineTypeId,     nullptr,
                                 LineGetProp, LineSetProp, {LineScanlines}};

struct Block {
  const MCODEC_FUNCS* funcs;
  std::vector<uint8_t> data;
  int32_t width = 0, height = 0;
  int32_t divisor = 1;
  int32_t req[4] = {};  // requested region, image pixels
  int32_t out[4] = {};  // aligned region, output pixels
  const uint8_t* planes[3] = {};
};

int32_t CeilDiv(int32_t a, int32_t b) { return (a + b - 1) / b; }

void Crop(Block* b) {
  const int32_t d = b->divisor, m = 16;
  auto clampTo = [](int32_t v, int32_t hi) { return v < hi ? v : hi; };
  int32_t l = b->req[0] / d, t = b->req[1] / d, r = CeilDiv(b->req[2], d),
          bt = CeilDiv(b->req[3], d);
  int32_t L = clampTo(clampTo(d * l, b->width) / m * m, b->width);
  int32_t T = clampTo(clampTo(d * t, b->height) / m * m, b->height);
  int32_t R = clampTo(CeilDiv(clampTo(d * r, b->width), m) * m, b->width);
  int32_t B = clampTo(CeilDiv(clampTo(d * bt, b->height), m) * m, b->height);
  b->out[0] = L / d, b->out[1] = T / d, b->out[2] = CeilDiv(R, d), b->out[3] = CeilDiv(B, d);
}

MSTATUS BlockInit(void* self, void* source) {
  auto* b = static_cast<Block*>(self);
  b->data = ReadAll(static_cast<MSTREAM_HANDLE>(source));
  if (b->data.size() < 10 || b->data[0] != 0xFF || b->data[1] != 0xD8) return 0x1006;
  b->width = static_cast<int32_t>(Get32(&b->data[2]));
  b->height = static_cast<int32_t>(Get32(&b->data[6]));
  const size_t luma = size_t(b->width) * b->height, chroma = luma / 4;
  if (b->width < 2 || b->height < 2 || b->width % 2 || b->height % 2 ||
      b->data.size() < 10 + luma + 2 * chroma) {
    return 0x1006;
  }
  b->planes[0] = &b->data[10];
  b->planes[1] = b->planes[0] + luma;
  b->planes[2] = b->planes[1] + chroma;
  b->req[2] = b->width, b->req[3] = b->height;
  Crop(b);
  return 0;
}
MSTATUS BlockDestroy(void* self) {
  delete static_cast<Block*>(self);
  return 0;
}
MSTATUS BlockTypeId(void*, uint32_t* id) {
  *id = MCODEC_ID_JPEG_DECODER;
  return 0;
}
MSTATUS BlockGetProp(void* self, uint32_t id, void* value, uint32_t size) {
  auto* b = static_cast<Block*>(self);
  int32_t words[4] = {};
  switch (id) {
    case MCODEC_PROP_ACCESS_CLASS:
      words[0] = 4;
      break;
    case MCODEC_PROP_IMAGE_SIZE:
      words[0] = b->width, words[1] = b->height;
      break;
    case MCODEC_PROP_REGION:
      std::memcpy(words, b->out, 16);
      break;
    case MCODEC_PROP_OUTPUT_SIZE:
      words[0] = b->out[2] - b->out[0], words[1] = b->out[3] - b->out[1];
      break;
    case MCODEC_PROP_COLOR_ID:
      words[0] = 15;
      break;
    case 0xFF01:
      words[0] = words[1] = 16;
      break;
    default:
      return 2;
  }
  std::memcpy(value, words, size < 16 ? size : 16);
  return 0;
}
MSTATUS BlockSetProp(void* self, uint32_t id, void* value, uint32_t size) {
  auto* b = static_cast<Block*>(self);
  if (id == MCODEC_PROP_REGION && size == 16) {
    std::memcpy(b->req, value, 16);
    Crop(b);
    return 0;
  }
  if (id == MCODEC_PROP_OUTPUT_SIZE && size == 8) {
    int32_t wh[2];
    std::memcpy(wh, value, 8);
    for (int32_t d : {1, 2, 4, 8}) {
      if (CeilDiv(b->req[2], d) - b->req[0] / d == wh[0] &&
          CeilDiv(b->req[3], d) - b->req[1] / d == wh[1]) {
        b->divisor = d;
        Crop(b);
        return 0;
      }
    }
    b->divisor = 1;
    return 3;
  }
  if (id == 0x1002) return 0;
  return 2;
}
MSTATUS BlockScanlines(void* self, uint8_t* planes[3], int32_t pitches[3], uint32_t* first,
                       uint32_t* count) {
  auto* b = static_cast<Block*>(self);
  const int32_t d = b->divisor;
  *first = static_cast<uint32_t>(b->out[1]);
  for (int32_t y = b->out[1]; y < b->out[3]; ++y) {
    for (int32_t x = b->out[0]; x < b->out[2]; ++x) {
      const int32_t sx = x * d < b->width ? x * d : b->width - 1;
      const int32_t sy = y * d < b->height ? y * d : b->height - 1;
      planes[0][int64_t{y - b->out[1]} * pitches[0] + (x - b->out[0])] =
          b->planes[0][int64_t{sy} * b->width + sx];
      if ((y - b->out[1]) % 2 == 0 && (x - b->out[0]) % 2 == 0) {
        for (int p = 1; p < 3; ++p) {
          planes[p][int64_t{(y - b->out[1]) / 2} * pitches[p] + (x - b->out[0]) / 2] =
              b->planes[p][int64_t{sy / 2} * (b->width / 2) + sx / 2];
        }
      }
    }
    ++g_blockRowsDecoded;
  }
  *count = static_cast<uint32_t>(b->out[3] - b->out[1]);
  return 0;
}
const MCODEC_FUNCS kBlockFuncs = {BlockInit,    BlockDestroy, BlockTypeId,     nullptr,
                                  BlockGetProp, BlockSetProp, {BlockScanlines}};

// Encoder: takes I420 (old id 15) or grey (29); writes the quality byte, then the planes' rows
// packed, all of it in Destroy, as encoders that buffer their output do.
struct Encoder {
  const MCODEC_FUNCS* funcs;
  MSTREAM_HANDLE stream = nullptr;
  uint32_t width = 0, height = 0, colour = 15, quality = 0, rows = 0;
  std::vector<uint8_t> out;
};

MSTATUS EncInit(void* self, void* source) {
  auto* e = static_cast<Encoder*>(self);
  const auto* info = static_cast<const MCODEC_ENCODE_INFO*>(source);
  e->stream = info->stream;
  e->width = info->width;
  e->height = info->height;
  return 0;
}
MSTATUS EncDestroy(void* self) {
  auto* e = static_cast<Encoder*>(self);
  MSTATUS r = 0;
  if (e->stream) {
    const uint8_t q = static_cast<uint8_t>(e->quality);
    if (MStreamWrite(e->stream, &q, 1) != 1) r = 0x1007;
    if (!e->out.empty() &&
        MStreamWrite(e->stream, e->out.data(), static_cast<uint32_t>(e->out.size())) !=
            static_cast<int32_t>(e->out.size())) {
      r = 0x1007;
    }
  }
  delete e;
  return r;
}
MSTATUS EncTypeId(void*, uint32_t* id) {
  *id = MCODEC_ID_JPEG_ENCODER;
  return 0;
}
MSTATUS EncGetProp(void*, uint32_t, void*, uint32_t) { return 2; }
MSTATUS EncSetProp(void* self, uint32_t id, void* value, uint32_t size) {
  auto* e = static_cast<Encoder*>(self);
  uint32_t v = 0;
  std::memcpy(&v, value, 4);
  if (id == 0x2002) {
    if (v != 15 && v != 29)
      std::memcpy(value, &e->colour, 4);
    else
      e->colour = v;
    return 0;
  }
  if (id == 0x2101) {
    e->quality = v;
    return 0;
  }
  return 2;
}
MSTATUS EncScanlines(void* self, uint8_t* planes[3], int32_t pitches[3], uint32_t* count) {
  auto* e = static_cast<Encoder*>(self);
  for (uint32_t y = 0; y < *count && e->rows < e->height; ++y, ++e->rows) {
    const uint8_t* row = planes[0] + int64_t{y} * pitches[0];
    e->out.insert(e->out.end(), row, row + e->width);
    if (e->colour == 15 && e->rows % 2 == 0) {
      for (int p = 1; p < 3; ++p) {
        const uint8_t* c = planes[p] + int64_t{y / 2} * pitches[p];
        e->out.insert(e->out.end(), c, c + (e->width + 1) / 2);
      }
    }
  }
  return 0;
}
const MCODEC_FUNCS kEncoderFuncs = {EncInit,    EncDestroy, EncTypeId, nullptr,
                                    EncGetProp, EncSetProp, {nullptr}};

}  // namespace

MSTATUS CreateEncoder(KMCM_MANAGER*, void** object) {
  static MCODEC_FUNCS funcs = [] {
    MCODEC_FUNCS f = kEncoderFuncs;
    f.EncScanlines = EncScanlines;
    return f;
  }();
  auto* e = new Encoder;
  e->funcs = &funcs;
  *object = e;
  return 0;
}

std::vector<uint8_t> LineImage(uint32_t width, uint32_t height, uint32_t colour,
                               const std::vector<uint8_t>& palette,
                               const std::vector<uint8_t>& rows) {
  std::vector<uint8_t> v = {'B', 'M'};
  Put32(v, width);
  Put32(v, height);
  Put32(v, colour);
  v.insert(v.end(), palette.begin(), palette.end());
  v.insert(v.end(), rows.begin(), rows.end());
  return v;
}

std::vector<uint8_t> BlockImage(uint32_t width, uint32_t height, const std::vector<uint8_t>& y,
                                const std::vector<uint8_t>& u, const std::vector<uint8_t>& v) {
  std::vector<uint8_t> out = {0xFF, 0xD8};
  Put32(out, width);
  Put32(out, height);
  out.insert(out.end(), y.begin(), y.end());
  out.insert(out.end(), u.begin(), u.end());
  out.insert(out.end(), v.begin(), v.end());
  return out;
}

MSTATUS CreateLineDecoder(KMCM_MANAGER*, void** object) {
  auto* d = new Line;
  d->funcs = &kLineFuncs;
  *object = d;
  return 0;
}

MSTATUS CreateBlockDecoder(KMCM_MANAGER*, void** object) {
  auto* b = new Block;
  b->funcs = &kBlockFuncs;
  *object = b;
  return 0;
}

StandInManager::StandInManager() {
  KMCM_Create(nullptr, &cm);
  KMCM_RegisterEx(cm, MCODEC_ID_BMP_DECODER, MCODEC_CLASS_DECODER, MCODEC_SUBTYPE_BMP,
                  MCODEC_PRIORITY, CreateLineDecoder);
  KMCM_RegisterEx(cm, MCODEC_ID_JPEG_DECODER, MCODEC_CLASS_DECODER, MCODEC_SUBTYPE_JPEG,
                  MCODEC_PRIORITY, CreateBlockDecoder);
  KMCM_RegisterEx(cm, MCODEC_ID_JPEG_ENCODER, MCODEC_CLASS_ENCODER, MCODEC_SUBTYPE_JPEG,
                  MCODEC_PRIORITY, CreateEncoder);
  g_blockRowsDecoded = 0;
}

StandInManager::~StandInManager() { KMCM_Destroy(cm); }

}  // namespace portrix::test
