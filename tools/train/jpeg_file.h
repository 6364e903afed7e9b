// The corpus's photos, read with the system's JPEG library (the tools are test harnesses, not
// part of the library). Shared by the trainer, the evaluator and the eye tools, so that all
// read the photos alike.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// After stdio: the JPEG library's header expects size_t and FILE declared.
#include <jpeglib.h>

namespace train {

namespace jpeg_file_detail {

struct Error {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

inline void OnError(j_common_ptr info) { longjmp(reinterpret_cast<Error*>(info->err)->jump, 1); }

}  // namespace jpeg_file_detail

// Decodes the file into rows of interleaved R, G, B, or grey when `grey`, without padding.
// False when the file cannot be opened or the JPEG library cannot read it.
inline bool ReadJpegFile(const std::string& path, bool grey, int* width, int* height,
                         std::vector<uint8_t>* pixels) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  jpeg_decompress_struct info;
  jpeg_file_detail::Error error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpeg_file_detail::OnError;
  // Nothing between here and the decode's end owns memory that a jump back would lose.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&info);
  *width = static_cast<int>(info.output_width);
  *height = static_cast<int>(info.output_height);
  const size_t stride = static_cast<size_t>(*width) * (grey ? 1 : 3);
  pixels->resize(stride * *height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels->data() + info.output_scanline * stride;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  return true;
}

}  // namespace train
