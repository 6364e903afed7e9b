// Exported operations over the candidate sequences that the detection call itself does not
// use: collecting the spare sequences, purifying a sequence, and a two-record track merge.
#include "engines/detect/detector_context.h"

using namespace portrix::detect;

namespace {

bool CopyAll(Seq* from, Seq* to, MMEM_HANDLE memory) {
  for (MInt32 i = 0; i < from->total; ++i)
    if (!Push(to, *At(from, i), memory)) return false;
  return true;
}

}  // namespace

extern "C" {

PORTRIX_API void CollectRemainRect(MMEM_HANDLE memory, void* engine) {
  auto* ctx = static_cast<FDEngine*>(engine);
  if (!ctx || !ctx->candidates) return;
  for (Seq* spare : ctx->spare)
    if (spare && !CopyAll(spare, ctx->candidates, memory)) return;
}

// Keeps the records whose height is not -1 (merged away), each made square.
PORTRIX_API void FDPurifyFaceSeqEle(MMEM_HANDLE memory, Seq* s, Seq* scratch) {
  if (!s || !scratch) return;
  fpkf_kfClearSeq(scratch);
  for (MInt32 i = 0; i < s->total; ++i) {
    FDCandidate c = *At(s, i);
    if (c.height == -1) continue;
    c.height = c.width;
    if (!Push(scratch, c, memory)) return;
  }
  fpkf_kfClearSeq(s);
  CopyAll(scratch, s, memory);
}

// The height field carries a track number: 0 new, -1 merged. The last track joins an earlier
// equal one; when both are live tracks they merge into `out`, which is then associated with
// the face list.
PORTRIX_API MInt32 FDGroupSeqEleandDataAssociation(MMEM_HANDLE memory, Seq* tracks, Seq* out,
                                                   Seq* scratch, void* engine, void* faceList,
                                                   FDFaceResult* output, FDCallback callback,
                                                   void* userData) {
  auto* ctx = static_cast<FDEngine*>(engine);
  auto* faces = static_cast<FDFaceList*>(faceList);
  if (!tracks || !out || !scratch || !ctx || !faces || tracks->total < 1) return 0;
  ctx->memory = memory;
  FDCandidate* last = At(tracks, tracks->total - 1);
  if (tracks->total < 2) {
    last->height = ctx->trackCounter++;
    return 0;
  }
  FDCandidate* earlier = nullptr;
  for (MInt32 i = tracks->total - 2; i >= 0 && !earlier; --i)
    if (IsEqual(At(tracks, i), last, nullptr)) earlier = At(tracks, i);
  if (!earlier) return 0;
  last->height = earlier->height;
  if (last->height == 0) {
    last->height = ctx->trackCounter++;
    return 0;
  }
  if (last->height == -1) return 0;
  earlier->height = last->height = -1;
  const MInt32 r = ctx->rotation;
  FDCandidate merged{earlier->score > last->score ? earlier->score : last->score,
                     earlier->code == 16 * r ? 16 * r - 1 : earlier->code,
                     (earlier->x + last->x + 1) >> 1,
                     (earlier->y + last->y + 1) >> 1,
                     (earlier->width + last->width + 1) >> 1,
                     0,
                     2};
  merged.height = merged.width;
  if (!Push(out, merged, memory)) return 0;
  const MInt32 k = (merged.width * 307) >> 11;
  const MInt32 x0 = (merged.x - k) >> 1 > 0 ? (merged.x - k) >> 1 : 0;
  const MInt32 y0 = (merged.y - k) >> 1 > 0 ? (merged.y - k) >> 1 : 0;
  MInt32 side = (merged.width + 2 * k) >> 1;
  if (x0 + side > ctx->maskWidth - 1) side = ctx->maskWidth - 1 - x0;
  if (y0 + side > ctx->maskHeight - 1) side = ctx->maskHeight - 1 - y0;
  for (MInt32 y = y0; y <= y0 + side - 2; ++y)
    for (MInt32 x = x0; x < x0 + side; ++x) ctx->maskImage->data[y * ctx->maskImage->step + x] = 0;
  (void)output;  // the engine's own output block serves the callback
  bool allFound = false;
  if (!DataAssociation(ctx, faces, out, scratch, callback, userData, &allFound)) return 0;
  return allFound ? 1 : 0;
}

}  // extern "C"
