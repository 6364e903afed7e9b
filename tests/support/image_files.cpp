#include "support/image_files.h"

#include <png.h>

#include <cstring>

namespace portrix::test {

void PutLe(Bytes* b, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) b->push_back(uint8_t(value >> (8 * i)));
}

Bytes MakeBmp(const BmpSpec& s) {
  Bytes info;
  const bool core = s.headerSize == 12;
  PutLe(&info, s.headerSize, 4);
  if (core) {
    PutLe(&info, uint32_t(s.width), 2);
    PutLe(&info, uint32_t(s.height), 2);
    PutLe(&info, 1, 2);
    PutLe(&info, s.bits, 2);
  } else {
    PutLe(&info, uint32_t(s.width), 4);
    PutLe(&info, uint32_t(s.height), 4);
    PutLe(&info, 1, 2);
    PutLe(&info, s.bits, 2);
    PutLe(&info, s.compression, 4);
    PutLe(&info, uint32_t(s.pixels.size()), 4);
    PutLe(&info, 2835, 4);
    PutLe(&info, 2835, 4);
    PutLe(&info, s.coloursUsed, 4);
    PutLe(&info, 0, 4);
    for (uint32_t m : s.masks) PutLe(&info, m, 4);
    if (info.size() < s.headerSize) info.resize(s.headerSize, 0);
  }
  Bytes palette;
  for (uint32_t c : s.palette) {
    palette.push_back(uint8_t(c));
    palette.push_back(uint8_t(c >> 8));
    palette.push_back(uint8_t(c >> 16));
    if (!core) palette.push_back(0);
  }
  const uint32_t offset = uint32_t(14 + info.size() + palette.size());
  Bytes file = {'B', 'M'};
  PutLe(&file, uint32_t(offset + s.pixels.size()), 4);
  PutLe(&file, 0, 4);
  PutLe(&file, offset, 4);
  file.insert(file.end(), info.begin(), info.end());
  file.insert(file.end(), palette.begin(), palette.end());
  file.insert(file.end(), s.pixels.begin(), s.pixels.end());
  return file;
}

namespace {

void PutTable(Bytes* b, const std::vector<uint32_t>& table) {
  for (uint32_t c : table) {
    b->push_back(uint8_t(c >> 16));
    b->push_back(uint8_t(c >> 8));
    b->push_back(uint8_t(c));
  }
}

uint8_t TableBits(size_t entries) {
  uint8_t bits = 0;
  while ((2u << bits) < entries) ++bits;
  return bits;  // the packed field: 2^(bits + 1) entries
}

}  // namespace

Bytes GifData(uint8_t codeSize, const std::vector<uint32_t>& codes) {
  // Codes are written at the size the decoder reads them: it grows when the next free code
  // reaches 2^size, and a clear code starts over.
  Bytes packed;
  uint32_t bits = 0, count = 0, size = codeSize + 1u, next = (1u << codeSize) + 2;
  bool afterClear = true;
  for (uint32_t code : codes) {
    bits |= code << count;
    count += size;
    while (count >= 8) {
      packed.push_back(uint8_t(bits));
      bits >>= 8;
      count -= 8;
    }
    if (code == 1u << codeSize) {
      size = codeSize + 1u;
      next = (1u << codeSize) + 2;
      afterClear = true;
    } else if (afterClear) {
      afterClear = false;
    } else if (next < 4096) {
      if (++next == 1u << size && size < 12) ++size;
    }
  }
  if (count) packed.push_back(uint8_t(bits));
  Bytes data = {codeSize};
  for (size_t at = 0; at < packed.size(); at += 255) {
    const size_t n = packed.size() - at < 255 ? packed.size() - at : 255;
    data.push_back(uint8_t(n));
    data.insert(data.end(), packed.begin() + long(at), packed.begin() + long(at + n));
  }
  data.push_back(0);
  return data;
}

Bytes GifCodes(const Bytes& indices, uint8_t codeSize) {
  const uint32_t clear = 1u << codeSize;
  std::vector<uint32_t> codes = {clear};
  uint32_t size = codeSize + 1u, next = clear + 2;
  bool first = true;
  for (uint8_t index : indices) {
    codes.push_back(index);
    if (first) {
      first = false;
    } else if (++next == 1u << size) {
      // Clear before the code size would grow, so every code stays a literal.
      codes.push_back(clear);
      size = codeSize + 1u;
      next = clear + 2;
      first = true;
    }
  }
  codes.push_back(clear + 1);
  return GifData(codeSize, codes);
}

