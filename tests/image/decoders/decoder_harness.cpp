/*
 * Runs a file through a decoder component and brings the result to 8-bit RGBA. Decode creates a
 * ComponentObject, opens the file, applies the options, then fetches rows one by one until none
 * are left; ToRgba converts them at the end. The settings must come before the first row, because
 * the decoders refuse them later. The first checked step that fails ends the run, and its status
 * and stage stay in the Picture. ReferencePng decodes the same kind of file with libpng alone, and
 * CountDifferences compares the two pictures.
 */
#include "decoder_harness.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "portrix/bitmap.h"
#include "portrix/component_manager.h"
#include "portrix/stream.h"

namespace portrix::test {

// The manager comes first because the creator takes it. If creation fails, object_ is null and the
// other calls must not be made, as funcs() reads the function table through it; check object()
// first, as Decode does.
ComponentObject::ComponentObject(MCODEC_CREATOR creator) {
  KMCM_Create(nullptr, &manager_);
  if (creator(manager_, &object_) != 0) object_ = nullptr;
}

// The component goes before the stream it was given, and the manager last. The file bytes outlive
// all three, since members are destroyed after this body.
ComponentObject::~ComponentObject() {
  if (object_) funcs()->Destroy(object_);
  if (stream_) MStreamClose(static_cast<MSTREAM_HANDLE>(stream_));
  KMCM_Destroy(manager_);
}

// Keeps a copy of the file, so that the memory behind the stream lives as long as the object. Call
// it once for each object, as there is room for one stream.
MSTATUS ComponentObject::Init(const std::vector<uint8_t>& file) {
  file_ = file;
  // An empty vector may have a null data pointer. The extra byte gives a real address, while the
  // stream still gets the size 0 of the caller's file.
  if (file_.empty()) file_.push_back(0);
  stream_ = MStreamOpenFromMemoryBlock(file_.data(), uint32_t(file.size()));
  return funcs()->Init(object_, stream_);
}

MSTATUS ComponentObject::Rows(uint8_t* to, int32_t pitch, uint32_t* first, uint32_t* count) {
  // The call takes three planes; packed pixels use the first, so the others are null with pitch 0.
  uint8_t* planes[3] = {to, nullptr, nullptr};
  int32_t pitches[3] = {pitch, 0, 0};
  return funcs()->DecScanlines(object_, planes, pitches, first, count);
}

namespace {

// Scales a field of `bits` bits to 0..255, rounding down: a 5-bit 31 gives 255 and 16 gives 4080 /
// 31 = 131.
uint8_t Widen(uint32_t v, uint32_t bits) { return uint8_t(v * 255 / ((1u << bits) - 1)); }

// Needs the colour id, size, pitch and native rows of the picture to be set already.
void ToRgba(Picture* p, const std::vector<uint8_t>& palette) {
  const uint32_t bits = MdUtilsGetColorDepth(p->colourId);
  p->rgba.assign(size_t(p->width) * p->height * 4, 0);
  for (int32_t y = 0; y < p->height; ++y) {
    const uint8_t* row = p->native.data() + size_t(y) * p->pitch;
    for (int32_t x = 0; x < p->width; ++x) {
      uint8_t* out = &p->rgba[(size_t(y) * p->width + x) * 4];
      uint32_t v = 0;
      if (bits < 8) {
        // Pixels below 8 bits are packed from the high bits down: at 4 bits, pixel 1 is the low
        // half of byte 0.
        v = row[x * bits / 8] >> (8 - bits - x * bits % 8) & ((1u << bits) - 1);
      }
      const uint8_t* px = row + x * (bits / 8);
      const uint32_t id = p->colourId;
      if (id >= 22 && id <= 25) {
        const uint32_t index = bits < 8 ? v : px[0];
        // Decode passes either no palette or all 256 entries, so an index has no entry just when
        // the decoder reported none; such pixels become transparent black.
        const uint8_t* e = index * 4 + 4 <= palette.size() ? &palette[index * 4] : nullptr;
        out[0] = e ? e[2] : 0, out[1] = e ? e[1] : 0, out[2] = e ? e[0] : 0;
        out[3] = e ? e[3] : 0;
      } else if (id >= 26 && id <= 29) {
        const uint8_t g = bits < 8 ? Widen(v, bits) : px[0];
        out[0] = out[1] = out[2] = g, out[3] = 255;
      } else if (id == 30) {
        out[0] = out[1] = out[2] = px[0], out[3] = px[1];
      } else if (id == 2) {
        out[0] = px[2], out[1] = px[1], out[2] = px[0], out[3] = 255;
      } else if (id == 5 || id == 32 || id == 17) {
        // Little-endian words with blue in the low bits. The id sets the field widths: 5 is 5-6-5,
        // 32 is 5-5-5 and 17 is 4-4-4. For id 5, 0xF81F splits into 31, 0 and 31 and gives 255, 0,
        // 255.
        const uint32_t w = px[0] | px[1] << 8;
        const uint32_t rb = id == 17 ? 4 : 5, gb = id == 5 ? 6 : id == 17 ? 4 : 5;
        const uint32_t bb = rb;
        out[0] = Widen(w >> (gb + bb) & ((1u << rb) - 1), rb);
        out[1] = Widen(w >> bb & ((1u << gb) - 1), gb);
        out[2] = Widen(w & ((1u << bb) - 1), bb);
        out[3] = 255;
      } else if (id == 34) {
        out[0] = px[3], out[1] = px[2], out[2] = px[1], out[3] = 255;
      } else {
        out[0] = px[2], out[1] = px[1], out[2] = px[0], out[3] = px[3];
      }
    }
  }
}

}  // namespace

Picture Decode(MCODEC_CREATOR creator, const std::vector<uint8_t>& file,
               const DecodeOptions& options) {
  Picture p;
  ComponentObject c(creator);
  // Keeps the status and stage of a failed step and says whether to stop; each caller returns the
  // picture at once, so the first failure is the one reported.
  auto failed = [&](MSTATUS r, const char* stage) {
    if (r) {
      p.result = r;
      p.stage = stage;
    }
    return r != 0;
  };
  if (!c.object()) {
    p.result = 4;
    p.stage = "create";
    return p;
  }
  if (failed(c.Init(file), "init")) return p;
  uint32_t typeId = 0;
  c.funcs()->GetTypeID(c.object(), &typeId);
  const bool gif = typeId == MCODEC_ID_GIF_DECODER, bmp = typeId == MCODEC_ID_BMP_DECODER;
  if (failed(c.Get(MCODEC_PROP_COLOR_ID, &p.colourId, 4), "colour id")) return p;
  int32_t size[2] = {options.width, options.height};
  if ((options.width || options.height) && failed(c.Set(MCODEC_PROP_OUTPUT_SIZE, size, 8), "size"))
    return p;
  // Read back and not taken from the request, since the decoder fits the size to the picture's
  // proportions.
  if (failed(c.Get(MCODEC_PROP_OUTPUT_SIZE, size, 8), "output size")) return p;
  if (bmp && options.topRowFirst) {
    int32_t one = 1;
    if (failed(c.Set(0x1203, &one, 4), "row order")) return p;
  }
  if (gif) {
    int32_t index = options.frame;
    // The result is not looked at here; the frame query just below is the step that is checked.
    c.Set(0x1301, &index, 4);
    uint8_t frame[32];
    if (failed(c.Get(0x1305, frame, 32), "frame")) return p;
    // The 16-bit fields are little-endian: bytes 0x2C 0x01 make 300. The frame's own size then
    // replaces the output size, as its rows are that wide and not as wide as the screen.
    p.left = frame[0] | frame[1] << 8;
    p.top = frame[2] | frame[3] << 8;
    size[0] = frame[4] | frame[5] << 8;
    size[1] = frame[6] | frame[7] << 8;
    if (frame[24]) p.transparentIndex = frame[28];
  }
  uint32_t alpha = 0;
  c.Get(MCODEC_PROP_ALPHA, &alpha, 4);
  uint32_t paletteBytes = 0;
  std::vector<uint8_t> palette;
  c.Get(MCODEC_PROP_PALETTE_SIZE, &paletteBytes, 4);
  if (paletteBytes) {
    // Room for 256 entries whatever the decoder reports, with zeros after the last one, so that an
    // 8-bit index in ToRgba stays inside.
    palette.assign(1024, 0);
    if (failed(
            c.Get(MCODEC_PROP_PALETTE, palette.data(), paletteBytes < 1024 ? paletteBytes : 1024),
            "palette"))
      return p;
  }
  p.width = size[0];
  p.height = size[1];
  // The alpha property is not enough: the pixel format must also have a place for alpha, in the
  // pixel or in the palette entry.
  p.hasAlpha =
      alpha && (p.colourId == 30 || p.colourId == 37 || (p.colourId >= 22 && p.colourId <= 25));
  // Rows are rounded up to 32 bits: 3 pixels at 24 bits are 72 bits, giving (72 + 31) / 32 * 4 =
  // 12 bytes.
  p.pitch = int32_t((MdUtilsGetColorDepth(p.colourId) * uint32_t(p.width) + 31) / 32 * 4);
  p.native.assign(size_t(p.pitch) * p.height + p.pitch, 0);
  // Calls go on until the decoder reports no more rows. PNG passes come back to the rows of
  // earlier passes and complete them in place; BMP and GIF rows are whole, placed by their index.
  const bool png = typeId == MCODEC_ID_PNG_DECODER;
  std::vector<uint8_t> scratch(size_t(p.pitch), 0);
  for (int call = 0;; ++call) {
    // An interlaced PNG has seven passes, so a decoder that ends at all stays below eight calls a
    // row. For height 2 the limit is 24 calls.
    if (call > 8 * (p.height + 1)) {
      failed(1, "endless rows");
      return p;
    }
    uint32_t first = 0, count = 1;
    // A PNG row is decoded straight into its place, so a later pass finds the pixels of the
    // earlier ones: with height 4, call 5 is row 1 of the second pass. The other formats name the
    // row only on return, hence the scratch row.
    uint8_t* to = png ? &p.native[size_t(call % p.height) * p.pitch] : scratch.data();
    if (failed(c.Rows(to, p.pitch, &first, &count), "rows")) return p;
    if (count == 0) break;
    if (count != 1 || first >= uint32_t(p.height) || (png && first != uint32_t(call % p.height))) {
      failed(1, "row index");
      return p;
    }
    if (!png) std::copy(scratch.begin(), scratch.end(), p.native.begin() + size_t(first) * p.pitch);
  }
  ToRgba(&p, palette);
  return p;
}

std::vector<uint8_t> ReferencePng(const std::vector<uint8_t>& file, int32_t* width,
                                  int32_t* height) {
  struct Source {
    const std::vector<uint8_t>* bytes;
    size_t at;
  } source{&file, 0};
  // Both vectors are declared before setjmp, so the jump back from an error does not leave their
  // scope.
  std::vector<uint8_t> rgba;
  std::vector<png_bytep> rows;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back to this point, where everything is released and an empty
  // result marks the failure.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    rgba.clear();
    return rgba;
  }
  png_set_read_fn(png, &source, [](png_structp p, png_bytep data, png_size_t n) {
    auto* s = static_cast<Source*>(png_get_io_ptr(p));
    // png_error does not return, so the copy below is not reached with too few bytes left.
    if (s->at + n > s->bytes->size()) png_error(p, "short");
    std::memcpy(data, s->bytes->data() + s->at, n);
    s->at += n;
  });
  png_read_info(png, info);
  // Together these bring each PNG to four 8-bit channels, which the buffer size below relies on.
  // They must be set before png_read_update_info, which applies them to the info.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  *width = int32_t(png_get_image_width(png, info));
  *height = int32_t(png_get_image_height(png, info));
  rgba.resize(size_t(*width) * *height * 4);
  rows.resize(size_t(*height));
  // Taken after the resize, which may move the buffer. png_read_image fills the rows through these
  // pointers, all passes included.
  for (int32_t y = 0; y < *height; ++y) rows[size_t(y)] = &rgba[size_t(y) * *width * 4];
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return rgba;
}

int CountDifferences(const Picture& a, const std::vector<uint8_t>& rgba, int tolerance,
                     bool compareAlpha) {
  // Buffers of unequal size cannot be compared; -1 stands apart from any count.
  if (a.rgba.size() != rgba.size()) return -1;
  int differences = 0;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const int channels = compareAlpha ? 4 : 3;
    for (int k = 0; k < channels; ++k) {
      if (std::abs(int(a.rgba[i + k]) - int(rgba[i + k])) > tolerance) {
        ++differences;
        // One channel out of tolerance is enough, and leaving the loop counts the pixel once.
        break;
      }
    }
  }
  return differences;
}

}  // namespace portrix::test
