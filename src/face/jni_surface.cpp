// The library's outside face: JNI_OnLoad registers the 27 native methods of
// com/android/providers/media/NativeApi. Each method checks its arguments and the calling
// thread, converts Java strings and arrays, and calls one operation of the cache manager or
// the face manager. Nothing is thrown into Java; failures become 0, false or no effect.

#include <jni.h>
#include <stdint.h>

#include <algorithm>
#include <cstring>

#include "face/face_data_cache.h"
#include "face/face_group.h"
#include "face/fr_manager.h"
#include "face/java_path.h"
#include "portrix/memory.h"

namespace portrix::face {
namespace {

// Handles are the addresses of native objects in a Java int.
static_assert(sizeof(void*) == sizeof(jint), "handles are 32-bit addresses");

template <typename T>
T* FromHandle(jint handle) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(static_cast<uint32_t>(handle)));
}

jint ToHandle(const void* object) { return static_cast<jint>(reinterpret_cast<uintptr_t>(object)); }

// The face manager behind handle when the call comes from the thread that created it.
CFrManager* BoundManager(JNIEnv* env, jint handle) {
  CFrManager* manager = FromHandle<CFrManager>(handle);
  return manager && manager->env == env ? manager : nullptr;
}

// A Java string's modified UTF-8 characters for the duration of a scope.
class Utf8Chars {
 public:
  Utf8Chars(JNIEnv* env, jstring text)
      : env_(env), text_(text), chars_(text ? env->GetStringUTFChars(text, nullptr) : nullptr) {}
  ~Utf8Chars() {
    if (chars_) env_->ReleaseStringUTFChars(text_, chars_);
  }
  Utf8Chars(const Utf8Chars&) = delete;
  Utf8Chars& operator=(const Utf8Chars&) = delete;
  const char* get() const { return chars_; }

 private:
  JNIEnv* env_;
  jstring text_;
  const char* chars_;
};

// A path from Java in standard UTF-8, as the file system names it, for the duration of a
// scope: the modified UTF-8 characters are copied and their surrogate pairs re-encoded.
class PathChars {
 public:
  PathChars(JNIEnv* env, jstring text) {
    const Utf8Chars chars(env, text);
    if (!chars.get()) return;
    const size_t length = std::strlen(chars.get());
    path_ = static_cast<char*>(MMemAlloc(nullptr, static_cast<uint32_t>(length + 1)));
    if (!path_) return;
    std::memcpy(path_, chars.get(), length + 1);
    ModifiedUtf8ToUtf8(path_);
  }
  ~PathChars() { MMemFree(nullptr, path_); }
  PathChars(const PathChars&) = delete;
  PathChars& operator=(const PathChars&) = delete;
  const char* get() const { return path_; }

 private:
  char* path_ = nullptr;
};

// A Java int array's elements for the duration of a scope, released with mode 0.
class IntElements {
 public:
  IntElements(JNIEnv* env, jintArray array)
      : env_(env),
        array_(array),
        elements_(array ? env->GetIntArrayElements(array, nullptr) : nullptr),
        length_(array ? env->GetArrayLength(array) : 0) {}
  ~IntElements() {
    if (elements_) env_->ReleaseIntArrayElements(array_, elements_, 0);
  }
  IntElements(const IntElements&) = delete;
  IntElements& operator=(const IntElements&) = delete;
  const int32_t* get() const { return elements_; }
  jsize length() const { return length_; }

 private:
  JNIEnv* env_;
  jintArray array_;
  jint* elements_;
  jsize length_;
};

jint CreateFaceCacheMgr(JNIEnv* env, jclass, jstring dir1, jstring dir2) {
  if (!dir1 || !dir2) return 0;
  const PathChars first(env, dir1);
  const PathChars second(env, dir2);
  if (!first.get() || !second.get()) return 0;
  return ToHandle(CreateFaceDataCache(first.get(), second.get()));
}

void DestroyFaceCacheMgr(JNIEnv*, jclass, jint cache) {
  DestroyFaceDataCache(FromHandle<FACEDATA_CACHE_MGR>(cache));
}

jint CreateFR(JNIEnv* env, jclass, jint cache, jint mode, jint max_ungrouped) {
  if (cache == 0) return 0;
  return ToHandle(
      CFrManager::Create(FromHandle<FACEDATA_CACHE_MGR>(cache), mode, max_ungrouped, env));
}

void DestroyFR(JNIEnv* env, jclass, jint fr) { CFrManager::Destroy(BoundManager(env, fr)); }

