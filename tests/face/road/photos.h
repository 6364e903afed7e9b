// Photos with a known face, made at run time from the face corpus: a portrait tile pasted into
// a background photo, written in each of the four formats the face manager reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "portrix/component_manager.h"

namespace portrix::face::test {

struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width x height, no padding

  uint8_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
  uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The grey picture of an image file decoded by the toolkit at width x height (the file's own
// size when 0); an empty image when it cannot be read.
GreyImage LoadGrey(KMCM_MANAGER* components, const std::string& path, int width = 0,
                   int height = 0);

// A width x height scene: background photo number `background` of the corpus, with portrait
// tile `tile` of the first sheet pasted so that its face is face_width pixels wide, centred at
// (centre_x, centre_y) as fractions of the scene. Empty where the corpus is absent.
GreyImage PortraitScene(KMCM_MANAGER* components, int width, int height, int face_width,
                        int tile = 0, int background = 0, double centre_x = 0.5,
                        double centre_y = 0.45);

enum class PhotoFormat { kJpeg, kPng, kBmp, kGif };
const char* FormatName(PhotoFormat format);

// The chroma a grey image is written with. The detector looks for faces only where the colour
// can be skin; pure grey sits on the edge of that range, so the photos carry a warm tint unless
// a test asks for neutral grey.
struct Tint {
  int u = 115, v = 145;
};
constexpr Tint kNeutralGrey = {128, 128};

// The image as a file of the given format, in memory (JPEG by the toolkit's encoder, PNG by
// libpng, BMP and GIF written here). Empty on failure.
std::vector<uint8_t> EncodePhoto(KMCM_MANAGER* components, const GreyImage& image,
                                 PhotoFormat format, Tint tint = {});

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace portrix::face::test
