// Eye-based alignment: a similarity transform that puts the first eye at (25, 34) and the
// second at (75, 34) of a 100 x 112 grey face, sampled bicubically in Q15.
#ifndef PORTRIX_ENGINES_TAGGER_FACE_ALIGNMENT_H
#define PORTRIX_ENGINES_TAGGER_FACE_ALIGNMENT_H

#include <stdint.h>

#include "engines/tagger/image_view.h"
#include "portrix/face_engine_types.h"

namespace portrix::tagger {

// Fills face (100 x 112) from img; pixels whose 4 x 4 neighbourhood leaves the photo are 255.
// 3 for a pixel format that cannot be read (face then all 255), 2 for a missing plane.
ENGINE_RESULT AlignFace(const FDOffscreen& img, int32_t lx, int32_t ly, int32_t rx, int32_t ry,
                        const GreyView& face);

// Row i: the Keys cubic weights (a = -1) of phase i / 32 for offsets -1, 0, 1, 2, in Q15.
struct CubicRow {
  int32_t w[4];
};
CubicRow CubicWeights(int32_t phase);

}  // namespace portrix::tagger

#endif  // PORTRIX_ENGINES_TAGGER_FACE_ALIGNMENT_H