jint LoadGroup(JNIEnv* env, jclass, jint fr, jintArray record_ids, jint count,
               jboolean from_second_file) {
  if (fr == 0 || !record_ids || count < 1) return 0;
  CFrManager* manager = BoundManager(env, fr);
  if (!manager) return 0;
  const IntElements ids(env, record_ids);
  if (!ids.get()) return 0;
  // No element beyond the Java array is read, whatever the count says.
  const jint usable = std::min(count, ids.length());
  if (usable < 1) return 0;
  return ToHandle(manager->LoadFaceGroup(ids.get(), usable, from_second_file != JNI_FALSE));
}

void UnLoadGroup(JNIEnv* env, jclass, jint fr, jint group) {
  CFrManager* manager = BoundManager(env, fr);
  if (manager && group != 0) manager->UnLoadFaceGroup(FromHandle<CFaceGroup>(group));
}

void AddAsKeyFace(JNIEnv*, jclass, jint cache, jint source_id, jint destination_id) {
  if (cache != 0) AddAsKeyFace(FromHandle<FACEDATA_CACHE_MGR>(cache), source_id, destination_id);
}

jint GroupMatch(JNIEnv* env, jclass, jint fr, jint group_a, jint group_b) {
  CFrManager* manager = BoundManager(env, fr);
  if (!manager || group_a == 0 || group_b == 0) return 0;
  return manager->GroupMatch(FromHandle<CFaceGroup>(group_a), FromHandle<CFaceGroup>(group_b));
}

jint FaceGroupMatch(JNIEnv* env, jclass, jint fr, jint feature, jint group) {
  CFrManager* manager = BoundManager(env, fr);
  if (!manager || feature == 0 || group == 0) return 0;
  return manager->FaceGroupMatch(FromHandle<int16_t>(feature), FromHandle<CFaceGroup>(group));
}

jint FaceDetect(JNIEnv* env, jclass, jint fr, jstring path) {
  if (fr == 0 || !path) return 0;
  CFrManager* manager = BoundManager(env, fr);
  if (!manager) return 0;
  const PathChars chars(env, path);
  return chars.get() ? manager->FaceDetect(chars.get()) : 0;
}

void FaceDetectRelease(JNIEnv* env, jclass, jint fr) {
  if (CFrManager* manager = BoundManager(env, fr)) manager->FaceDetectRelease();
}

jboolean GenerateFaceData(JNIEnv* env, jclass, jint fr, jint face) {
  CFrManager* manager = BoundManager(env, fr);
  return manager && manager->GenerateFaceData(face) ? JNI_TRUE : JNI_FALSE;
}

void SaveFace(JNIEnv* env, jclass, jint fr, jint face_id) {
  if (CFrManager* manager = BoundManager(env, fr)) manager->SaveFace(face_id);
}

jint GetRawData(JNIEnv* env, jclass, jint fr) {
  CFrManager* manager = BoundManager(env, fr);
  return manager ? ToHandle(manager->GetRawData()) : 0;
}

// One edge of face i in the photo's own pixels: the working-bitmap edge times the scale,
// both in single precision, truncated.
template <int32_t MRECT::*kEdge>
jint FaceEdge(JNIEnv* env, jclass, jint fr, jint face) {
  CFrManager* manager = BoundManager(env, fr);
  if (!manager) return 0;
  float scale = 0;
  const MRECT* rect = manager->GetFacePos(face, &scale);
  return rect ? static_cast<jint>(static_cast<float>(rect->*kEdge) * scale) : 0;
}

void PrepareUngroupedData(JNIEnv* env, jclass, jint fr, jintArray item_ids, jintArray record_ids,
                          jint n) {
  CFrManager* manager = BoundManager(env, fr);
  if (!manager) return;
  const IntElements items(env, item_ids);
  const IntElements records(env, record_ids);
  if (!items.get() || !records.get()) {
    manager->PrepareUngroupedData(nullptr, nullptr, 0);  // only empties the set
    return;
  }
  const jint usable = std::min({n, items.length(), records.length()});
  manager->PrepareUngroupedData(items.get(), records.get(), usable);
}

jint AddFaceDataToUngrouped(JNIEnv* env, jclass, jint fr, jint item_id, jint feature) {
  CFrManager* manager = BoundManager(env, fr);
  if (!manager || item_id == 0 || feature == 0) return 0;
  return manager->AddFaceDataToUngrouped(item_id, FromHandle<uint8_t>(feature));
}

void CreateGroups(JNIEnv* env, jclass, jint fr) {
  if (CFrManager* manager = BoundManager(env, fr)) manager->CreateGroup();
}

void DestroyGroups(JNIEnv* env, jclass, jint fr) {
  if (CFrManager* manager = BoundManager(env, fr)) manager->DestoryGroup();
}

jint GetFaceCount(JNIEnv* env, jclass, jint fr, jint group) {
  CFrManager* manager = BoundManager(env, fr);
  return manager ? manager->GetFaceCount(group) : 0;
}

