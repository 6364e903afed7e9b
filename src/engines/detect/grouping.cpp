// Grouping of raw windows into faces, association of groups with the face list, and the
// choice of new faces for free slots.
#include "engines/detect/detector_context.h"

namespace portrix::detect {

namespace {

int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

}  // namespace

// Two windows are one face when their centres lie within a quarter of the larger width and
// the widths differ by less than half the smaller.
MInt32 IsEqual(const void* pa, const void* pb, void*) {
  // Height is not read: the width serves on both axes, so the test treats windows as square.
  // Widths 40 and 30 allow centres 10 apart and pass the size test, since 40 < 45; widths 40 and
  // 26 fail it, since 40 < 39 is false. Two windows of width zero never match.
  const auto* a = static_cast<const FDCandidate*>(pa);
  const auto* b = static_cast<const FDCandidate*>(pb);
  const int32_t large = a->width > b->width ? a->width : b->width;
  const int32_t small = a->width > b->width ? b->width : a->width;
  const int32_t dx = (a->x + (a->width >> 1)) - (b->x + (b->width >> 1));
  const int32_t dy = (a->y + (a->width >> 1)) - (b->y + (b->width >> 1));
  return Abs(dx) <= large >> 2 && Abs(dy) <= large >> 2 && large < (3 * small) >> 1;
}

namespace {

// Running totals of one class of matching windows. The coordinate sums are 64-bit so that doubling
// them for the rounded mean cannot overflow.
struct ClassSums {
  int32_t code, best, hits;
  int64_t x, y, width;
};

// A block from the call's memory that frees itself.
template <typename T>
class Scratch {
 public:
  // At least one element is allocated, so an empty request still yields a block and a false
  // operator bool means that the allocation failed. The elements start at T{}, which callers use
  // as "no label", "no mark" or an empty sum.
  Scratch(int32_t n, MMEM_HANDLE memory) : memory_(memory) {
    block_ = static_cast<T*>(fpkf_kfAlloc(static_cast<MUInt32>(n > 0 ? n : 1) * sizeof(T), memory));
    if (block_)
      for (int32_t i = 0; i < n; ++i) block_[i] = T{};
  }
  ~Scratch() {
    void* p = block_;
    fpkf_kfFree(&p, memory_);
  }
  // The destructor frees the block, so a copy would free it twice.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  explicit operator bool() const { return block_ != nullptr; }
  T& operator[](int32_t i) { return block_[i]; }

