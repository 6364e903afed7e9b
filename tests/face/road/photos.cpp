/*
 * Builds photos with a known face and turns them into file bytes. PortraitScene reads a background
 * and a portrait sheet through LoadGrey and blends one tile into the scene; EncodePhoto then hands
 * that grey image and a tint to the encoder of the format asked for. JPEG takes the grey and
 * chroma planes directly, while PNG, BMP and GIF take RGB colours worked out by Tinted. A failed
 * load or encoding comes back as an empty image or byte vector, so callers check for emptiness
 * before using a result.
 */
#include "face/road/photos.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "portrix/toolkit.h"
#include "support/image_files.h"
#include "support/read_file.h"
#include "support/shared_files.h"

namespace portrix::face::test {
namespace {

// Planar 4:2:0 in full range: the samples of a JPEG file as they stand.
constexpr uint32_t kPlanarYuv420 = 0x50001811;
// Portrait sheets: tiles of 144 pixels, 16 to a row, the face the central 96.
constexpr int kTileSide = 144, kTilesPerRow = 16, kFaceSide = 96;

struct Rgb {
  uint8_t r, g, b;
};
// Full-range YCbCr to RGB with the grey as luma, the conversion a JPEG reader applies, so the
// formats agree up to rounding. Grey 128 with the default tint (115, 145) has chroma offsets -13
// and 17 and gives (152, 120, 105); a neutral tint leaves all three equal to the grey.
Rgb Tinted(uint8_t grey, Tint tint) {
  // A tint pushes bright or dark greys out of range: grey 250 with v = 145 gives a red of 274,
  // which must stop at 255 and not wrap to 18.
  const auto clamp = [](double value) {
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
  };
  const double u = tint.u - 128, v = tint.v - 128;
  return {clamp(grey + 1.402 * v), clamp(grey - 0.344 * u - 0.714 * v), clamp(grey + 1.772 * u)};
}

// The image must not be empty. A point past the border reads the border pixel, and in the last
// column or row both neighbours are the same pixel. A quarter of the way from grey 100 to grey 120
// gives 105.
double Bilinear(const GreyImage& image, double x, double y) {
  x = std::clamp(x, 0.0, image.width - 1.0);
  y = std::clamp(y, 0.0, image.height - 1.0);
  const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  const int x1 = std::min(x0 + 1, image.width - 1), y1 = std::min(y0 + 1, image.height - 1);
  const double fx = x - x0, fy = y - y0;
  const double top = image.At(x0, y0) * (1 - fx) + image.At(x1, y0) * fx;
  const double bottom = image.At(x0, y1) * (1 - fx) + image.At(x1, y1) * fx;
  return top * (1 - fy) + bottom * fy;
}

std::vector<uint8_t> EncodeJpeg(KMCM_MANAGER* components, const GreyImage& image, Tint tint) {
  MBITMAP bitmap = {};
  bitmap.colorId = kPlanarYuv420;
  bitmap.width = image.width;
  bitmap.height = image.height;
  if (MdBitmapAlloc(&bitmap) != 0) return {};
  for (int y = 0; y < image.height; ++y) {
    std::copy_n(&image.pixels[static_cast<size_t>(y) * image.width], image.width,
                bitmap.plane[0] + static_cast<size_t>(y) * bitmap.pitch[0]);
  }
  // Chroma has half the rows, rounded up: a height of 5 needs 3. The fill covers the whole pitch,
  // so no padding byte is left unset.
  for (int p = 1; p < 3; ++p) {
    for (int y = 0; y < (image.height + 1) / 2; ++y) {
      std::fill_n(bitmap.plane[p] + static_cast<size_t>(y) * bitmap.pitch[p], bitmap.pitch[p],
                  static_cast<uint8_t>(p == 1 ? tint.u : tint.v));
    }
  }
  // The stream is opened by path, so mkstemp serves only to reserve a unique name, and its
  // descriptor is closed at once.
  char path[] = "/tmp/portrix-photo-XXXXXX";
  const int descriptor = mkstemp(path);
  std::vector<uint8_t> bytes;
  if (descriptor >= 0) {
    close(descriptor);
    MSTREAM_HANDLE stream = MStreamOpenFromFileS(path, 2);
    bool saved = stream && MdBitmapSave(components, stream, MD_FILE_JPEG, &bitmap) == 0;
    // The close stands left of the && so that it runs after a failed save too. The file is read
    // back only once the stream is closed.
    if (stream) saved = MStreamClose(stream) == 1 && saved;
    if (saved) bytes = ::portrix::test::ReadFile(path);
    unlink(path);
  }
  MdBitmapFree(&bitmap);
  return bytes;
}

// Each format's stored pixels of the tinted picture, through the tests' own file makers.
std::vector<uint8_t> EncodePng(const GreyImage& image, Tint tint) {
  ::portrix::test::PngSpec png;
  png.width = static_cast<uint32_t>(image.width);
  png.height = static_cast<uint32_t>(image.height);
  for (uint8_t grey : image.pixels) {
    const Rgb colour = Tinted(grey, tint);
    png.rows.insert(png.rows.end(), {colour.r, colour.g, colour.b});
  }
  return ::portrix::test::MakePng(png);
}

// 24-bit, bottom-up rows padded to 4 bytes.
std::vector<uint8_t> EncodeBmp(const GreyImage& image, Tint tint) {
  ::portrix::test::BmpSpec bmp;
  bmp.width = image.width;
  bmp.height = image.height;
  bmp.bits = 24;
  // Rounds three bytes per pixel up to a multiple of 4: a width of 5 takes 15 bytes and is stored
  // in 16.
  const size_t row = (static_cast<size_t>(image.width) * 3 + 3) & ~size_t{3};
  for (int y = image.height - 1; y >= 0; --y) {
    const size_t start = bmp.pixels.size();
    for (int x = 0; x < image.width; ++x) {
      const Rgb colour = Tinted(image.At(x, y), tint);
      bmp.pixels.insert(bmp.pixels.end(), {colour.b, colour.g, colour.r});
    }
    bmp.pixels.resize(start + row, 0);
  }
  return ::portrix::test::MakeBmp(bmp);
}

// A palette of the tinted greys and one frame of their indices.
std::vector<uint8_t> EncodeGif(const GreyImage& image, Tint tint) {
  std::vector<uint32_t> palette;
  // Entry i is the tinted colour of grey i, so the image's pixels serve below as palette indices
  // unchanged.
  for (int i = 0; i < 256; ++i) {
    const Rgb colour = Tinted(static_cast<uint8_t>(i), tint);
    palette.push_back(uint32_t{colour.r} << 16 | uint32_t{colour.g} << 8 | colour.b);
  }
  ::portrix::test::GifFrame frame;
  frame.width = static_cast<uint16_t>(image.width);
  frame.height = static_cast<uint16_t>(image.height);
  frame.pixels = image.pixels;
  frame.codeSize = 8;
  return ::portrix::test::MakeGif(frame.width, frame.height, palette, {frame});
}

}  // namespace

GreyImage LoadGrey(KMCM_MANAGER* components, const std::string& path, int width, int height) {
  GreyImage image;
  MSTREAM_HANDLE stream = MStreamOpenFromFileS(path.c_str(), 1);
  if (!stream) return image;
  IMG_FILE_INFO info = {};
  MBITMAP bitmap = {};
  if (MdGetImgFileInfo(components, stream, &info) == 0) {
    bitmap.colorId = kPlanarYuv420;
    bitmap.width = width > 0 ? width : static_cast<int32_t>(info.width);
    bitmap.height = height > 0 ? height : static_cast<int32_t>(info.height);
    // The image gets its size and pixels only when both calls succeed, so a failed decode never
    // returns a half-filled picture.
    if (MdBitmapAlloc(&bitmap) == 0 &&
        MdBitmapLoad(components, stream, info.fileType, &bitmap) == 0) {
      image.width = bitmap.width;
      image.height = bitmap.height;
      image.pixels.resize(static_cast<size_t>(image.width) * image.height);
      for (int y = 0; y < image.height; ++y) {
        std::copy_n(bitmap.plane[0] + static_cast<size_t>(y) * bitmap.pitch[0], image.width,
                    &image.pixels[static_cast<size_t>(y) * image.width]);
      }
    }
    // Reached after a failed load as well, when the planes are allocated but nothing was copied
    // out of them.
    if (bitmap.plane[0]) MdBitmapFree(&bitmap);
  }
  MStreamClose(stream);
  return image;
}

GreyImage PortraitScene(KMCM_MANAGER* components, int width, int height, int face_width, int tile,
                        int background, double centre_x, double centre_y) {
  char name[64];
  std::snprintf(name, sizeof(name), "faces/backgrounds/bsds-%03d.jpg", background);
  const std::string background_path = portrix::test::SharedPath(name);
  const std::string sheet_path = portrix::test::SharedPath("faces/portraits/00.jpg");
  if (background_path.empty() || sheet_path.empty()) return {};
  GreyImage scene = LoadGrey(components, background_path, width, height);
  const GreyImage sheet = LoadGrey(components, sheet_path);
  if (scene.pixels.empty() || sheet.pixels.empty()) return {};

  // Tile 17, for example, is the second tile of the second row, at (144, 144) in the sheet.
  const double tile_x = (tile % kTilesPerRow) * kTileSide,
               tile_y = (tile / kTilesPerRow) * kTileSide;
  // face_width must be above zero. A face 120 wide gives scale 0.8 and a pasted tile of 180; in a
  // 640 x 480 scene with the default centre its corner is at (230, 126).
  const double scale = static_cast<double>(kFaceSide) / face_width;  // sheet pixels per scene pixel
  const double side = kTileSide / scale;
  const double left = centre_x * width - side / 2, top = centre_y * height - side / 2;
  // The tile fades into the background over its outer eighth, so no hard square edge is left.
  const double fade = side / 8;
  // Both loops are clipped to the scene, so a face centred near a border loses the part that falls
  // outside.
  for (int y = std::max(0, static_cast<int>(top));
       y < std::min(height, static_cast<int>(top + side)); ++y) {
    for (int x = std::max(0, static_cast<int>(left));
         x < std::min(width, static_cast<int>(left + side)); ++x) {
      const double u = x - left, v = y - top;
      const double edge = std::min({u, v, side - u, side - v});
      // Truncating left and top can start the loop just outside the tile, where edge is negative;
      // the clamp then keeps the background. With side 180 the fade is 22.5 wide, so a pixel 11.25
      // inside gets half of each picture.
      const double weight = std::clamp(edge / fade, 0.0, 1.0);
      const double face = Bilinear(sheet, tile_x + u * scale, tile_y + v * scale);
      scene.At(x, y) =
          static_cast<uint8_t>(std::lround(face * weight + scene.At(x, y) * (1 - weight)));
    }
  }
  return scene;
}

const char* FormatName(PhotoFormat format) {
  switch (format) {
    case PhotoFormat::kJpeg:
      return "jpeg";
    case PhotoFormat::kPng:
      return "png";
    case PhotoFormat::kBmp:
      return "bmp";
    case PhotoFormat::kGif:
      return "gif";
  }
  return "?";
}

std::vector<uint8_t> EncodePhoto(KMCM_MANAGER* components, const GreyImage& image,
                                 PhotoFormat format, Tint tint) {
  if (image.pixels.empty()) return {};
  switch (format) {
    case PhotoFormat::kJpeg:
      return EncodeJpeg(components, image, tint);
    case PhotoFormat::kPng:
      return EncodePng(image, tint);
    case PhotoFormat::kBmp:
      return EncodeBmp(image, tint);
    case PhotoFormat::kGif:
      return EncodeGif(image, tint);
  }
  return {};
}

// Opening with "wb" drops earlier content, so a short photo written over a longer one keeps no old
// tail. fclose runs even after a short write, and its result counts because buffered bytes may
// fail only then.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace portrix::face::test