jint GetFaceId(JNIEnv* env, jclass, jint fr, jint group, jint face) {
  CFrManager* manager = BoundManager(env, fr);
  return manager ? manager->GetFaceId(group, face) : 0;
}

jint GetGroupCount(JNIEnv* env, jclass, jint fr) {
  CFrManager* manager = BoundManager(env, fr);
  return manager ? manager->GetGroupCount() : 0;
}

jint GroupMatchEx(JNIEnv* env, jclass, jint fr, jint group, jint built_group) {
  CFrManager* manager = BoundManager(env, fr);
  if (!manager || group == 0) return 0;
  return manager->GroupMatchEx(FromHandle<CFaceGroup>(group), built_group);
}

void SetFaceThumbnaislSize(JNIEnv* env, jclass, jint fr, jint size) {
  if (CFrManager* manager = BoundManager(env, fr)) manager->SetFaceThumbnaislSize(size);
}

constexpr char kClassName[] = "com/android/providers/media/NativeApi";
constexpr jint kJniVersion = JNI_VERSION_1_4;

#define PORTRIX_NATIVE(name, signature, function) \
  { const_cast<char*>(name), const_cast<char*>(signature), reinterpret_cast<void*>(function) }

// Slot order is the registration order.
const JNINativeMethod gMethods[] = {
    PORTRIX_NATIVE("createFaceCacheMgr", "(Ljava/lang/String;Ljava/lang/String;)I",
                   CreateFaceCacheMgr),
    PORTRIX_NATIVE("destroyFaceCacheMgr", "(I)V", DestroyFaceCacheMgr),
    PORTRIX_NATIVE("createFR", "(III)I", CreateFR),
    PORTRIX_NATIVE("destroyFR", "(I)V", DestroyFR),
    PORTRIX_NATIVE("loadGroup", "(I[IIZ)I", LoadGroup),
    PORTRIX_NATIVE("unLoadGroup", "(II)V", UnLoadGroup),
    PORTRIX_NATIVE("addAsKeyFace", "(III)V", AddAsKeyFace),
    PORTRIX_NATIVE("groupMatch", "(III)I", GroupMatch),
    PORTRIX_NATIVE("faceGroupMatch", "(III)I", FaceGroupMatch),
    PORTRIX_NATIVE("faceDetect", "(ILjava/lang/String;)I", FaceDetect),
    PORTRIX_NATIVE("faceDetectRelease", "(I)V", FaceDetectRelease),
    PORTRIX_NATIVE("generateFaceData", "(II)Z", GenerateFaceData),
    PORTRIX_NATIVE("saveFace", "(II)V", SaveFace),
    PORTRIX_NATIVE("getRawData", "(I)I", GetRawData),
    PORTRIX_NATIVE("getFaceLeft", "(II)I", FaceEdge<&MRECT::left>),
    PORTRIX_NATIVE("getFaceTop", "(II)I", FaceEdge<&MRECT::top>),
    PORTRIX_NATIVE("getFaceRight", "(II)I", FaceEdge<&MRECT::right>),
    PORTRIX_NATIVE("getFaceBottom", "(II)I", FaceEdge<&MRECT::bottom>),
    PORTRIX_NATIVE("prepareUngroupedData", "(I[I[II)V", PrepareUngroupedData),
    PORTRIX_NATIVE("addFaceDataToUngrouped", "(III)I", AddFaceDataToUngrouped),
    PORTRIX_NATIVE("createGroups", "(I)V", CreateGroups),
    PORTRIX_NATIVE("destroyGroups", "(I)V", DestroyGroups),
    PORTRIX_NATIVE("getFaceCount", "(II)I", GetFaceCount),
    PORTRIX_NATIVE("getFaceId", "(III)I", GetFaceId),
    PORTRIX_NATIVE("getGroupCount", "(I)I", GetGroupCount),
    PORTRIX_NATIVE("groupMatchEx", "(III)I", GroupMatchEx),
    PORTRIX_NATIVE("setFaceThumbnaislSize", "(II)V", SetFaceThumbnaislSize),
};
static_assert(sizeof(gMethods) / sizeof(gMethods[0]) == 27, "NativeApi has 27 methods");

#undef PORTRIX_NATIVE

}  // namespace
}  // namespace portrix::face

extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  using namespace portrix::face;
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion) != JNI_OK) return -1;
  jclass api = env->FindClass(kClassName);
  if (!api) return -1;
  const jint count = static_cast<jint>(sizeof(gMethods) / sizeof(gMethods[0]));
  if (env->RegisterNatives(api, gMethods, count) < 0) return -1;
  return kJniVersion;
}
