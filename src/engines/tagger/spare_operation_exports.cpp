// C entry points of the operations offered with the engine that it does not use itself:
// distances, bit operations, integral images, the sharpness measures and the glasses and hair
// variants. Each checks its arguments and hands over.
#include "engines/base/base_library.h"
#include "engines/tagger/clustering.h"
#include "engines/tagger/face_sharpness.h"
#include "engines/tagger/glasses_removal.h"
#include "engines/tagger/glasses_variants.h"
#include "engines/tagger/integral_image.h"
#include "engines/tagger/lbp_features.h"
#include "portrix/face_recognition_ops.h"

namespace tagger = portrix::tagger;

namespace {

// A view of an 8-bit one-channel image, rows step bytes apart.
bool Grey(const ImageHeader* image, tagger::GreyView* view) {
  // A negative step fails here too, since width is at least 1. The view only borrows data, so it
  // is good for as long as the caller's pixels are.
  if (!image || !image->data || image->depth != 8 || image->channels != 1 || image->width < 1 ||
      image->height < 1 || image->step < image->width) {
    return false;
  }
  *view = {image->data, image->width, image->height, image->step};
  return true;
}

// A matrix view of an image or matrix of the element type (0 bytes, 3 signed 32-bit) with one
// channel; false for anything else.
template <typename T>
bool Plane(void* array, uint32_t element_type, tagger::PlaneView<T>* view) {
  // GetMat gets this local header to work with. The view takes just the data pointer and sizes out
  // of m, so nothing refers to the header once Plane returns. A null array skips GetMat and fails
  // like any other unfit argument.
  MatHeader header;
  MInt32 channel = 0;
  const MatHeader* m = array ? portrix::base::GetMat(array, &header, &channel) : nullptr;
  // GreyView callers pass 0 and Int32View callers pass 3. T and element_type must agree, because
  // the cast below reinterprets the bytes without another check.
  if (!m || (m->type & 0x1F) != element_type || !m->data || m->rows < 1 || m->cols < 1) {
    return false;
  }
  // A step of 0 is read as packed rows: 101 columns of 32-bit values give 404 bytes.
  const int32_t step = m->step ? m->step : m->cols * static_cast<int32_t>(sizeof(T));
  // The view counts its step in elements, so the byte step must divide evenly: 404 bytes become
  // 101 values, while 406 is refused. The first test also stops negative steps before the
  // remainder, which is computed unsigned.
  if (step < m->cols * static_cast<int32_t>(sizeof(T)) || step % sizeof(T)) return false;
  *view = {reinterpret_cast<T*>(m->data), m->cols, m->rows, step / static_cast<int32_t>(sizeof(T))};
  return true;
}

// Shared body of both integral exports. The source and sum are required, while sqsum and tilted
// may be null to leave that table out. A table that is given but unfit ends the call before any
// table is computed, and the caller gets no sign of it.
void Integral(MMEM_HANDLE memory, void* source, void* sum, void* sqsum, void* tilted) {
  tagger::GreyView s;
  tagger::Int32View table, squares, slanted;
  if (!Plane(source, 0, &s) || !Plane(sum, 3, &table)) return;
  if (sqsum && !Plane(sqsum, 3, &squares)) return;
  if (tilted && !Plane(tilted, 3, &slanted)) return;
  // Each optional table reaches the library as a pointer to its local view only if it was given;
  // otherwise that view was never filled and null goes in its place.
  tagger::fr_kfIntegralEx(memory, s, table, sqsum ? &squares : nullptr,
                          tilted ? &slanted : nullptr);
}

// A measure of a face, or fallback when the image is not one.
template <typename Result, typename Measure>
Result Measured(ImageHeader* img, Result fallback, Measure measure) {
  // Result is deduced from the fallback alone, and the measure's value is converted to it. The
  // type of the fallback therefore decides what the caller receives, which is why the error
  // fallbacks are wrapped in ENGINE_RESULT.
  tagger::GreyView view;
  return Grey(img, &view) ? measure(view) : fallback;
}

}  // namespace

