// Edge strength, contrast and texture measures of the 100 x 112 grey face, several of which
// set a flag (1 the condition holds, 0 not, 2 not measurable). The extraction does not use
// them. Measures over fixed regions need a face of at least 100 x 112: on a smaller image
// they give 0, and the flagging ones return 2 with the flag untouched.
#ifndef PORTRIX_ENGINES_TAGGER_FACE_SHARPNESS_H
#define PORTRIX_ENGINES_TAGGER_FACE_SHARPNESS_H

#include <stdint.h>

#include "engines/tagger/image_view.h"
#include "portrix/face_engine_types.h"
#include "portrix/types.h"

namespace portrix::tagger {

// The largest absolute difference of pixel (x, y) to its eight neighbours.
int32_t NeighbourContrast(const GreyView& img, int32_t x, int32_t y);

// Edge ratio C^2 / (S + 1) over rows y0..y1 and columns x0..x1 (inclusive), C and S the
// count and sum of the contrasts above k; count and sum are returned too when asked.
float EdgeRatio(const GreyView& img, int32_t y0, int32_t y1, int32_t x0, int32_t x1, int32_t k,
                int64_t* count = nullptr, int64_t* sum = nullptr);

uint32_t GetBlockGradient(const uint8_t* a, const uint8_t* b, int32_t w, int32_t h);
int32_t CountStrongEdge(const GreyView& img);
int32_t CountStrongEdge2(const GreyView& img);
int32_t CountStrongEdge3(const GreyView& img);
int32_t CountStrongEdge4(const GreyView& img);
int32_t CountStrongEdge5(const GreyView& img);
int32_t CountStrongEdge6(const GreyView& img);
float CountStrongEdge7(const GreyView& img);
ENGINE_RESULT CountStrongEdge9(MMEM_HANDLE memory, const GreyView& img, uint16_t* flag);
ENGINE_RESULT CountStrongEdge10(MMEM_HANDLE memory, const GreyView& img, uint16_t* flag, int32_t s);
ENGINE_RESULT CountStrongEdge11(const GreyView& img, uint16_t* flag, int32_t s);
ENGINE_RESULT CountStrongEdge12(const GreyView& img, uint16_t* flag, int32_t s);
void CountStrongEdge13(const GreyView& img, uint16_t* flag);
// mask 255 marks the pixels to use; flag 2 for an image narrower than 80, no masked pixel or
// a masked mean below 134.
ENGINE_RESULT CountChangeTimes(const uint8_t* img, int32_t w, int32_t h, const uint8_t* mask,
                               uint16_t* flag);

}  // namespace portrix::tagger

#endif  // PORTRIX_ENGINES_TAGGER_FACE_SHARPNESS_H
