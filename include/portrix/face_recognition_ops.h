/* The image operations of the face recognition engine, offered on their own: spectacle frame
 * removal, illumination normalisation, the preprocessing chain of the gradient features, the
 * Gabor responses and their projection, fixed-point Gaussian smoothing and its steps, and a few
 * helpers. KFTAG_ExtractFaceFeature runs them in its own order; these entry points serve callers
 * that need one step.
 *
 * Images are ImageHeader records (engine_base.h): one channel, depth 8 unless said otherwise,
 * rows step bytes apart. Memory comes from the given handle. Results are ENGINE_RESULT codes:
 * 0 done, 2 bad arguments, 4 no memory. */
#ifndef PORTRIX_FACE_RECOGNITION_OPS_H
#define PORTRIX_FACE_RECOGNITION_OPS_H

#include <stdint.h>

#include "portrix/engine_base.h"
#include "portrix/export.h"
#include "portrix/face_engine_types.h"
#include "portrix/types.h"

PORTRIX_BEGIN_DECLS

/* A cluster of the face grouping: face indices (rows of the distance matrix) in the order they
 * joined; and the clusters of one run. */
typedef struct FTagCluster {
  int32_t* members;
  int32_t count;
} FTagCluster;
typedef struct FTagClusterList {
  FTagCluster** clusters;
  int32_t count;
} FTagClusterList;

/* Replaces a spectacle frame on an aligned 100 x 112 face by the skin around it, in place, when
 * *glasses is non-zero (or, for 0, when a bar crosses the bridge); *glasses rises by 1 when both
 * lower rims are confirmed. 2 for another size; 4 with the face and *glasses unchanged. */
PORTRIX_API ENGINE_RESULT KFR_RemoveBadArea(MMEM_HANDLE memory, ImageHeader* face,
                                            int32_t* glasses);

/* The preprocessing chain of the gradient features (gamma, difference of Gaussians, contrast
 * equalisation, compression, stretch), in place; the row step must equal the width. */
PORTRIX_API ENGINE_RESULT KFR_PreprocessingChain_MatlabToC(MMEM_HANDLE memory, ImageHeader* img);

/* Mean 150 and deviation 50 in floating point, in place. */
PORTRIX_API ENGINE_RESULT KFR_MeanContrNormal(MMEM_HANDLE memory, ImageHeader* image);

/* The illumination-normalised face (log self-quotient, stretched); 2 also for a flat quotient.
 * The two product-table arguments are not read. */
PORTRIX_API ENGINE_RESULT kvfr_IllumNormal(MMEM_HANDLE memory, ImageHeader* src, ImageHeader* dst,
                                           const int32_t* table19, const int32_t* table23);

/* Mean 150 and deviation 50 in fixed point; src and dst may be one image. */
PORTRIX_API ENGINE_RESULT kvfr_MeanContrNormal(MMEM_HANDLE memory, ImageHeader* src,
                                               ImageHeader* dst);

/* Adaptive Wiener denoising in place over kw x kh windows; sum and sqsum are (width + 1) x
 * (height + 1) signed 32-bit images, the buffers width x height values each. */
PORTRIX_API ENGINE_RESULT kvfr_WienerFilter(MMEM_HANDLE memory, ImageHeader* image,
                                            ImageHeader* sum, ImageHeader* sqsum,
                                            int32_t* mean_buffer, int32_t* variance_buffer,
                                            int32_t kw, int32_t kh);

/* The grey levels below which 1% and 99% of the pixels lie; 0 and 1 when they coincide. */
PORTRIX_API ENGINE_RESULT kvfr_Stretchlim(MMEM_HANDLE memory, ImageHeader* image, uint32_t* low,
                                          uint32_t* high);

/* Stretches the levels of kvfr_Stretchlim to out_low .. out_high; low and high are not read. */
PORTRIX_API ENGINE_RESULT kvfr_ImageAdjust(MMEM_HANDLE memory, ImageHeader* src, ImageHeader* dst,
                                           uint32_t low, uint32_t high, uint32_t out_low,
                                           uint32_t out_high);

