// The face manager behind a Java face-manager handle: in mode 0 it decodes photos, finds
// their faces and cuts each face's thumbnail and feature record; in mode 1 it clusters an
// ungrouped set of records into groups; in any other mode it matches loaded groups.
#pragma once

#include <jni.h>
#include <stdint.h>

#include "face/face_data_cache.h"
#include "face/face_detect.h"
#include "face/face_group.h"
#include "face/face_recognition.h"
#include "portrix/bitmap.h"
#include "portrix/component_manager.h"
#include "portrix/toolkit.h"

namespace portrix::face {

enum FrMode : int32_t { FR_MODE_SCAN = 0, FR_MODE_CLUSTER = 1, FR_MODE_MATCH = 2 };

// The working bitmap's long side.
constexpr int32_t kWorkingLongSide = 800;
constexpr int32_t kDefaultRedecodeThreshold = 200;
// saveFace stores face ids from 1 to FACEDATA_MAX_ID, so that a gallery may take a face id as
// the item id, whose 0 stands for no face. Slot 0 of the files is still read: files hold
// records there (saved while saveFace took 0, or key faces copied to key id 0).
constexpr int32_t kFirstFaceId = 1;
constexpr int32_t kNoItemId = 0;

struct CFrManager {
  FACEDATA_CACHE_MGR* cache;  // shared, not owned
  KMCM_MANAGER* components;   // mode 0 only
  MBITMAP photo;              // planar YUV 4:2:0, long side at most 800; empty when none
  // The block of the last working bitmap, kept for the next photo of the same size: most
  // photos of a gallery share their size, and fresh blocks of megabytes cost a page fault for
  // every 4 KB. The face regions are decoded into a block of their own, kept alike.
  MBITMAP spare_photo;
  MBITMAP region_block;
  // A JPEG photo's stream and decode session, held from detection to release. The decoder
  // indexes the file while it decodes the working bitmap, so a face's region, decoded later
  // at full size, starts at its own rows instead of decoding every row above them again.
  MSTREAM_HANDLE jpeg_stream;
  MCODEC_HANDLE* jpeg_session;
  CFaceRecognition* recogniser;
  CFaceDetect* detector;  // mode 0 only
  char photo_path[kPathCapacity];
  char thumbnail_path[kPathCapacity];
  IMG_FILE_INFO info;
  int32_t face_count;
  MRECT* faces;      // into the detector's array; right and bottom inside the face
  int32_t* orients;  // into the detector's array
  double scale;      // photo pixels per working pixel
  GROUP_INPUT_DATA ungrouped;
  MRECT result_rect;
  int32_t redecode_threshold;
  JNIEnv* env;  // of the creating thread: every other thread is refused

  // A new face manager, or null (nothing is left allocated then).
  static CFrManager* Create(FACEDATA_CACHE_MGR* cache, int32_t mode, int32_t max_ungrouped,
                            JNIEnv* env);
  static void Destroy(CFrManager* manager);

  // Decodes the photo at path and detects its faces; the face count, 0 on any failure and at
  // once for a path that names no regular file.
  int32_t FaceDetect(const char* path);
  MSTATUS DecodeFD();
  void FaceDetectRelease();
  // Ends the JPEG photo's decode session and closes its stream.
  void CloseJpegSession();
  // Face i's rectangle in working pixels, with the scale to the photo's pixels; null for an
  // index that is not a face's.
  const MRECT* GetFacePos(int32_t i, float* scale_out);

  bool GenerateFaceData(int32_t i);
  // Face i's region of the full-size photo, and the face inside it. The region's planes lie
  // in the manager's region block: valid until the next DecodeFR or Destroy, never freed by
  // the caller.
  bool DecodeFR(MBITMAP* region, MRECT* face_rect, int32_t i);
  const int16_t* GetRawData() const;
  // Writes the thumbnail named face_id and stores the record at slot face_id of file 1; an
  // id outside 1 .. FACEDATA_MAX_ID stores nothing.
  void SaveFace(int32_t face_id);
  void SetFaceThumbnaislSize(int32_t size);

  void PrepareUngroupedData(const int32_t* item_ids, const int32_t* record_ids, int32_t n);
  int32_t AddFaceDataToUngrouped(int32_t item_id, const uint8_t* feature);
  void CreateGroup();
  void DestoryGroup();
  int32_t GetGroupCount() const;
  int32_t GetFaceCount(int32_t g) const;
  int32_t GetFaceId(int32_t g, int32_t f) const;

  CFaceGroup* LoadFaceGroup(const int32_t* record_ids, int32_t count, bool from_second_file);
  void UnLoadFaceGroup(CFaceGroup* group);
  int32_t GroupMatch(const CFaceGroup* a, const CFaceGroup* b);
  int32_t GroupMatchEx(const CFaceGroup* group, int32_t g);
  int32_t FaceGroupMatch(const int16_t* feature, const CFaceGroup* group);

  void RotateRect(MRECT* out, const MRECT* in, int32_t degrees) const;
  void GetOriginFaceRect(MRECT* out, const MRECT* in, int32_t exif_orientation) const;
};

}  // namespace portrix::face
