// Illumination normalisation of the aligned face: log self-quotient, mean and contrast,
// histogram equalisation, adaptive Wiener denoising and the percentile stretch.
#ifndef PORTRIX_ENGINES_TAGGER_ILLUMINATION_H
#define PORTRIX_ENGINES_TAGGER_ILLUMINATION_H

#include <stdint.h>

#include "engines/tagger/image_view.h"
#include "portrix/face_engine_types.h"
#include "portrix/types.h"

namespace portrix::tagger {

// Pixels of each grey level.
void CountLevels(const GreyView& image, int64_t counts[256]);

// Log self-quotient of src over its Gaussian smoothing (19 taps for a face lit from one side,
// else 23), stretched so that its 12th and 90th percentiles span about 8 to 254. Both images
// 100 x 112; 2 for other sizes or a flat quotient (dst unwritten), 4 no memory.
ENGINE_RESULT IllumNormal(MMEM_HANDLE memory, const GreyView& src, const GreyView& dst);

// Mean 149, standard deviation 50; src and dst may be the same image. A uniform image
// becomes 149 everywhere.
void MeanContrNormal(const GreyView& src, const GreyView& dst);

// Floating-point form: mean 150, deviation 50, in place; a uniform image becomes 150.
void MeanContrNormalFloat(const GreyView& image);

// Global histogram equalisation of src into dst (same size and row step); level 255 maps
// to 255. Does nothing for a zero side.
void InteEqualize(const GreyView& src, const GreyView& dst);

// Adaptive Wiener filter over kw x kh windows (the window is (2 (kw / 2) + 1) square,
// clipped at the edges, kh entering only the divisor), in place. sum and sqsum are
// (width + 1) x (height + 1); mean and variance hold width x height entries. 2 for missing
// or wrongly sized tables or an empty window.
ENGINE_RESULT WienerFilter(const GreyView& image, const Int32View& sum, const Int32View& sqsum,
                           int32_t* mean, int32_t* variance, int32_t kw, int32_t kh);

// The grey levels below which 1% and 99% of the pixels lie; 0 and 1 when they coincide.
void Stretchlim(const GreyView& image, uint32_t* low, uint32_t* high);

// Stretches [low, high] of Stretchlim to [out_low, out_high]; src and dst may be the same.
// 2 for images that differ in size or row step.
ENGINE_RESULT ImageAdjust(const GreyView& src, const GreyView& dst, uint32_t out_low,
                          uint32_t out_high);

}  // namespace portrix::tagger

#endif  // PORTRIX_ENGINES_TAGGER_ILLUMINATION_H
