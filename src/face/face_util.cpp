// The face service's free functions.

#include <cstdio>

#include "face/fr_manager.h"
#include "platform/file_save.h"
#include "portrix/exif_handle.h"
#include "portrix/face_engine_types.h"
#include "portrix/face_service.h"
#include "portrix/stream.h"
#include "portrix/toolkit.h"

namespace {

constexpr uint32_t kPlanarYuv420 = 0x50000811;
constexpr int32_t kExifOrientationTag = 274;

// Numbers the inspection files of saveYData, from 1.
int32_t g_saved_planes = 0;

// The handle is the manager's own address under an opaque C type. Nothing is checked here, so the
// wrappers below test for null before they use the result.
const portrix::face::CFrManager* Manager(const CFrManagerHandle* handle) {
  return reinterpret_cast<const portrix::face::CFrManager*>(handle);
}

}  // namespace

extern "C" {

// These margins shape the thumbnail crop, and the horizontal one also sets the width below which a
// face is decoded again: a thumbnail size of 220 gives 220 / 1.2, truncated to 183.
const double FACE_EXTERN_X = 0.6;
const double FACE_EXTERN_Y1 = 0.6;
const double FACE_EXTERN_Y2 = 0.2;

// Detection and feature extraction both pass through this test, so a bitmap with another colour id
// is refused before it reaches an engine. The output is written only on success.
MSTATUS FR_GetColorSpace(const MBITMAP* bitmap, uint32_t* engine_format) {
  if (!bitmap || !engine_format || bitmap->colorId != kPlanarYuv420) return MERR_INVALID_PARAM;
  *engine_format = FD_FMT_I420;
  return MOK;
}

// Set orientation to a default before the call: it is written only after a complete read. When no
// handle comes back the creation code is returned as it is, even if that is MOK. The stream is not
// closed here.
MSTATUS GetRotate(MSTREAM_HANDLE stream, KMCM_MANAGER* components, uint32_t* orientation) {
  if (!components || !orientation) return MERR_INVALID_PARAM;
  MDEXIF_HANDLE* exif = nullptr;
  MSTATUS code = MdExifCreate(components, stream, &exif);
  if (code != MOK || !exif) {
    if (exif) MdExifDestroy(exif);
    return code;
  }
  // Orientation is a 16-bit value: read two bytes and widen them.
  uint16_t value = 0;
  uint32_t size = 0;
  // The first call passes no buffer and shows whether the field can be read at all; its size is
  // then replaced by the two bytes that value can hold.
  code = MdExifGetFieldData(exif, kExifOrientationTag, nullptr, &size);
  if (code == MOK) {
    size = sizeof(value);
    code = MdExifGetFieldData(exif, kExifOrientationTag, &value, &size);
  }
  if (code == MOK) *orientation = value;
  MdExifDestroy(exif);
  return code;
}

// Dumps the luma plane as raw bytes without a header, which is why the rounded size is part of the
// file name. A 480 x 270 bitmap is written as 480 x 272, or 130560 bytes.
void saveYData(const MBITMAP* bitmap, const MRECT* rect, int32_t orientation) {
  // Only a planar 4:2:0 block is allocated with rows and pitch rounded up to 16.
  if (!bitmap || !rect || !bitmap->plane[0] || bitmap->colorId != kPlanarYuv420) return;
  const int32_t width = (bitmap->width + 15) & ~15;
  const int32_t height = (bitmap->height + 15) & ~15;
  char path[256];
  std::snprintf(path, sizeof(path),
                "/mnt/sdcard/Id%d-orient%d-w%d-h%d-left%d-top%d-right%d-bottom%d.yuv",
                ++g_saved_planes, orientation, width, height, rect->left, rect->top, rect->right,
                rect->bottom);
  portrix::ReplacingFile file(path);
  const auto bytes = static_cast<MUInt32>(width * height);
  // A short write is not committed.
  if (file && MStreamWrite(file.stream(), bitmap->plane[0], bytes) == static_cast<MInt32>(bytes))
    file.Commit();
}

// Only 90, 180 and 270 degrees write a result; for other angles out keeps its old content. The
// rotation uses the size of the photo the manager holds, so call it after FaceDetect and before
// FaceDetectRelease.
void CFrManager_RotateRect(const CFrManagerHandle* manager, MRECT* out, const MRECT* in,
                           int32_t degrees) {
  if (manager && out && in) Manager(manager)->RotateRect(out, in, degrees);
}

// Null rectangles are caught in the method itself. Orientation 6 turns the rectangle by 270
// degrees: in a 480-wide photo (100, 50, 200, 150) becomes (50, 280, 150, 380). Values other than
// 3, 6 and 8 copy it unchanged.
void CFrManager_GetOriginFaceRect(const CFrManagerHandle* manager, MRECT* out, const MRECT* in,
                                  int32_t exif_orientation) {
  if (manager) Manager(manager)->GetOriginFaceRect(out, in, exif_orientation);
}

// The returned group belongs to the caller and must be handed to CFaceRecognition_UnLoadGroup.
CFaceGroupHandle* CFaceRecognition_LoadGroup(const CFrManagerHandle* manager,
                                             const int32_t* record_ids, int32_t count,
                                             int32_t from_second_file) {
  if (!manager || !Manager(manager)->recogniser) return nullptr;
  return reinterpret_cast<CFaceGroupHandle*>(
      Manager(manager)->recogniser->LoadGroup(record_ids, count, from_second_file != 0));
}

// The manager is ignored because a group holds its own heap blocks, so it can still be released
// after the manager is gone.
void CFaceRecognition_UnLoadGroup(const CFrManagerHandle*, CFaceGroupHandle* group) {
  portrix::face::CFaceRecognition::UnLoadGroup(reinterpret_cast<portrix::face::CFaceGroup*>(group));
}

}  // extern "C"
