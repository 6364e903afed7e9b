// Cutting training windows: jittered positives from the face tiles of a pose, and the
// face-free sources that negatives are mined from.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "corpus.h"
#include "resample.h"

namespace train {

// The eight cascades' poses; the mirrored poses come from the mirror tables.
enum class CascadePose { kFrontal, kYaw60, kProfile, kRoll30 };

bool ParsePose(const std::string& name, CascadePose* pose);

struct Jitter {
  float shift = 1.0f / 20;  // window sides
  float scale = 0.10f;      // relative
  float roll = 15;          // degrees
};

// A tile chosen for a pose and how it is shown: mirrored, and at which base roll.
struct PositiveSource {
  const FaceTile* tile;
  bool mirror;
  float roll;
};

std::vector<PositiveSource> PositivesFor(const Corpus& corpus, CascadePose pose);

// Faces that a pose's cascade must turn away wherever they lie in its window: a profile
// cascade, the faces that look nearly straight ahead. Otherwise a profile window placed on
// such a face, with the far cheek at its centre, can outscore the frontal windows around it,
// and the face is then framed as a profile. Empty for the other poses.
std::vector<PositiveSource> ForeignFacesFor(const Corpus& corpus, CascadePose pose);

// How foreign faces are shown: anywhere within the window's reach, larger or smaller.
inline Jitter LooseFraming() { return {0.4f, 0.25f, 15}; }

// Places the tile's face window onto an output window of `side` pixels whose face window is
// `face` pixels, centred at `centre` (output pixels), with random jitter. False when the turn
// would reach past the photo the tile was cut from.
bool PlaceFace(const PositiveSource& source, const Jitter& jitter, float side_centre, float face,
               std::mt19937& rng, Placement* placement);

// An image to mine negatives from: a background photo (at most 480 pixels on its long side,
// as the detector's working image), upright or turned, since the search turns its cascades;
// or a sheet of faces (halved), turned, or upright, where only the windows that frame no face
// count: faces at the wrong size or place are the hardest negatives there are. Blurred, dimmed
// copies of the backgrounds give the smooth, nearly flat windows that the normaliser blows up
// into face-like patterns.
struct NegativeSource {
  int background = -1;  // index into Corpus::backgrounds, or
  int sheet = -1;       // index into the sheet cache
  int turns = 0;
  float tile = 0;  // upright sheet: tile side in the loaded image's pixels, else 0
  int blur = 0;    // background: box-blur radius, with the contrast lowered to match
};

// True when the square window (x, y, side), in the loaded image's pixels, frames one of an
// upright sheet's faces: it overlaps a face window by 0.4 of their union or more.
bool FramesFace(const NegativeSource& source, float x, float y, float side);

std::vector<NegativeSource> NegativeSources(const Corpus& corpus);

// Loads the source's working image; false when it cannot be read.
bool LoadNegative(const Corpus& corpus, const SheetCache& sheets, const NegativeSource& source,
                  GreyImage* image);

}  // namespace train
