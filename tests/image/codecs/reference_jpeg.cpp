/*
 * Wraps libjpeg as an independent codec against which test results can be measured. A synthetic
 * picture is computed from the options and compressed in memory; a file can then be read back
 * either as sample planes, optionally reduced, or as quantised coefficients. Each codec call owns
 * its libjpeg state from creation to destruction, so calls share nothing. Two measures compare
 * planes by mean error and by worst sample.
 */
#include "reference_jpeg.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>

namespace portrix::test {
namespace {

// libjpeg does not allow this handler to return, and its default one ends the process. Throwing
// turns a fatal codec error into a failure of the running test.
[[noreturn]] void Fail(j_common_ptr) { throw std::runtime_error("reference codec failed"); }

}  // namespace

// The result depends on the options alone, so a caller can rebuild the exact source of an encoded
// file.
std::vector<uint8_t> MakePicture(const EncodeOptions& o) {
  const int channels = o.components == 1 ? 1 : 3;
  std::vector<uint8_t> rgb(size_t(o.width) * o.height * channels);
  uint32_t state = o.seed * 2654435761u + 1;
  for (int y = 0; y < o.height; ++y) {
    for (int x = 0; x < o.width; ++x) {
      for (int c = 0; c < channels; ++c) {
        double v = 128 + 90 * std::sin((x * (c + 1) * 0.05) + y * 0.031 * (3 - c)) *
                             std::cos(y * 0.02 + c);
        if (!o.smooth) {
          state = state * 1664525u + 1013904223u;
          // The top five bits give noise from -16 to 15. The low bits of such a generator repeat
          // after short periods.
          v += int(state >> 27) - 16;
          if (((x / 7) + (y / 5)) % 4 == 0) v += 40;
        }
        // The waves span 38 to 218; noise and the bright tiles can lift that to 273, which is
        // stored as 255.
        rgb[(size_t(y) * o.width + x) * channels + c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  return rgb;
}

std::vector<uint8_t> EncodeReference(const EncodeOptions& o) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // The error manager must be in place before creation, which can itself report errors.
  cinfo.err = jpeg_std_error(&err);
  err.error_exit = Fail;
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Starting from a null pointer, the library allocates and grows the buffer itself. Pointer and
  // size are final only after compression finishes, and the caller frees the buffer.
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = o.width;
  cinfo.image_height = o.height;
  cinfo.input_components = o.components;
  cinfo.in_color_space = o.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // Defaults depend on the input colour space and overwrite the other parameters, so they come
  // after the one and before the rest.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, o.quality, TRUE);
  // Setting the colour space also resets the sampling factors, so the loop below must follow it.
  if (o.rgb) jpeg_set_colorspace(&cinfo, JCS_RGB);
  for (int c = 0; c < o.components; ++c) {
    cinfo.comp_info[c].h_samp_factor = o.h[c];
    cinfo.comp_info[c].v_samp_factor = o.v[c];
  }
  cinfo.restart_interval = o.restartInterval;
  cinfo.optimize_coding = o.optimize;
  if (o.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  const std::vector<uint8_t> picture = MakePicture(o);
  const int stride = o.width * o.components;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(&picture[size_t(cinfo.next_scanline) * stride]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> file(out, out + size);
  std::free(out);
  jpeg_destroy_compress(&cinfo);
  return file;
}

// Returns each component at its own stored resolution, without upsampling or colour conversion.
std::vector<Plane> DecodeReference(const std::vector<uint8_t>& file, int denominator,
                                   long* warnings) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  err.error_exit = Fail;
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, const_cast<uint8_t*>(file.data()), file.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.raw_data_out = TRUE;
  cinfo.scale_num = 1;
  cinfo.scale_denom = denominator;
  cinfo.dct_method = JDCT_IFAST;
  cinfo.out_color_space = cinfo.jpeg_color_space;
  jpeg_start_decompress(&cinfo);
  const int n = cinfo.num_components;
  // One call delivers one row of MCUs: with a largest vertical factor of 2 that is 16 rows at full
  // size and 2 at one eighth.
  const int rowsPerCall = cinfo.max_v_samp_factor * cinfo.min_DCT_scaled_size;
  std::vector<Plane> planes(n);
  std::vector<std::vector<uint8_t>> work(n);
  std::vector<std::vector<JSAMPROW>> rows(n);
  std::vector<int> padded(n);
  for (int c = 0; c < n; ++c) {
    jpeg_component_info& comp = cinfo.comp_info[c];
    planes[c].width = int(comp.downsampled_width);
    planes[c].height = int(comp.downsampled_height);
    planes[c].pixels.resize(size_t(planes[c].width) * planes[c].height);
    // The decoder writes whole blocks, so a row 17 samples wide needs 24 bytes at full size; 16
    // more are spare.
    padded[c] = int(comp.width_in_blocks) * comp.DCT_scaled_size + 16;
    // The component's own block size matters at reduced scales. For 4:2:0 at half size libjpeg can
    // give luma 2 x 4 rows and chroma 1 x 8.
    const int r = comp.v_samp_factor * comp.DCT_scaled_size;
    work[c].resize(size_t(padded[c]) * r);
    rows[c].resize(r);
    for (int i = 0; i < r; ++i) rows[c][i] = &work[c][size_t(i) * padded[c]];
  }
  std::vector<JSAMPARRAY> arrays(n);
  for (int c = 0; c < n; ++c) arrays[c] = rows[c].data();
  int done = 0;
  while (cinfo.output_scanline < cinfo.output_height) {
    jpeg_read_raw_data(&cinfo, arrays.data(), rowsPerCall);
    for (int c = 0; c < n; ++c) {
      jpeg_component_info& comp = cinfo.comp_info[c];
      const int r = comp.v_samp_factor * comp.DCT_scaled_size;
      const int first = done * r;
      // The last group may reach below the picture: with 20 rows in groups of 16, the second call
      // copies only 4.
      for (int i = 0; i < r && first + i < planes[c].height; ++i)
        std::memcpy(&planes[c].pixels[size_t(first + i) * planes[c].width], rows[c][i],
                    planes[c].width);
    }
    ++done;
  }
  jpeg_finish_decompress(&cinfo);
  // Damage that libjpeg can work around is counted here instead of thrown, and the count is
  // complete only once decoding has finished.
  if (warnings) *warnings = err.num_warnings;
  jpeg_destroy_decompress(&cinfo);
  return planes;
}

std::vector<CoefficientPlane> ReadReferenceCoefficients(const std::vector<uint8_t>& file) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  err.error_exit = Fail;
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, const_cast<uint8_t*>(file.data()), file.size());
  jpeg_read_header(&cinfo, TRUE);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
  std::vector<CoefficientPlane> out(cinfo.num_components);
  for (int c = 0; c < cinfo.num_components; ++c) {
    jpeg_component_info& comp = cinfo.comp_info[c];
    CoefficientPlane& p = out[c];
    p.blocksAcross = int(comp.width_in_blocks);
    p.blocksDown = int(comp.height_in_blocks);
    p.values.resize(size_t(p.blocksAcross) * p.blocksDown * 64);
    for (int by = 0; by < p.blocksDown; ++by) {
      // Rows of blocks are fetched one at a time, read-only, and copied out before the next fetch,
      // since the pointer is valid only until then.
      JBLOCKARRAY row =
          cinfo.mem->access_virt_barray(j_common_ptr(&cinfo), arrays[c], by, 1, FALSE);
      for (int bx = 0; bx < p.blocksAcross; ++bx)
        for (int i = 0; i < 64; ++i)
          p.values[(size_t(by) * p.blocksAcross + bx) * 64 + i] = row[0][bx][i];
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

// Both planes must have the same size, as the first one's count indexes both. Identical planes
// would divide by zero and get 99 instead; a difference of 1 everywhere gives about 48.1.
double Psnr(const Plane& a, const Plane& b) {
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const double d = double(a.pixels[i]) - b.pixels[i];
    sum += d * d;
  }
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * a.pixels.size() / sum);
}

int MaxDifference(const Plane& a, const Plane& b) {
  int worst = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const int d = std::abs(int(a.pixels[i]) - b.pixels[i]);
    worst = d > worst ? d : worst;
  }
  return worst;
}

}  // namespace portrix::test