/* Gabor responses[4920] of the 123 sampling points on a 100 x 112 face, its 184 x 196 border
 * image filled from it. */
PORTRIX_API ENGINE_RESULT kvfr_ExtractGWFeature_4orderSeparate(MMEM_HANDLE memory,
                                                               ImageHeader* face,
                                                               ImageHeader* border,
                                                               const int32_t* points, int32_t count,
                                                               uint32_t* responses, int32_t length);

/* out[0 .. 3599]: the nine Gabor regions of responses projected on basis (9 x 400 x 560) less
 * mean (9 x 560); work holds 560 values. */
PORTRIX_API ENGINE_RESULT kvfr_GWFeatureProjection(MMEM_HANDLE memory, const int32_t* mean,
                                                   const int16_t* basis, uint32_t* responses,
                                                   int32_t* work, int16_t* out);

/* Gaussian smoothing of an 8-bit image, 19 or 23 taps, edges replicated; src and dst of one
 * size. The product table is not read. */
PORTRIX_API ENGINE_RESULT kvfr_GaussFilterFast(MMEM_HANDLE memory, ImageHeader* src,
                                               ImageHeader* dst, const int32_t* table,
                                               int32_t taps);

/* Separable smoothing with any odd number of Q16 taps, rounded. */
PORTRIX_API ENGINE_RESULT kvfr_GaussFilter(MMEM_HANDLE memory, ImageHeader* src, ImageHeader* dst,
                                           const int32_t* kernel, int32_t taps);

/* Smoothing of packed signed 32-bit values with 5, 7, 19 or 25 taps (0 for another count,
 * nothing written); sums in 64 bits. 2 for a null array or an empty size, 4 no memory. */
PORTRIX_API ENGINE_RESULT kvfr_GaussFilterFast_Int32(MMEM_HANDLE memory, const int32_t* src,
                                                     int32_t* dst, int32_t width, int32_t height,
                                                     int32_t taps);

/* The steps of kvfr_GaussFilterFast over one buffer of (height + 2r + 1) x (width + 2r)
 * elements (r = taps / 2): the horizontal extension puts source row y at buffer row r + 1 + y
 * with r copies of its end pixels each side, the horizontal pass writes each result one row up,
 * the vertical extension copies the first and last filtered rows outward, the vertical pass
 * writes dst. src supplies width, height and row step. _H and _V read products (r + 1 rows of
 * 511: entry v of row k is v x kernel[k]); _New take a whole kernel of 2r + 1 Q16 weights and
 * truncate. */
PORTRIX_API void kvfr_GaussFilterFast_Ext_H(uint8_t* buffer, ImageHeader* src, int32_t r);
PORTRIX_API void kvfr_GaussFilterFast_H_19(uint8_t* buffer, ImageHeader* src);
PORTRIX_API void kvfr_GaussFilterFast_H_23(uint8_t* buffer, ImageHeader* src);
PORTRIX_API void kvfr_GaussFilterFast_Ext_V(uint8_t* buffer, ImageHeader* src, int32_t r);
PORTRIX_API void kvfr_GaussFilterFast_V_19(uint8_t* buffer, ImageHeader* src, ImageHeader* dst);
PORTRIX_API void kvfr_GaussFilterFast_V_23(uint8_t* buffer, ImageHeader* src, ImageHeader* dst);
PORTRIX_API void kvfr_GaussFilterFast_H(uint8_t* buffer, ImageHeader* src, int32_t r,
                                        const int32_t* products);
PORTRIX_API void kvfr_GaussFilterFast_V(uint8_t* buffer, ImageHeader* src, ImageHeader* dst,
                                        int32_t r, const int32_t* products);
PORTRIX_API void kvfr_GaussFilterFast_H_New(uint8_t* buffer, ImageHeader* src, int32_t r,
                                            const int32_t* kernel);
