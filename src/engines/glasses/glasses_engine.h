// The glasses engine's records: its settings, the result slot and colour models of the
// tracking component, and the handle over them.
#ifndef PORTRIX_ENGINES_GLASSES_GLASSES_ENGINE_H
#define PORTRIX_ENGINES_GLASSES_GLASSES_ENGINE_H

#include <cstdint>

#include "engines/base/sparse_cascade.h"
#include "engines/glasses/glasses_cascade.h"
#include "portrix/glasses_detector.h"

inline constexpr int32_t kGlassesHistogramBins = 11 * 11 * 11;

struct GDSettings {
  int32_t enabled;
  int32_t mode;
  int32_t runMode;
  int32_t slots;
  int32_t modeOverride;
  int32_t priority;
  int32_t outLimit;
  int32_t trackFrame;
  GDResult* result;
  // The tracking frame: its planes and the Q16 factor from slot to frame coordinates. No
  // operation sets them; frameKind 0 selects the small frame below instead.
  int32_t frameKind;
  int32_t frameScale;
  ImageHeader* frameY;
  ImageHeader* frameU;
  ImageHeader* frameV;
  ImageHeader tinyY, tinyU, tinyV;
  uint8_t tinyPixels[32 * 19 + 2 * 16 * 10];
  // The eye band, its three box-mean levels and the band's integrals.
  uint8_t levels[4 * portrix::glasses::kLevelBytes];
  int32_t sum[(portrix::glasses::kBandWidth + 1) * (portrix::glasses::kBandHeight + 1)];
  uint32_t squareSum[(portrix::glasses::kBandWidth + 1) * (portrix::glasses::kBandHeight + 1)];
};

struct GDSlot {
  int32_t state;  // 0 empty, 1 new, 2 reported
  int32_t hits;
  int32_t valid;
  int32_t frozen;  // 1 keeps the colour model as it is
  int32_t model;   // 1-based colour model, 0 none
  int32_t rect[4];
};

struct GDTracker {
  int32_t active;
  int32_t stability;  // Q10
  GDSlot slot;
  int32_t modelInUse;
  uint32_t object[kGlassesHistogramBins];  // histogram of the object
  uint32_t ratio[kGlassesHistogramBins];   // object against surround, 0..255
  uint32_t scratch[kGlassesHistogramBins];
};

struct GDEngine {
  portrix::SparseCascade* cascade;  // null while the model is not trained: never glasses
  GDSettings* settings;
  GDTracker* tracker;
};

#endif  // PORTRIX_ENGINES_GLASSES_GLASSES_ENGINE_H
