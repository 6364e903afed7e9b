// One-tap bilinear resampling, as the detector cuts its pyramid levels and patches: no
// low-pass filter, so the trainer's samples alias the way the search's windows do.
#pragma once

#include <cstdint>

#include "corpus.h"

namespace train {

// A similarity map from output pixels to source pixels: the output pixel centre (u, v) samples
// source (cx, cy) + scale x turn(roll) x ((u, v) - (ox, oy)). roll is in degrees, counter-
// clockwise as displayed: a positive roll shows the source's top leaning to the output's left.
struct Placement {
  float cx = 0, cy = 0;  // source point shown at the output's (ox, oy)
  float ox = 0, oy = 0;
  float scale = 1;  // source pixels per output pixel
  float roll = 0;
  bool mirror = false;  // mirror the source horizontally about cx first
};

// Writes width x height pixels (row step width) with edge clamping.
void Sample(const GreyImage& source, const Placement& placement, int width, int height,
            uint8_t* out);

// The detector's level resize: 16.16 steps from a float factor, half-pixel start, edges held.
void ResizeLevel(const GreyImage& source, float factor, int width, int height, GreyImage* out);

// The image turned by quarter turns clockwise (1, 2, 3).
void TurnQuarter(const GreyImage& source, int turns, GreyImage* out);

}  // namespace train
