// The eye locator's engine records and the stages the driver runs for one upright face.
#ifndef PORTRIX_ENGINES_EYES_EYE_ENGINE_H
#define PORTRIX_ENGINES_EYES_EYE_ENGINE_H

#include <cstdint>

#include "engines/eyes/coarse_cascade.h"
#include "engines/eyes/fine_cascade.h"
#include "portrix/engine_base.h"
#include "portrix/eye_locator.h"

namespace portrix::eyes {

inline constexpr int32_t kCoarseMaxFaces = 15;

struct CoarseEngine {
  CoarseCascade* cascade;  // null while the coarse table is not trained: no coarse eyes
  ELEyeResult* results;    // kCoarseMaxFaces
  int32_t* flags;          // kCoarseMaxFaces
};

struct FineEngine {
  ImageHeader* grey;       // 90 x 108 eye image; its height is set per face
  ImageHeader* sum;        // 91 x 109
  ImageHeader* squareSum;  // 91 x 109
  FineCascade* open;       // null while the table is not trained
  FineCascade* closed;
  MemStorage* storage;
};

inline constexpr int32_t kWorkSide = 300;
}  // namespace portrix::eyes

struct ELEngine {
  portrix::eyes::CoarseEngine* coarse;
  portrix::eyes::FineEngine* fine;
  ImageHeader* work;
  ELEyeList* output;
  ImageHeader workHeader;
  uint8_t workPixels[portrix::eyes::kWorkSide * portrix::eyes::kWorkSide];
  ELEyeList outputBlock;
  int32_t flags[KVEL_MAX_FACES];
  ELEyeResult results[KVEL_MAX_FACES];
};

namespace portrix::eyes {

// An eye found in an eye image, in its pixels.
struct EyeBox {
  int32_t x, y, w, h;
};

// The fine window search over one eye image: its integrals into sum and squareSum, the
// cascade run over the scales it was loaded with (1.15^k for k from the count + 1 down to 2;
// the locator's cascades have six, 2.66 down to 1.32), the hits grouped and the strongest
// class of the preferred size kept when it has at least minNeighbours hits. 0 with *found and
// *eye, or 4 when out of memory; a callback returning 1 after a scale ends the search with no
// eye. Its working sequences live in a child storage of storage.
ENGINE_RESULT SearchWindows(MemStorage* storage, ImageHeader* sum, ImageHeader* squareSum,
                            ImageHeader* eyeImage, FineCascade* cascade, MMEM_HANDLE memory,
                            int32_t minNeighbours, ELCallback callback, void* userData, bool* found,
                            EyeBox* eye);
// The same scan with every passing window appended to boxes (EyeBox elements), ungrouped, in
// scan order; boxes is left empty when a callback ends the search. 0, or 4 when out of memory.
ENGINE_RESULT CollectWindows(ImageHeader* sum, ImageHeader* squareSum, ImageHeader* eyeImage,
                             FineCascade* cascade, MMEM_HANDLE memory, ELCallback callback,
                             void* userData, Seq* boxes);

// Whether an inclusive rectangle lies in the image with left < right and top < bottom.
bool RectangleFits(const FDOffscreen& image, int32_t left, int32_t top, int32_t right,
                   int32_t bottom);
// Whether face i of faces is a valid face of image (the driver's checks).
bool FaceIsValid(const FDOffscreen& image, const ELFaceList& faces, int32_t i);

ENGINE_RESULT InitCoarse(MMEM_HANDLE memory, CoarseEngine** engine);
ENGINE_RESULT ReleaseCoarse(MMEM_HANDLE memory, CoarseEngine* engine);
// The coarse search: points eyes' arrays at the sub-engine's, fills eye 1 from band A and
// eye 2 from band B for each face, flag 1 when both were found. 0, 2 or 4.
ENGINE_RESULT LocateCoarse(MMEM_HANDLE memory, CoarseEngine* engine, const FDOffscreen* image,
                           const ELFaceList* faces, ELEyeList* eyes);

ENGINE_RESULT InitFine(MMEM_HANDLE memory, FineEngine** engine);
ENGINE_RESULT ReleaseFine(MMEM_HANDLE memory, FineEngine* engine);
// The fine search of the one face of faces, with eyes as the coarse search left them. 0, 2,
// 4 or 6.
ENGINE_RESULT LocateFine(MMEM_HANDLE memory, FineEngine* engine, const FDOffscreen* image,
                         const ELFaceList* faces, ELEyeList* eyes, ELCallback callback,
                         void* userData);

// Whether two inclusive rectangles overlap by more than a tenth of each one's area.
int32_t OverlapsEnough(int32_t l1, int32_t t1, int32_t r1, int32_t b1, int32_t l2, int32_t t2,
                       int32_t r2, int32_t b2);

// The proportional placement of both eyes of the face. 0, or 4 when out of memory.
ENGINE_RESULT PlaceFallback(const FDOffscreen& image, int32_t left, int32_t top, int32_t right,
                            int32_t bottom, int32_t orientation, ELEyeList* eyes,
                            MMEM_HANDLE memory);

}  // namespace portrix::eyes

#endif  // PORTRIX_ENGINES_EYES_EYE_ENGINE_H