PORTRIX_API void kvfr_GaussFilterFast_V_New(uint8_t* buffer, ImageHeader* src, ImageHeader* dst,
                                            int32_t r, const int32_t* kernel);

/* The same steps for packed 32-bit values. */
PORTRIX_API void kvfr_GaussFilterFast_Ext_H_Int32(int32_t* buffer, const int32_t* src,
                                                  int32_t width, int32_t height, int32_t stride,
                                                  int32_t r);
PORTRIX_API void kvfr_GaussFilterFast_Ext_V_Int32(int32_t* buffer, int32_t width, int32_t height,
                                                  int32_t r);
PORTRIX_API void kvfr_GaussFilterFast_H_5_Int32(int32_t* buffer, int32_t width, int32_t height);
PORTRIX_API void kvfr_GaussFilterFast_H_7_Int32(int32_t* buffer, int32_t width, int32_t height);
PORTRIX_API void kvfr_GaussFilterFast_H_19_Int32(int32_t* buffer, int32_t width, int32_t height);
PORTRIX_API void kvfr_GaussFilterFast_H_25_Int32(int32_t* buffer, int32_t width, int32_t height);
PORTRIX_API void kvfr_GaussFilterFast_V_5_Int32(const int32_t* buffer, int32_t* dst, int32_t width,
                                                int32_t height);
PORTRIX_API void kvfr_GaussFilterFast_V_7_Int32(const int32_t* buffer, int32_t* dst, int32_t width,
                                                int32_t height);
PORTRIX_API void kvfr_GaussFilterFast_V_19_Int32(const int32_t* buffer, int32_t* dst, int32_t width,
                                                 int32_t height);
PORTRIX_API void kvfr_GaussFilterFast_V_25_Int32(const int32_t* buffer, int32_t* dst, int32_t width,
                                                 int32_t height);

/* Row spans of a warp: (x, y) is the Q15 source point of a target row's column 0 (StartX) or
 * last column (EndX), (a, -b) its step per column. StartX returns the first of columns
 * 1 .. last - 1 whose point lies in the safe region, else last (1 when last < 2); EndX the first
 * of columns target_width - 2 down to first, else first - 1 (target_width - 2 when that is below
 * first). Cubic: 1 <= x >> 15 <= src_width - 3, alike for y; bilinear: 0 .. src_width - 2. */
PORTRIX_API int32_t CubicFindStartX(int32_t x, int32_t y, int32_t a, int32_t b, int32_t last,
                                    int32_t src_width, int32_t src_height);
PORTRIX_API int32_t CubicFindEndX(int32_t x, int32_t y, int32_t a, int32_t b, int32_t first,
                                  int32_t target_width, int32_t src_width, int32_t src_height);
PORTRIX_API int32_t ftag_FindStartX(int32_t x, int32_t y, int32_t a, int32_t b, int32_t last,
                                    int32_t src_width, int32_t src_height);
PORTRIX_API int32_t ftag_FindEndX(int32_t x, int32_t y, int32_t a, int32_t b, int32_t first,
                                  int32_t target_width, int32_t src_width, int32_t src_height);

/* Widens *max and *min over the 11,200 values of a 100 x 112 float image; returns 11200. */
PORTRIX_API int32_t GetDataRange(const float* data, float* max, float* min);

/* Sorts a[1 .. n] ascending in place (a 1-based array, a[0] untouched), carrying idx[1 .. n]
 * along when idx is not null. 2 for n < 2, a null array or a partition stack overflow. */
PORTRIX_API ENGINE_RESULT fr_qsort_index_debug(MMEM_HANDLE memory, int32_t n, float* a,
                                               int32_t* idx);

/* Spare operations, offered with the engine and not used by it. */

/* Minimum, mean and maximum of the distance-matrix entries between the members of a and b (a
 * packed upper triangle, row i at off[i]); returns a's member count. */
PORTRIX_API int32_t ClusterDistanceGroup(const FTagCluster* a, const FTagCluster* b,
                                         const float* entries, const int32_t* off, float out[3]);
