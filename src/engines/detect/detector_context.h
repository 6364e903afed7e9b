// The detection engine's records: its context, its face list and the candidate record of
// every sequence of a detection call. Coordinates live in three systems: input pixels (the
// caller's), working pixels (input divided by the zoom, in which the face list lives) and
// level pixels (working pixels divided by the pyramid level's factor).
#ifndef PORTRIX_ENGINES_DETECT_DETECTOR_CONTEXT_H
#define PORTRIX_ENGINES_DETECT_DETECTOR_CONTEXT_H

#include <cstdint>

#include "engines/base/sparse_cascade.h"
#include "engines/detect/lut_haar_cascade.h"
#include "portrix/engine_base.h"
#include "portrix/face_detect.h"

namespace portrix::detect {

inline constexpr int32_t kPoses = 7;
inline constexpr int32_t kRotations = 4;
inline constexpr int32_t kSpareSlots = 30;     // face list and output slots beyond maxFaces
inline constexpr int32_t kMinLevelSide = 192;  // small levels are padded past the working side
inline constexpr int32_t kIntegralPitch = 512;
inline constexpr int32_t kPatchSide = 50;
inline constexpr int32_t kPatchGuarded = kPatchSide + 3;  // patch integral with its guard ring
inline constexpr double kLevelStep = 0.8333333333333334;  // 1 / 1.2
inline constexpr int32_t kWindow = 20;
inline constexpr int32_t kMaxScale = 25;  // working side below the 512-entry integral rows
inline constexpr int32_t kMaxMaskWidth = kWindow * kMaxScale / 2;

// Codes: 16 x rotation + pose; 16 x rotation - 1 marks a frontal group.
enum Pose : int32_t {
  kFrontal = 0,
  kYaw60 = 1,
  kYawN60 = 2,
  kRoll30 = 3,
  kRollN30 = 4,
  kProfile = 5,
  kProfileMirror = 6,
};

struct FDCandidate {
  int32_t score;
  int32_t code;
  int32_t x, y;  // top-left corner, working pixels
  int32_t width, height;
  int32_t hits;  // windows merged into the record
};
static_assert(sizeof(FDCandidate) == 28);

struct FDFaceList {
  int32_t count;
  FDRect* rects;    // working pixels, right and bottom inclusive
  int32_t* active;  // 0 free or dropped, 1 added or found in this call, 2 reported
  int32_t* held;    // 1 once confirmed: not verified again, masked out of the search
  int32_t* codes;
};

// A position entry of the candidate lists: x + 512 y of a window's top-left corner in level
// pixels, and the window's inverse deviation (0: not evaluated).
struct PositionEntry {
  uint32_t position;
  uint32_t invSD;
};

// Window top-left corners of a level's search, 10-bit fixed point, inclusive.
struct WindowBounds {
  int32_t x0, x1, y0, y1;
  bool empty;
};

// Where the collection of a level's masked positions stands.
struct PositionCursor {
  int32_t y, x;  // 10-bit fixed point; y past the bounds when the level is done
};

struct FDEngine {
  MemManager* memManager;
  FDOffscreen* image;
  ImageHeader* maskImage;  // colour mask at half working resolution
  uint32_t* patchSum;      // guarded integral of the patch: entry (0, 0) of a 53-wide block
  uint32_t* patchSq;       // squares of the patch, 51 x 51
  uint32_t* sqSum;         // level squares, 512 wide
  uint16_t* sum16;         // level sums mod 2^16, 512 wide
  ImageHeader* patch;      // 50 x 50 verification patch
  int32_t scale;
  FDFaceResult out;
  float levelFactor;
  uint32_t format;
  int32_t orientPriority;
  int32_t inWidth, inHeight;
  int32_t rotation;
  int32_t maxFaces;
  int32_t outOrder;
  int32_t maxOut;
  PositionEntry* candBuf[kRotations];
  int32_t candCapacity;  // entries of each list
  int32_t survivors[kRotations][kPoses];
  int32_t candCount[kRotations];
  int32_t trackCounter;
  ImageHeader* workImage;
  int32_t workWidth, workHeight;
  float zoom;
  int32_t levelWidth, levelHeight;
  int32_t levelFactor1024;
  double factor;
  int32_t foundState;
  int32_t levelCount;
  int32_t lightLevels;
  int32_t levelIndex;
  int32_t border;
  LutCascade* lut[kPoses];        // verification cascades by pose
  SparseCascade* sparse[kPoses];  // search cascades by pose
  Seq* candidates;
  Seq* rotFaces[kRotations];
  Seq* aside;
  Seq* known;
  Seq* spare[4];  // made and emptied with the others; read only by CollectRemainRect
  ImageHeader* levelImages[4];
  int32_t levelSide;  // rows and columns of each level image
  double minFactor;
  int32_t maxFaceWidth;
  int32_t secondOfPair;
  MemStorage* callStorage;
  MMEM_HANDLE memory;  // the handle of the current call
  int32_t maskWidth, maskHeight;
  // The positions of the first level of a pair: the two-level path uses the whole candidate
  // block (the single-level lists serve only the first levels). When the level holds more
  // masked positions than half the block, the list holds the first of them and each pose
  // collects them again, chunk by chunk.
  WindowBounds pairBounds;
  int32_t pairStep;
  int32_t pairPartial;
};

inline FDCandidate* At(Seq* seq, int32_t i) {
  return reinterpret_cast<FDCandidate*>(fpkf_kfGetSeqElem(seq, i, nullptr));
}

// The first record of the sequence, in order, for which found(record) holds, or null; walks
// the blocks instead of looking every index up from the first block.
template <typename Found>
FDCandidate* FindCandidate(Seq* seq, Found found) {
  SeqBlock* block = seq->first;
  for (int32_t left = seq->total; left > 0; left -= block->count, block = block->next) {
    auto* records = reinterpret_cast<FDCandidate*>(block->data);
    for (int32_t i = 0; i < block->count; ++i)
      if (found(records[i])) return &records[i];
  }
  return nullptr;
}

inline bool Push(Seq* seq, const FDCandidate& c, MMEM_HANDLE memory) {
  return fpkf_kfSeqPush(seq, &c, memory) != nullptr;
}

// Stages 0 to 2 of the sparse cascades run alone on the first pass.
inline constexpr int32_t kFirstPassStages = 3;

// working_image.cpp
void BuildWorkingImage(FDEngine* ctx);
void ResizeLevel(FDEngine* ctx);
bool ColourTest(int32_t u, int32_t v);

// candidate_search.cpp
WindowBounds SearchBounds(int32_t levelWidth, int32_t levelHeight, int32_t xLimitMargin);
void BindSparseCascades(FDEngine* ctx);
// Collects at most `room` masked positions from the cursor on, and moves the cursor past them.
int32_t CollectPositions(FDEngine* ctx, PositionEntry* list, int32_t room, const WindowBounds& b,
                         int32_t step, PositionCursor* at);
// The positions and inverse deviations of the first level of a pair into the candidate block.
void SetUpPairPositions(FDEngine* ctx, const WindowBounds& b, int32_t step);
void ComputeInverseDeviations(FDEngine* ctx, PositionEntry* list, int32_t count);
bool SearchTwoLevel(FDEngine* ctx, FDFaceList* faces, int32_t pose);
bool SearchSingleLevel(FDEngine* ctx, FDFaceList* faces);
void UpdateMaxFaceFactor(FDEngine* ctx, FDFaceList* faces);

// grouping.cpp
bool ReduceSearchSpace(FDEngine* ctx, Seq* source, Seq* destination);
int32_t GroupSeqElement(FDEngine* ctx, Seq* windows, FDCandidate* reference, int32_t minimum);
// False when memory runs out; *allFound (when not null) tells whether every active face not
// yet held found a group and the list is full.
bool DataAssociation(FDEngine* ctx, FDFaceList* faces, Seq* groups, Seq* scratch,
                     FDCallback callback, void* userData, bool* allFound = nullptr);
MInt32 IsEqual(const void* a, const void* b, void* userData);
struct SelectionRule {
  int32_t overlapNumerator;  // merge when n x overlap > 3 x area of either record
  bool association;          // eligibility and strong-face treatment of the association
  int32_t minScore;          // final fill: eligible when score > minScore
};
bool SelectNewFaces(FDEngine* ctx, FDFaceList* faces, Seq* records, const SelectionRule& rule,
                    Seq* notChosen);
void ClearMask(FDEngine* ctx, const FDRect& r);

// verification.cpp
bool VerifyFaces(FDEngine* ctx, FDFaceList* faces, FDCallback callback, void* userData);

// output.cpp
void ExportFaces(FDEngine* ctx, FDFaceList* faces);
int32_t OrientationOf(int32_t code);

}  // namespace portrix::detect

#endif  // PORTRIX_ENGINES_DETECT_DETECTOR_CONTEXT_H
