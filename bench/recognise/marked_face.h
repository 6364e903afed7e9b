// The record of the one face of a photo that the corpus marks: the detector's rectangle that
// holds the midpoint of the marked eyes, extracted by the tagger with its own eye locator.
#pragma once

#include <algorithm>

#include "portrix/face_detect.h"
#include "portrix/face_tagger.h"

namespace portrix::bench {

// Searches image and extracts the first face whose rectangle (clipped to the image) holds
// (x, y); false when none holds it or its extraction fails. face receives the rectangle
// extracted, out the record (the tagger's, valid until its next extraction).
inline bool ExtractMarkedFace(FDEngineHandle* detector, FTagEngine* tagger, FDOffscreen* image,
                              double x, double y, FTagFaceInput* face, FTagFeature* out) {
  FDRect rects[40];
  FACE_ORIENT orients[40];
  FDFaceResult faces{rects, 0, orients};
  if (KFD_StillImageFaceDetection(nullptr, detector, image, &faces, nullptr, nullptr) != FD_OK)
    return false;
  for (int i = 0; i < faces.count; ++i) {
    const FDRect& r = rects[i];
    if (x < r.left || x > r.right + 1 || y < r.top || y > r.bottom + 1) continue;
    *face = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, image->width - 1),
             std::min(r.bottom, image->height - 1), orients[i]};
    *out = {};
    return KFTAG_ExtractFaceFeature(tagger, image, face, out) == FD_OK;
  }
  return false;
}

}  // namespace portrix::bench