/* -base - min(count of cluster i, count of cluster j, 20) x 0.005. */
PORTRIX_API float GetDynamicThreshold(const FTagClusterList* list, int32_t i, int32_t j,
                                      float base);
/* Distances of two vectors of n elements. */
PORTRIX_API float EulerDistance(const float* a, const float* b, int32_t n);
PORTRIX_API float L1Distance(const float* a, const float* b, int32_t n);
PORTRIX_API float CosDistance(const int32_t* a, const int32_t* b, int32_t n);
PORTRIX_API float ChiDistance(const float* a, const float* b, int32_t n);
PORTRIX_API float AreaDistance(const float* a, const float* b, int32_t n);

/* Chi-square (1), intersection (2) or exp(-squared distance) (3) of two histograms. */
PORTRIX_API float LBPHistDissimilarity(const uint32_t* h1, const uint32_t* h2, int32_t n,
                                       int32_t kind);
/* Bit operations on the low p bits of a code. */
PORTRIX_API uint32_t ror(uint32_t v, int32_t n, int32_t p);
PORTRIX_API uint32_t rol(uint32_t v, int32_t n, int32_t p);
PORTRIX_API int32_t hammingDistance(uint32_t a, uint32_t b, int32_t p);

/* Summed-area tables of an 8-bit image (an ImageHeader or MatHeader): sum and, when given, the
 * squared sums; the Ex form also the 45-degree tilted table, whose work row it takes from
 * memory. Tables are (width + 1) x (height + 1) signed 32-bit; nothing is done unless every
 * table given has that size, nor when the work row cannot be had. */
PORTRIX_API void fr_kfIntegral(void* source, void* sum, void* sqsum);
PORTRIX_API void fr_kfIntegralEx(MMEM_HANDLE memory, void* source, void* sum, void* sqsum,
                                 void* tilted);

/* Edge strength, contrast and texture measures of a 100 x 112 face; the flagging ones write 1
 * when the condition holds. See the engine's documentation for each rule. */
PORTRIX_API uint32_t GetBlockGradient(const uint8_t* a, const uint8_t* b, int32_t w, int32_t h);
PORTRIX_API int32_t CountStrongEdge(ImageHeader* img);
PORTRIX_API int32_t CountStrongEdge2(ImageHeader* img);
PORTRIX_API int32_t CountStrongEdge3(MMEM_HANDLE memory, ImageHeader* img);
PORTRIX_API int32_t CountStrongEdge4(MMEM_HANDLE memory, ImageHeader* img);
PORTRIX_API int32_t CountStrongEdge5(ImageHeader* img);
PORTRIX_API int32_t CountStrongEdge6(MMEM_HANDLE memory, ImageHeader* img);
PORTRIX_API float CountStrongEdge7(ImageHeader* img);
PORTRIX_API int32_t CountStrongEdge8(void);
PORTRIX_API int32_t Variance(void);
PORTRIX_API int32_t GetSmoothArea(void);
PORTRIX_API ENGINE_RESULT CountStrongEdge9(MMEM_HANDLE memory, ImageHeader* img, uint16_t* flag);
PORTRIX_API ENGINE_RESULT CountStrongEdge10(MMEM_HANDLE memory, ImageHeader* img, uint16_t* flag,
                                            int32_t s);
PORTRIX_API ENGINE_RESULT CountStrongEdge11(MMEM_HANDLE memory, ImageHeader* img, uint16_t* flag,
                                            int32_t s);
PORTRIX_API ENGINE_RESULT CountStrongEdge12(MMEM_HANDLE memory, ImageHeader* img, uint16_t* flag,
                                            int32_t s);
PORTRIX_API void CountStrongEdge13(ImageHeader* img, uint16_t* flag);
PORTRIX_API ENGINE_RESULT CountChangeTimes(const uint8_t* img, int32_t w, int32_t h,
                                           const uint8_t* mask, uint16_t* flag);