 private:
  T* block_;
  MMEM_HANDLE memory_;
};

// All four edges count as inside, which suits the inclusive right and bottom of FDRect.
bool Inside(int32_t px, int32_t py, int32_t l, int32_t t, int32_t r, int32_t b) {
  return px >= l && px <= r && py >= t && py <= b;
}

int32_t OverlapArea(const FDCandidate& a, const FDCandidate& b) {
  const int32_t w =
      (a.x + a.width < b.x + b.width ? a.x + a.width : b.x + b.width) - (a.x > b.x ? a.x : b.x);
  const int32_t h =
      (a.y + a.height < b.y + b.height ? a.y + a.height : b.y + b.height) - (a.y > b.y ? a.y : b.y);
  // Both extents must be positive before multiplying: windows apart on both axes give two negative
  // extents, whose product would look like a real overlap.
  return w > 0 && h > 0 ? w * h : 0;
}

// Appends the records in order and empties the source once all have been copied. If a push fails,
// the source is still whole and the destination keeps the records already added.
bool MoveAll(Seq* from, Seq* to, MMEM_HANDLE memory) {
  for (int32_t i = 0; i < from->total; ++i)
    if (!Push(to, *At(from, i), memory)) return false;
  fpkf_kfClearSeq(from);
  return true;
}

}  // namespace

// The mask holds one cell for two pixels on each axis. A face from 20 to 59 has hs 20 and starts
// at cell 10. The side comes from the width alone, and trimming it at either border shortens both
// axes; a side of zero or less clears nothing.
void ClearMask(FDEngine* ctx, const FDRect& r) {
  int32_t hs = (r.right + 1 - r.left) >> 1;
  const int32_t mx = r.left >> 1 > 0 ? r.left >> 1 : 0;
  const int32_t my = r.top >> 1 > 0 ? r.top >> 1 : 0;
  if (mx + hs > ctx->maskWidth - 1) hs = ctx->maskWidth - 1 - mx;
  if (my + hs > ctx->maskHeight - 1) hs = ctx->maskHeight - 1 - my;
  for (int32_t y = my; y <= my + hs - 2; ++y)
    for (int32_t x = mx; x < mx + hs; ++x) ctx->maskImage->data[y * ctx->maskImage->step + x] = 0;
}

// Replaces raw windows of the current rotation by averaged groups in destination. Windows of other
// rotations are parked in ctx->aside and put back at the end, so source leaves with them plus the
// classes still too small to become a group.
bool ReduceSearchSpace(FDEngine* ctx, Seq* source, Seq* destination) {
  if (source->total == 0) return true;
  const int32_t r = ctx->rotation;
  MMEM_HANDLE memory = ctx->memory;
  MemStorage* storage = fpkf_kfCreateMemStorage(0, memory);
  if (!storage) return false;
  const auto fail = [&] {
    fpkf_kfReleaseMemStorage(&storage, memory);
    return false;
  };
  Seq* t = fpkf_kfCreateSeq(0, sizeof(Seq), sizeof(FDCandidate), storage, memory);
  if (!t) return fail();
  fpkf_kfClearSeq(ctx->aside);
  for (int32_t i = 0; i < source->total; ++i) {
    const FDCandidate* c = At(source, i);
    // With r = 1 the codes 15 to 22 are taken and all others are set aside.
    if (!Push(c->code >= 16 * r - 1 && c->code <= 16 * r + 6 ? t : ctx->aside, *c, memory))
      return fail();
  }
  Seq* labels = nullptr;
  const int32_t classes =
      t->total ? fpkf_kfPartitionSeq(memory, t, storage, &labels, IsEqual, nullptr, 0) : 0;
  if (t->total && (classes <= 0 || !labels)) return fail();
  // The sums come from the call's memory, not from storage, because they are still read after
  // storage has been released.
  Scratch<ClassSums> sums(classes, memory);
  if (!sums) return fail();
  for (int32_t i = 0; i < t->total; ++i) {
    const FDCandidate* c = At(t, i);
    ClassSums& s = sums[*reinterpret_cast<const int32_t*>(fpkf_kfGetSeqElem(labels, i, nullptr))];
    // A class takes its first record's code, so that one whose windows all score 0 keeps a pose.
    if (s.hits++ == 0) s.code = c->code;
    // Code 16 * r - 1 is final for a class. With r = 1, a code 18 window of score 90 followed by a
    // code 16 window of score 95 makes the class 16, then 15 below, and a later code 20 window of
    // score 99 raises best but not the code. A code 16 window scoring 100 or more wins even
    // against a higher best.
    if (s.code != 16 * r - 1) {
      if (c->code == 16 * r && c->score >= 100)
        s.code = 16 * r - 1;
      else if (c->score > s.best)
        s.code = c->code;
    }
    s.x += c->x;
    s.y += c->y;
    s.width += c->width;
    // Updated after the code was chosen, since that choice compares this score with the best of
    // the earlier records.
    if (c->score > s.best) s.best = c->score;
    // Settled as a frontal group after each record: a better window of another pose later in
    // the class does not take it over.
    if (s.code == 16 * r) s.code = 16 * r - 1;
  }
  // Source can be emptied now: its windows survive in the class sums and in ctx->aside. It is then
  // refilled below.
  fpkf_kfClearSeq(source);
  fpkf_kfReleaseMemStorage(&storage, memory);
  for (int32_t k = 0; k < classes; ++k) {
    ClassSums& s = sums[k];
    const int32_t n = s.hits;
    if (n < 1) continue;  // a class always has a member; nothing to average otherwise
    const int32_t pose = s.code - 16 * r;
    // A profile pose or a best score under 85 needs three windows to form a group; any other class
    // needs two.
    const int32_t minimum = pose == kProfile || pose == kProfileMirror || s.best < 85 ? 2 : 1;
    // Mean rounded to the nearest pixel with integers: three windows whose x sums to 32 give (3 +
    // 64) / 6 = 11.
    const int32_t x = static_cast<int32_t>((n + 2 * s.x) / (2 * n));
    const int32_t y = static_cast<int32_t>((n + 2 * s.y) / (2 * n));
    const int32_t width = static_cast<int32_t>((n + 2 * s.width) / (2 * n));
    if (n > minimum) {
      if (!Push(destination, {s.best, s.code, x, y, width, width, n}, memory)) return false;
    } else {
      // A weak class waits in the source for more windows.
      for (int32_t j = 0; j < n; ++j)
        if (!Push(source, {s.best, s.code, x, y, width + j, width + j, 1}, memory)) return false;
    }
  }
  return MoveAll(ctx->aside, source, memory);
}

// Averages the windows that match the reference into it. The reference stays unchanged during the
// scan, so each window is compared with the original and not with a drifting mean. Fewer than two
// matches, or fewer than minimum when that is larger, returns 0 and leaves it as it was; its code
// is not touched in either case.
int32_t GroupSeqElement(FDEngine*, Seq* windows, FDCandidate* reference, int32_t minimum) {
  int32_t k = 0, best = 0;
  int64_t sx = 0, sy = 0, sw = 0;
  for (int32_t i = windows->total - 1; i >= 0; --i) {
    const FDCandidate* w = At(windows, i);
    if (!IsEqual(reference, w, nullptr)) continue;
    ++k;
    sx += w->x;
    sy += w->y;
    sw += w->width;
    if (w->score > best) best = w->score;
  }
  if (k < (minimum > 2 ? minimum : 2)) return 0;
  reference->score = best;
  reference->x = static_cast<int32_t>((k + 2 * sx) / (2 * k));
  reference->y = static_cast<int32_t>((k + 2 * sy) / (2 * k));
  reference->width = reference->height = static_cast<int32_t>((k + 2 * sw) / (2 * k));
  reference->hits = k;
  return 1;
}

// Works in passes over parallel arrays: label joins overlapping records, mark then narrows them
// down. After the eligibility pass a mark of 0 is dropped or taken, 1 is kept but not eligible,
// and 2 may fill a slot. Records still marked at the end go to notChosen, while overlapped and
// nested ones vanish. Records is emptied on success.
bool SelectNewFaces(FDEngine* ctx, FDFaceList* faces, Seq* records, const SelectionRule& rule,
                    Seq* notChosen) {
  const int32_t n = records->total;
  if (n == 0) return true;
  MMEM_HANDLE memory = ctx->memory;
  Scratch<int32_t> label(n, memory);
  Scratch<int32_t> mark(n, memory);
  if (!label || !mark) return false;
  const auto area = [](const FDCandidate& c) { return c.width * c.height; };
  int32_t labels = 0;
  for (int32_t a = 0; a < n; ++a) {
    if (label[a]) continue;
    label[a] = ++labels;
    // Labels spread from neighbour to neighbour, so two records can share one without overlapping
    // each other. The scan repeats because a record labelled late may have a lower index than the
    // one that reached it.
    for (bool grew = true; grew;) {
      grew = false;
      for (int32_t i = 0; i < n; ++i) {
        if (label[i] != labels) continue;
        const FDCandidate& ci = *At(records, i);
        for (int32_t j = 0; j < n; ++j) {
          if (label[j] || j == i) continue;
          const FDCandidate& cj = *At(records, j);
          const int32_t ai = area(ci), aj = area(cj);
          const int32_t large = ai > aj ? ai : aj, small = ai > aj ? aj : ai;
          const int32_t o = OverlapArea(ci, cj);
          // The small > 0 test guards the division. With a numerator of 5 the overlap must exceed
          // 60% of either area: windows of 1600 and 900 sharing 600 join, since 3000 > 2700.
          if (small > 0 && large / small < 5 &&
              (rule.overlapNumerator * o > 3 * ai || rule.overlapNumerator * o > 3 * aj)) {
            label[j] = labels;
            grew = true;
          }
        }
      }
    }
  }
  // One record per label: the most hits.
  for (int32_t l = 1; l <= labels; ++l) {
    int32_t kept = -1;
    for (int32_t i = 0; i < n; ++i) {
      if (label[i] != l) continue;
      const FDCandidate& c = *At(records, i);
      if (kept < 0) {
        kept = i;
        continue;
      }
      const FDCandidate& k = *At(records, kept);
      // On equal hits, rotation 1 moves to the later record when it is narrower than 25, and other
      // rotations move to the higher score.
      if (c.hits > k.hits || (c.hits == k.hits && ((ctx->rotation == 1 && c.width < 25) ||
                                                   (ctx->rotation != 1 && c.score > k.score))))
        kept = i;
    }
    if (kept >= 0) mark[kept] = 1;
  }
  // Drop a small window inside a much larger face or just below it.
  for (int32_t a = 0; a < n; ++a) {
    if (!mark[a]) continue;
    const FDCandidate& ca = *At(records, a);
    for (int32_t b = 0; b < n; ++b) {
      if (b == a || !mark[b]) continue;
      const FDCandidate& cb = *At(records, b);
      // The lower limit reaches one face width beyond the large window. A 50-pixel face at (100,
      // 100) drops a 20-pixel window at (110, 160): 2500 > 1600 and its bottom, 180, is above 200.
      if (area(cb) > 4 * area(ca) && cb.x < ca.x && cb.y < ca.y &&
          ca.x + ca.width < cb.x + cb.width && ca.y + ca.height < cb.y + cb.height + cb.width) {
        mark[a] = 0;
        break;
      }
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    if (!mark[i]) continue;
    const FDCandidate& c = *At(records, i);
    const bool eligible =
        rule.association ? (ctx->rotation == 1 || c.hits >= 2) : c.score > rule.minScore;
    mark[i] = eligible ? 2 : 1;
  }
  while (faces->count < ctx->maxFaces) {
    int32_t pick = -1;
    int64_t pickKey = 0;
    for (int32_t i = 0; i < n; ++i) {
      if (mark[i] != 2) continue;
      const FDCandidate& c = *At(records, i);
      // The largest key wins and ties go to the earlier record. For order 1 the key is the negated
      // distance to the image centre, so nearer is larger: a centre 40 off on both axes gives -80.
      int64_t key = c.score;
      if (ctx->outOrder == 1)
        key = -(Abs(c.x + c.width / 2 - ctx->workWidth / 2) +
                Abs(c.y + c.width / 2 - ctx->workHeight / 2));
      else if (ctx->outOrder == 2)
        key = c.width;
      if (pick < 0 || key > pickKey) {
        pick = i;
        pickKey = key;
      }
    }
    if (pick < 0) break;
    // Unmarking keeps the record from being picked again and from reaching notChosen.
    mark[pick] = 0;
    const FDCandidate& c = *At(records, pick);
    const int32_t slot = faces->count++;
    faces->active[slot] = 1;
    faces->held[slot] = 0;
    faces->rects[slot] = {c.x, c.y, c.x + c.width - 1, c.y + c.height - 1};
    faces->codes[slot] = c.code;
    if (!rule.association) continue;
    const int32_t pose = c.code - 16 * ctx->rotation;
    const int32_t threshold = pose == kProfile || pose == kProfileMirror || c.score < 85 ? 3 : 2;
    // A profile needs four hits to be held, another pose three, and both need a score of 85.
    // Holding also clears the face's area in the mask, and DataAssociation then leaves its
    // rectangle where it is.
    if (c.hits <= threshold) continue;
    if (c.score < 85) {
      faces->held[slot] = 0;
    } else {
      ClearMask(ctx, faces->rects[slot]);
      faces->held[slot] = 1;
    }
  }
  if (notChosen)
    for (int32_t i = 0; i < n; ++i)
      if (mark[i] && !Push(notChosen, *At(records, i), memory)) return false;
  fpkf_kfClearSeq(records);
  return true;
}

// Moves known faces to their matching groups, offers the unclaimed groups as new faces, and
// reports the list through the callback when anything matched or was added. Faces claim groups in
// list order, and a group is claimed once. On return groups holds what was neither claimed nor
// chosen, and scratch is overwritten.
bool DataAssociation(FDEngine* ctx, FDFaceList* faces, Seq* groups, Seq* scratch,
                     FDCallback callback, void* userData, bool* allFound) {
  if (allFound) *allFound = false;
  if (groups->total == 0) return true;
  bool all = true;
  MMEM_HANDLE memory = ctx->memory;
  fpkf_kfClearSeq(scratch);
  const int32_t n = groups->total;
  Scratch<uint8_t> marked(n, memory);
  if (!marked) return false;
  const int32_t r = ctx->rotation;
  int32_t matched = 0;
  const auto markInside = [&](int32_t l, int32_t t, int32_t right, int32_t bottom) {
    for (int32_t g = 0; g < n; ++g) {
      const FDCandidate* c = At(groups, g);
      if (!marked[g] && Inside(c->x + c->width / 2, c->y + c->height / 2, l, t, right, bottom))
        marked[g] = 1;
    }
  };
  for (int32_t i = 0; i < faces->count; ++i) {
    if (!faces->active[i]) continue;
    FDRect& face = faces->rects[i];
    // A held face absorbs the groups around it without moving. It is not counted as a match and
    // does not spoil allFound.
    if (faces->held[i]) {
      const int32_t d = (face.right + 1 - face.left) / 20;
      markInside(face.left + (r == 3 ? d : 0), face.top, face.right + (r == 2 ? d : 0),
                 face.bottom + (r == 1 ? d : 0));
      continue;
    }
    const int32_t w = face.right + 1 - face.left;
    int32_t match = -1, heaviest = 0;
    for (int32_t g = 0; g < n; ++g) {
      const FDCandidate* c = At(groups, g);
      if (marked[g] || !Inside(c->x + c->width / 2, c->y + c->width / 2, face.left, face.top,
                               face.right, face.bottom))
        continue;
      // Marked even if it loses below, so a second group on the same face cannot become a new
      // face.
      marked[g] = 1;
      // The score fades as the area departs from the face's. For a face 40 wide, a group 60 wide
      // has t = 1.25, so a score of 80 weighs 55. An area beyond about 3.2 times the face's gives
      // a negative weight and cannot match.
      const float t = static_cast<float>(c->width * c->width) / static_cast<float>(w * w) - 1.0f;
      const int32_t weight =
          static_cast<int32_t>((1.0f - t * t / 5.0f) * static_cast<float>(c->score));
      if (weight > heaviest) {
        heaviest = weight;
        match = g;
      }
    }
    // An unmatched face keeps its slot and its old rectangle.
    if (match < 0) {
      all = false;
      continue;
    }
    ++matched;
    // A copy, because the resizing below must not alter the group's record.
    FDCandidate m = *At(groups, match);
    // A change of more than double or less than half the area is taken as movement only: the face
    // keeps its old width around the new centre and is pushed back inside the working image. From
    // 40 to 60 is such a case, since 3600 > 3200.
    if (2 * m.width * m.width < w * w || m.width * m.width > 2 * w * w) {
      m.x = m.x + m.width / 2 - w / 2;
      m.y = m.y + m.width / 2 - w / 2;
      m.width = m.height = w;
      if (m.x < 0) m.x = 0;
      if (m.y < 0) m.y = 0;
      if (m.x + m.width - 1 > ctx->workWidth - 1) m.x = ctx->workWidth - m.width;
      if (m.y + m.height - 1 > ctx->workHeight - 1) m.y = ctx->workHeight - m.height;
    }
    faces->active[i] = 1;
    face = {m.x, m.y, m.x + m.width - 1, m.y + m.height - 1};
    const int32_t d = m.width / 3;
    // Groups just outside the moved face are claimed too, a third of its width further; with r = 1
    // the reach extends downwards.
    markInside(m.x - (r == 3 ? d : 0), m.y, m.x + m.width + (r == 2 || r == 3 ? d : 0),
               m.y + m.height + (r == 1 ? d : 0));
  }
  for (int32_t g = 0; g < n; ++g)
    if (!marked[g] && !Push(scratch, *At(groups, g), memory)) return false;
  // From here groups is an output, so its leftovers had to be copied to scratch first.
  fpkf_kfClearSeq(groups);
  const int32_t before = faces->count;
  if (faces->count >= ctx->maxFaces) {
    if (!MoveAll(scratch, groups, memory)) return false;
  } else if (scratch->total) {
    if (!SelectNewFaces(ctx, faces, scratch, {5, true, 0}, groups)) return false;
  }
  const int32_t chosen = faces->count - before;
  if (allFound) *allFound = all && faces->count >= ctx->maxFaces;
  if (matched + chosen == 0 || !callback) return true;
  ExportFaces(ctx, faces);
  const bool nv21 = ctx->format == FD_FMT_NV21;
  const bool wide = ctx->inWidth >= ctx->inHeight;
  const float longer = static_cast<float>(wide ? ctx->inWidth : ctx->inHeight);
  const float shorter = static_cast<float>(wide ? ctx->inHeight : ctx->inWidth);
  // For NV21 the longer axis gets its own factor, which equals zoom for a 4:3 input and is 4/3 of
  // it for 1920 x 1080. Scaling changes ctx->out alone; faces->rects stay in working coordinates
  // for the next association.
  const float along = nv21 ? 3.0f * ctx->zoom * longer / (4.0f * shorter) : ctx->zoom;
  for (int32_t i = 0; i < ctx->out.count; ++i) {
    FDRect& o = ctx->out.rects[i];
    const float sx = wide ? along : ctx->zoom, sy = wide ? ctx->zoom : along;
    o = {static_cast<int32_t>(o.left * sx), static_cast<int32_t>(o.top * sy),
         static_cast<int32_t>(o.right * sx), static_cast<int32_t>(o.bottom * sy)};
  }
  callback(&ctx->out, userData);
  return true;
}

}  // namespace portrix::detect