extern "C" {

// In this group a null vector yields 0, which a caller cannot tell from a computed 0. The length
// goes on as given, so both vectors must hold n elements.
PORTRIX_API float EulerDistance(const float* a, const float* b, int32_t n) {
  return a && b ? tagger::EulerDistance(a, b, n) : 0.0f;
}
PORTRIX_API float L1Distance(const float* a, const float* b, int32_t n) {
  return a && b ? tagger::L1Distance(a, b, n) : 0.0f;
}
// Takes 32-bit integers, unlike the float vectors of its neighbours, but still answers in float.
PORTRIX_API float CosDistance(const int32_t* a, const int32_t* b, int32_t n) {
  return a && b ? tagger::CosDistance(a, b, n) : 0.0f;
}
PORTRIX_API float ChiDistance(const float* a, const float* b, int32_t n) {
  return a && b ? tagger::ChiDistance(a, b, n) : 0.0f;
}
PORTRIX_API float AreaDistance(const float* a, const float* b, int32_t n) {
  // The null answer is negative zero. It compares equal to 0.0f, but a test of the sign bit or of
  // the raw bytes sees a difference.
  return a && b ? tagger::AreaDistance(a, b, n) : -0.0f;
}

// The kind goes through unexamined; only the two histogram pointers are tested here.
PORTRIX_API float LBPHistDissimilarity(const uint32_t* h1, const uint32_t* h2, int32_t n,
                                       int32_t kind) {
  return h1 && h2 ? tagger::LBPHistDissimilarity(h1, h2, n, kind) : 0.0f;
}
PORTRIX_API uint32_t ror(uint32_t v, int32_t n, int32_t p) { return tagger::ror(v, n, p); }
PORTRIX_API uint32_t rol(uint32_t v, int32_t n, int32_t p) { return tagger::rol(v, n, p); }
PORTRIX_API int32_t hammingDistance(uint32_t a, uint32_t b, int32_t p) {
  return tagger::hammingDistance(a, b, p);
}

// Same path as the Ex form below, with a null memory handle and no tilted table.
PORTRIX_API void fr_kfIntegral(void* source, void* sum, void* sqsum) {
  Integral(nullptr, source, sum, sqsum, nullptr);
}
PORTRIX_API void fr_kfIntegralEx(MMEM_HANDLE memory, void* source, void* sum, void* sqsum,
                                 void* tilted) {
  Integral(memory, source, sum, sqsum, tilted);
}

PORTRIX_API uint32_t GetBlockGradient(const uint8_t* a, const uint8_t* b, int32_t w, int32_t h) {
  return a && b ? tagger::GetBlockGradient(a, b, w, h) : 0;
}
// An unfit image gives 0, the same value as a count that finds nothing, so callers who need to
// tell them apart must check the image first.
PORTRIX_API int32_t CountStrongEdge(ImageHeader* img) {
  return Measured(img, 0, [](const tagger::GreyView& v) { return tagger::CountStrongEdge(v); });
}
PORTRIX_API int32_t CountStrongEdge2(ImageHeader* img) {
  return Measured(img, 0, [](const tagger::GreyView& v) { return tagger::CountStrongEdge2(v); });
}
// The unnamed memory handle is part of the C signature but goes unused; CountStrongEdge4 and
// CountStrongEdge6 do the same.
PORTRIX_API int32_t CountStrongEdge3(MMEM_HANDLE, ImageHeader* img) {
  return Measured(img, 0, [](const tagger::GreyView& v) { return tagger::CountStrongEdge3(v); });
}
PORTRIX_API int32_t CountStrongEdge4(MMEM_HANDLE, ImageHeader* img) {
  return Measured(img, 0, [](const tagger::GreyView& v) { return tagger::CountStrongEdge4(v); });
}
PORTRIX_API int32_t CountStrongEdge5(ImageHeader* img) {
  return Measured(img, 0, [](const tagger::GreyView& v) { return tagger::CountStrongEdge5(v); });
}
PORTRIX_API int32_t CountStrongEdge6(MMEM_HANDLE, ImageHeader* img) {
  return Measured(img, 0, [](const tagger::GreyView& v) { return tagger::CountStrongEdge6(v); });
}
// The fallback has to be 0.0f: a plain 0 would make Result an integer and cut off the fraction of
// the measure.
PORTRIX_API float CountStrongEdge7(ImageHeader* img) {
  return Measured(img, 0.0f, [](const tagger::GreyView& v) { return tagger::CountStrongEdge7(v); });
}
PORTRIX_API int32_t CountStrongEdge8(void) { return 0; }
PORTRIX_API int32_t Variance(void) { return 0; }
PORTRIX_API int32_t GetSmoothArea(void) { return 0; }
// The flag is tested before the image, and either failure gives the same error. On such a refusal
// the flag is left unwritten, so its value counts only after success.
PORTRIX_API ENGINE_RESULT CountStrongEdge9(MMEM_HANDLE memory, ImageHeader* img, uint16_t* flag) {
  if (!flag) return FD_ERR_INVALID_PARAM;
  return Measured(img, ENGINE_RESULT{FD_ERR_INVALID_PARAM}, [&](const tagger::GreyView& v) {
    return tagger::CountStrongEdge9(memory, v, flag);
  });
}
PORTRIX_API ENGINE_RESULT CountStrongEdge10(MMEM_HANDLE memory, ImageHeader* img, uint16_t* flag,
                                            int32_t s) {
  if (!flag) return FD_ERR_INVALID_PARAM;
  return Measured(img, ENGINE_RESULT{FD_ERR_INVALID_PARAM}, [&](const tagger::GreyView& v) {
    return tagger::CountStrongEdge10(memory, v, flag, s);
  });
}
// Unlike CountStrongEdge9 and CountStrongEdge10, the memory handle is dropped here and in
// CountStrongEdge12.
PORTRIX_API ENGINE_RESULT CountStrongEdge11(MMEM_HANDLE, ImageHeader* img, uint16_t* flag,
                                            int32_t s) {
  if (!flag) return FD_ERR_INVALID_PARAM;
  return Measured(img, ENGINE_RESULT{FD_ERR_INVALID_PARAM},
                  [&](const tagger::GreyView& v) { return tagger::CountStrongEdge11(v, flag, s); });
}
PORTRIX_API ENGINE_RESULT CountStrongEdge12(MMEM_HANDLE, ImageHeader* img, uint16_t* flag,
                                            int32_t s) {
  if (!flag) return FD_ERR_INVALID_PARAM;
  return Measured(img, ENGINE_RESULT{FD_ERR_INVALID_PARAM},
                  [&](const tagger::GreyView& v) { return tagger::CountStrongEdge12(v, flag, s); });
}
// With no return value, a refused image shows only in that the flag keeps its earlier content.
PORTRIX_API void CountStrongEdge13(ImageHeader* img, uint16_t* flag) {
  tagger::GreyView view;
  if (flag && Grey(img, &view)) tagger::CountStrongEdge13(view, flag);
}
// Works on bare pixel and mask pointers instead of an ImageHeader, so Grey plays no part and the
// size is handed on as given.
PORTRIX_API ENGINE_RESULT CountChangeTimes(const uint8_t* img, int32_t w, int32_t h,
                                           const uint8_t* mask, uint16_t* flag) {
  if (!img || !mask || !flag) return FD_ERR_INVALID_PARAM;
  return tagger::CountChangeTimes(img, w, h, mask, flag);
}

PORTRIX_API ENGINE_RESULT fr_kfExtractFaceHOGFeatures_New(MMEM_HANDLE, const int32_t* magnitude,
                                                          const int32_t* angle, int32_t w,
                                                          int32_t h, int32_t window,
                                                          const int32_t* points, int32_t count,
                                                          int32_t* out) {
  // Only the pointers and the map size are tested; window and count go on unchanged. The callee's
  // outcome is not consulted, so FD_OK means the arguments were accepted.
  if (!magnitude || !angle || !points || !out || w < 1 || h < 1) return FD_ERR_INVALID_PARAM;
  tagger::ExtractFaceHogFeatures(magnitude, angle, w, h, window, points, count, out);
  return FD_OK;
}
PORTRIX_API ENGINE_RESULT fr_KelCanny(MMEM_HANDLE memory, const uint8_t* src, uint8_t* edges,
                                      uint8_t* codes, int32_t* magnitude, int32_t* angle, int32_t w,
                                      int32_t h, int32_t step) {
  // The last argument is fixed to null here, so C callers have no access to it. The result is the
  // callee's own.
  return tagger::KelCanny(memory, src, edges, codes, magnitude, angle, w, h, step, nullptr);
}
PORTRIX_API ENGINE_RESULT fr_GlassesDetection_3(MMEM_HANDLE, const uint8_t* face, int32_t step,
                                                int32_t n, int32_t* glasses) {
  // The limit on step also turns away zero and negative values. A refused call leaves glasses
  // unwritten.
  if (!face || !glasses || step < 55) return FD_ERR_INVALID_PARAM;
  tagger::GlassesDetection3(face, step, n, glasses);
  return FD_OK;
}
PORTRIX_API int32_t IsGlassesArea(const uint8_t* mask, const uint8_t* face, const uint8_t* labels,
                                  int32_t y, int32_t x, int32_t w, int32_t h, uint8_t* value) {
  // Keeping x and y inside w by h bounds the offset below to 0 .. w * h - 1, so stepping back by
  // it lands on the first pixel of each map.
  if (!mask || !face || !labels || !value || x < 0 || y < 0 || x >= w || y >= h) return 0;
  // The pointers are those of the pixel; the maps start y rows and x columns before them.
  const intptr_t at = static_cast<intptr_t>(y) * w + x;
  // With w = 100, y = 2 and x = 5 the offset is 205, so mask - 205 is the start of the map and the
  // callee can index by y and x itself. Here w is also the distance between rows, so the three
  // maps must be packed.
  return tagger::IsGlassesArea(mask - at, face - at, labels - at, y, x, w, h, value);
}
PORTRIX_API ENGINE_RESULT fr_RemoveGlassArea(MMEM_HANDLE memory, const void*, uint8_t* f, int32_t w,
                                             int32_t h, const uint8_t* labels, const void*,
                                             const void*, uint8_t* mask, const int32_t* band) {
  // The band is tested here because it is read here: four values are copied into the BandRect. The
  // other named pointers go to the callee untested, and the unnamed ones are ignored.
  if (!band) return FD_ERR_INVALID_PARAM;
  return tagger::RemoveGlassArea(memory, f, w, h, labels, mask,
                                 tagger::BandRect{band[0], band[1], band[2], band[3]});
}
// The two unnamed pointers only hold their places in the C signature; everything else is forwarded
// and the callee's result returned.
PORTRIX_API ENGINE_RESULT fr_RemoveHairArea(MMEM_HANDLE memory, uint8_t* face, int32_t w, int32_t h,
                                            const void*, const float* orientation,
                                            const int32_t* integral, int32_t integral_step,
                                            uint8_t* mask, const void*, const int32_t* block_sums) {
  return tagger::RemoveHairArea(memory, face, w, h, orientation, integral, integral_step, mask,
                                block_sums);
}
// The 9 in the parameter is not enforced, since an array parameter is a plain pointer. A null
// matrix gives 0, as a singular one does.
PORTRIX_API int32_t Calculate_3x3_Det(const int32_t m[9]) {
  return m ? tagger::Calculate3x3Det(m) : 0;
}
PORTRIX_API ENGINE_RESULT GetSkinDistribution(MMEM_HANDLE, uint16_t* image, int32_t w, int32_t h) {
  if (!image || w < 1 || h < 1) return FD_ERR_INVALID_PARAM;
  // Passes on the callee's own result, whereas GetSkinDistribution2 reports FD_OK once its
  // arguments are accepted.
  return tagger::GetSkinDistribution(image, w, h);
}
// Reads the pixels as signed 16-bit values, while CheckSkinArea2 takes them unsigned.
PORTRIX_API ENGINE_RESULT CheckSkinArea(int16_t* image, int32_t w, int32_t h) {
  if (!image || w < 1 || h < 1) return FD_ERR_INVALID_PARAM;
  tagger::CheckSkinArea(image, w, h);
  return FD_OK;
}
PORTRIX_API ENGINE_RESULT CheckSkinArea2(uint16_t* image, int32_t w, int32_t h) {
  if (!image || w < 1 || h < 1) return FD_ERR_INVALID_PARAM;
  tagger::CheckSkinArea2(image, w, h);
  return FD_OK;
}
PORTRIX_API int32_t FindReplacePixel(const uint16_t* image, int32_t x, int32_t y, int32_t w,
                                     int32_t h) {
  // A null image gives -128 rather than the 0 used by most exports here.
  return image ? tagger::FindReplacePixel(image, x, y, w, h) : -128;
}
PORTRIX_API ENGINE_RESULT GetSkinDistribution2(MMEM_HANDLE, uint16_t* image, int32_t w, int32_t h) {
  if (!image || w < 1 || h < 1) return FD_ERR_INVALID_PARAM;
  tagger::GetSkinDistribution2(image, w, h);
  return FD_OK;
}
PORTRIX_API int32_t CountEdgeNumber(const uint8_t* image, int32_t w, int32_t h) {
  return image ? tagger::CountEdgeNumber(image, w, h) : 0;
}
PORTRIX_API ENGINE_RESULT GPHE(MMEM_HANDLE, const uint8_t* src, uint8_t* dst, int32_t w, int32_t h,
                               int32_t* applied) {
  // The applied output is required like the images; null is an error, not a way to decline it.
  if (!src || !dst || !applied || w < 1 || h < 1) return FD_ERR_INVALID_PARAM;
  tagger::Gphe(src, dst, w, h, applied);
  return FD_OK;
}

}  // extern "C"