/* Glasses and hair variants. Maps are packed, w x h. Label codes name an edge's darker side
 * (0 right, 2 below, 4 left, 6 above); mask bits: 128 outline, 4 protected, 1 marked, 8 visited.
 * Skin images hold 0xFFFF (or -1) where a pixel has no value. */
/* 72 HOG values (3 x 3 cells of 8 orientation bins) per point (x, y) of points. */
PORTRIX_API ENGINE_RESULT fr_kfExtractFaceHOGFeatures_New(
    MMEM_HANDLE memory, const int32_t* magnitude, const int32_t* angle, int32_t w, int32_t h,
    int32_t window, const int32_t* points, int32_t count, int32_t* out);
/* Canny edges (128 on an edge) with the gradient maps, rows step elements apart. */
PORTRIX_API ENGINE_RESULT fr_KelCanny(MMEM_HANDLE memory, const uint8_t* src, uint8_t* edges,
                                      uint8_t* codes, int32_t* magnitude, int32_t* angle, int32_t w,
                                      int32_t h, int32_t step);
/* Adds 1 to *glasses for a dark bar across columns 45..54 of a face of n rows (n >= 40). */
PORTRIX_API ENGINE_RESULT fr_GlassesDetection_3(MMEM_HANDLE memory, const uint8_t* face,
                                                int32_t step, int32_t n, int32_t* glasses);
/* The replacement value of the pixel the three pointers point at (row y, column x of w x h
 * maps); 1 when *value was written. */
PORTRIX_API int32_t IsGlassesArea(const uint8_t* mask, const uint8_t* face, const uint8_t* labels,
                                  int32_t y, int32_t x, int32_t w, int32_t h, uint8_t* value);
/* The older frame removal over the band rectangle {left, top, right, bottom} of F; the
 * unused arguments are not read. */
PORTRIX_API ENGINE_RESULT fr_RemoveGlassArea(MMEM_HANDLE memory, const void* unused, uint8_t* f,
                                             int32_t w, int32_t h, const uint8_t* labels,
                                             const void* unused2, const void* unused3,
                                             uint8_t* mask, const int32_t* band);
/* Hair over the upper face painted with the skin grey; orientation in radians per pixel, the
 * face's integral image (row step in entries) and its 2 x 2 block sums. */
PORTRIX_API ENGINE_RESULT fr_RemoveHairArea(MMEM_HANDLE memory, uint8_t* face, int32_t w, int32_t h,
                                            const void* unused, const float* orientation,
                                            const int32_t* integral, int32_t integral_step,
                                            uint8_t* mask, const void* unused2,
                                            const int32_t* block_sums);
PORTRIX_API int32_t Calculate_3x3_Det(const int32_t m[9]);
PORTRIX_API ENGINE_RESULT GetSkinDistribution(MMEM_HANDLE memory, uint16_t* image, int32_t w,
                                              int32_t h);
PORTRIX_API ENGINE_RESULT CheckSkinArea(int16_t* image, int32_t w, int32_t h);
PORTRIX_API ENGINE_RESULT CheckSkinArea2(uint16_t* image, int32_t w, int32_t h);
PORTRIX_API int32_t FindReplacePixel(const uint16_t* image, int32_t x, int32_t y, int32_t w,
                                     int32_t h);
PORTRIX_API ENGINE_RESULT GetSkinDistribution2(MMEM_HANDLE memory, uint16_t* image, int32_t w,
                                               int32_t h);
PORTRIX_API int32_t CountEdgeNumber(const uint8_t* image, int32_t w, int32_t h);
/* Equalises a dark image (mean at most 40) into dst; *applied tells whether it did. */
PORTRIX_API ENGINE_RESULT GPHE(MMEM_HANDLE memory, const uint8_t* src, uint8_t* dst, int32_t w,
                               int32_t h, int32_t* applied);

PORTRIX_END_DECLS

#endif /* PORTRIX_FACE_RECOGNITION_OPS_H */