Bytes MakeGif(uint16_t width, uint16_t height, const std::vector<uint32_t>& globalTable,
              const std::vector<GifFrame>& frames, const Bytes& leadingBlocks) {
  Bytes file = {'G', 'I', 'F', '8', '9', 'a'};
  PutLe(&file, width, 2);
  PutLe(&file, height, 2);
  file.push_back(globalTable.empty() ? 0 : uint8_t(0x80 | TableBits(globalTable.size())));
  file.push_back(0);
  file.push_back(0);
  if (!globalTable.empty()) {
    std::vector<uint32_t> table = globalTable;
    table.resize(2u << TableBits(globalTable.size()), 0);
    PutTable(&file, table);
  }
  file.insert(file.end(), leadingBlocks.begin(), leadingBlocks.end());
  for (const GifFrame& f : frames) {
    if (f.transparentIndex >= 0 || f.delay > 0) {
      const Bytes gce = {0x21,
                         0xF9,
                         4,
                         uint8_t(f.transparentIndex >= 0 ? 1 : 0),
                         uint8_t(f.delay),
                         uint8_t(f.delay >> 8),
                         uint8_t(f.transparentIndex >= 0 ? f.transparentIndex : 0),
                         0};
      file.insert(file.end(), gce.begin(), gce.end());
    }
    file.push_back(0x2C);
    PutLe(&file, f.left, 2);
    PutLe(&file, f.top, 2);
    PutLe(&file, f.width, 2);
    PutLe(&file, f.height, 2);
    uint8_t packed = f.interlaced ? 0x40 : 0;
    if (!f.localTable.empty()) packed |= uint8_t(0x80 | TableBits(f.localTable.size()));
    file.push_back(packed);
    if (!f.localTable.empty()) {
      std::vector<uint32_t> table = f.localTable;
      table.resize(2u << TableBits(f.localTable.size()), 0);
      PutTable(&file, table);
    }
    Bytes stored = f.pixels;
    if (f.interlaced) {
      stored.clear();
      const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < f.height; y += step[pass])
          stored.insert(stored.end(), f.pixels.begin() + y * f.width,
                        f.pixels.begin() + (y + 1) * f.width);
    }
    const Bytes data = GifCodes(stored, f.codeSize);
    file.insert(file.end(), data.begin(), data.end());
  }
  file.push_back(0x3B);
  return file;
}

uint32_t PngRowBytes(const PngSpec& s) {
  const int channels = s.colourType == 0 || s.colourType == 3 ? 1
                       : s.colourType == 4                    ? 2
                       : s.colourType == 2                    ? 3
                                                              : 4;
  return (s.width * channels * s.depth + 7) / 8;
}

Bytes MakePng(const PngSpec& s) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows;
  std::vector<png_color> palette;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, s.width, s.height, s.depth, s.colourType,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  for (uint32_t c : s.palette)
    palette.push_back(png_color{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  if (!s.transparency.empty()) {
    if (s.colourType == 3) {
      png_set_tRNS(png, info, s.transparency.data(), int(s.transparency.size()), nullptr);
    } else {
      png_color_16 key{};
      key.gray = key.red = uint16_t(s.transparency[0] << 8 | s.transparency[1]);
      if (s.transparency.size() >= 6) {
        key.green = uint16_t(s.transparency[2] << 8 | s.transparency[3]);
        key.blue = uint16_t(s.transparency[4] << 8 | s.transparency[5]);
      }
      png_set_tRNS(png, info, nullptr, 0, &key);
    }
  }
  if (s.pixelsPerMetre)
    png_set_pHYs(png, info, s.pixelsPerMetre, s.pixelsPerMetre, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  const uint32_t rowBytes = PngRowBytes(s);
  Bytes data = s.rows;
  data.resize(size_t(rowBytes) * s.height, 0);
  for (uint32_t y = 0; y < s.height; ++y) rows.push_back(&data[size_t(y) * rowBytes]);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace portrix::test
