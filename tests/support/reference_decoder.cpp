/*
 * Decodes JPEG bytes held in memory with libjpeg, either to luma at a chosen scale or to full-size
 * RGB. Both decoders check the first bytes, let a Decompression read the header, set the output
 * options before jpeg_start_decompress fixes the output size, and then read the rows in order.
 * Bytes that fail the check give an empty picture.
 */
#include "reference_decoder.h"

#include <cstdio>

// After the C headers it needs.
#include <jpeglib.h>

namespace portrix::test {
namespace {

// A decompression of the file's bytes with its header read, ended with the object.
struct Decompression {
  // d.err points at the sibling err and the source at the caller's bytes, so the object must not
  // be copied and the file must outlive it.
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  explicit Decompression(const std::vector<uint8_t>& file) {
    // The standard handler exits the process on a fatal error; after a warning decoding goes on.
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), file.size());
    jpeg_read_header(&d, TRUE);
  }
  ~Decompression() { jpeg_destroy_decompress(&d); }
  Decompression(const Decompression&) = delete;
  Decompression& operator=(const Decompression&) = delete;
};

bool IsJpeg(const std::vector<uint8_t>& file) {
  return file.size() >= 4 && file[0] == 0xFF && file[1] == 0xD8;
}

}  // namespace

ReferencePicture DecodeWithReference(const std::vector<uint8_t>& file, int scale, bool keepLuma) {
  ReferencePicture picture;
  if (!IsJpeg(file)) return picture;
  Decompression j(file);
  jpeg_decompress_struct& d = j.d;
  // Colour files hand out Y, Cb, Cr; a grey file its one sample.
  if (d.jpeg_color_space == JCS_YCbCr) d.out_color_space = JCS_YCbCr;
  d.scale_num = 1;
  d.scale_denom = static_cast<unsigned>(scale);
  jpeg_start_decompress(&d);
  picture.width = static_cast<int>(d.output_width);
  picture.height = static_cast<int>(d.output_height);
  const int components = d.output_components;
  std::vector<uint8_t> row(size_t(picture.width) * components);
  if (keepLuma) picture.luma.resize(size_t(picture.width) * picture.height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW rows[1] = {row.data()};
    // Taken before the read, which advances output_scanline.
    const size_t y = d.output_scanline;
    jpeg_read_scanlines(&d, rows, 1);
    if (!keepLuma) continue;
    // Luma comes first in each pixel: with 3 components x = 2 reads row[6], with 1 it reads
    // row[2].
    for (int x = 0; x < picture.width; ++x)
      picture.luma[y * picture.width + x] = row[size_t(x) * components];
  }
  picture.clean = j.err.num_warnings == 0;
  jpeg_finish_decompress(&d);
  return picture;
}

ReferencePicture DecodeRgbWithReference(const std::vector<uint8_t>& file) {
  ReferencePicture picture;
  if (!IsJpeg(file)) return picture;
  Decompression j(file);
  jpeg_decompress_struct& d = j.d;
  d.out_color_space = JCS_RGB;
  d.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&d);
  picture.width = static_cast<int>(d.output_width);
  picture.height = static_cast<int>(d.output_height);
  picture.rgb.resize(size_t(picture.width) * picture.height * 3);
  while (d.output_scanline < d.output_height) {
    // Rows are decoded in place: at width 10, row 2 starts at byte 60.
    JSAMPROW rows[1] = {picture.rgb.data() + size_t(d.output_scanline) * picture.width * 3};
    jpeg_read_scanlines(&d, rows, 1);
  }
  picture.clean = j.err.num_warnings == 0;
  jpeg_finish_decompress(&d);
  return picture;
}

}  // namespace portrix::test
