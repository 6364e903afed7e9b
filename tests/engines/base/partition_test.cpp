// Partition of a sequence into classes, and the copies' argument orders.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "arena.h"
#include "portrix/engine_base.h"

namespace {

using portrix::test::TestArena;

// Which ordered pairs of element values are equal, and how often the predicate was asked.
struct Relation {
  // Pairs are ordered: holding {3, 1} says nothing about {1, 3}, which lets a test relate two
  // values in one direction only.
  std::set<std::pair<MInt32, MInt32>> pairs;
  // Makes the predicate answer yes whatever pairs holds.
  bool all = false;
  int calls = 0;
  // Values handed to the predicate on either side, used to show that left-out elements were not
  // compared.
  std::set<MInt32> seen;
};

// Compares only the first word of each element, copied out so that alignment does not matter; it
// therefore serves both the 4-byte and the 8-byte elements used below.
MInt32 IsRelated(const void* a, const void* b, void* userdata) {
  auto* relation = static_cast<Relation*>(userdata);
  MInt32 x, y;
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  relation->calls += 1;
  relation->seen.insert(x);
  relation->seen.insert(y);
  return relation->all || relation->pairs.count({x, y});
}

// The sequence is created in the storage, so storage must stay declared first: members are
// initialised in declaration order. Releasing the storage also ends the sequence and any labels
// placed there.
struct Fixture {
  MemStorage* storage = fr_kfCreateMemStorage(0, nullptr);
  Seq* seq = fr_kfCreateSeq(0, 56, 8, storage, nullptr);
  ~Fixture() { fr_kfReleaseMemStorage(&storage, nullptr); }

  void Fill(const std::vector<MInt32>& values) {
    for (MInt32 value : values) {
      const MInt32 element[2] = {value, 0};
      fr_kfSeqPush(seq, element, nullptr);
    }
  }
};

// Labels are one 4-byte integer per element, in element order.
std::vector<MInt32> LabelsOf(Seq* labels) {
  std::vector<MInt32> result;
  for (MInt32 i = 0; i < labels->total; ++i) {
    MInt32 label;
    std::memcpy(&label, fr_kfGetSeqElem(labels, i, nullptr), 4);
    result.push_back(label);
  }
  return result;
}

TEST(PartitionSeq, NumbersClassesByTheirFirstMember) {
  // With {1, 3} and {0, 4}, elements 0, 1 and 2 open classes 0, 1 and 2, then 3 joins class 1 and
  // 4 joins class 0, which gives 0 1 2 1 0 and three classes.
  const struct {
    std::vector<std::pair<MInt32, MInt32>> pairs;
    bool all;
    std::vector<MInt32> labels;
    MInt32 classes;
  } cases[] = {
      {{}, false, {0, 1, 2, 3, 4}, 5},
      {{}, true, {0, 0, 0, 0, 0}, 1},
      {{{1, 3}, {0, 4}}, false, {0, 1, 2, 1, 0}, 3},
      {{{3, 1}}, false, {0, 1, 2, 1, 3}, 4},          // one order of a pair suffices
      {{{0, 1}, {1, 2}}, false, {0, 0, 0, 1, 2}, 3},  // chains join
      {{{4, 2}, {2, 0}, {3, 1}}, false, {0, 1, 0, 1, 0}, 2},
  };
  for (const auto& c : cases) {
    Fixture fixture;
    fixture.Fill({0, 1, 2, 3, 4});
    Relation relation;
    relation.pairs.insert(c.pairs.begin(), c.pairs.end());
    relation.all = c.all;
    Seq* labels = nullptr;
    // With no storage given, the labels go into the sequence's own storage.
    const MInt32 classes =
        fr_kfPartitionSeq(nullptr, fixture.seq, nullptr, &labels, IsRelated, &relation, 0);
    ASSERT_NE(labels, nullptr);
    EXPECT_EQ(LabelsOf(labels), c.labels);
    EXPECT_EQ(classes, c.classes);
    EXPECT_EQ(relation.calls, 5 * 4);  // every ordered pair, once
    EXPECT_EQ(labels->elem_size, 4);
  }
}

TEST(PartitionSeq, LeavesOutElementsWithANegativeFirstWordInSetMode) {
  Fixture fixture;
  fixture.Fill({3, -1, 5, -7, 3});
  Relation relation;
  // Equal values are not related by themselves, so this pair is what joins the two 3s. That leaves
  // {3, 3} and {5} in set mode; without it -1 and -7 stand alone as well, which makes 4.
  relation.pairs = {{3, 3}};
  Seq* labels = nullptr;
  EXPECT_EQ(
      fr_kfPartitionSeq(nullptr, fixture.seq, fixture.storage, &labels, IsRelated, &relation, 1),
      2);
  // Left-out elements keep their place with label -1 and are not counted as a class.
  EXPECT_EQ(LabelsOf(labels), (std::vector<MInt32>{0, -1, 1, -1, 0}));
  EXPECT_EQ(relation.calls, 3 * 2);
  EXPECT_EQ(relation.seen.count(-1) + relation.seen.count(-7), 0u);
  // Without set mode they all take part.
  EXPECT_EQ(
      fr_kfPartitionSeq(nullptr, fixture.seq, fixture.storage, &labels, IsRelated, &relation, 0),
      4);
}

TEST(PartitionSeq, EmptySequenceAndMissingArguments) {
  Fixture fixture;
  Relation relation;
  Seq* labels = nullptr;
  EXPECT_EQ(fr_kfPartitionSeq(nullptr, fixture.seq, nullptr, &labels, IsRelated, &relation, 0), 0);
  // A result of 0 is not always a refusal: an empty sequence still yields an empty label sequence,
  // while a missing argument leaves the caller's pointer as it was.
  ASSERT_NE(labels, nullptr);
  EXPECT_EQ(labels->total, 0);
  EXPECT_EQ(relation.calls, 0);

  // A marker address that is compared but not dereferenced.
  Seq* untouched = reinterpret_cast<Seq*>(16);
  fixture.Fill({1, 2});
  EXPECT_EQ(fr_kfPartitionSeq(nullptr, nullptr, nullptr, &untouched, IsRelated, &relation, 0), 0);
  EXPECT_EQ(fr_kfPartitionSeq(nullptr, fixture.seq, nullptr, nullptr, IsRelated, &relation, 0), 0);
  EXPECT_EQ(fr_kfPartitionSeq(nullptr, fixture.seq, nullptr, &untouched, nullptr, &relation, 0), 0);
  // Takes away the fallback as well, so there is no storage left to put labels in. The fixture
  // still releases through its own pointer.
  fixture.seq->storage = nullptr;
  EXPECT_EQ(fr_kfPartitionSeq(nullptr, fixture.seq, nullptr, &untouched, IsRelated, &relation, 0),
            0);
  EXPECT_EQ(untouched, reinterpret_cast<Seq*>(16));
}

// The copies agree; the fine eye path's takes its memory handle last.
TEST(PartitionSeq, EveryCopyGivesTheSameClasses) {
  using HandleFirst = MInt32 (*)(MMEM_HANDLE, Seq*, MemStorage*, Seq**, SeqIsEqual, void*, MInt32);
  // The null entry selects the call with the other argument order in the loop below.
  const HandleFirst copies[] = {fpkf_kfPartitionSeq, fr_kfPartitionSeq, EL14_ecl_kfPartitionSeq,
                                KVGD_kfPartitionSeq, nullptr};
  for (HandleFirst partition : copies) {
    TestArena arena(1 << 18);
    MemStorage* storage = fr_kfCreateMemStorage(0, arena.handle());
    Seq* seq = fr_kfCreateSeq(0, 56, 4, storage, arena.handle());
    for (MInt32 i = 0; i < 300; ++i) {
      const MInt32 value = i % 7;
      fr_kfSeqPush(seq, &value, arena.handle());
    }
    Relation relation;
    // Relates each value to itself, so elements join when i % 7 agrees. The first seven elements
    // open classes 0 to 6, which makes the label of element i simply i % 7.
    for (MInt32 v = 0; v < 7; ++v) relation.pairs.insert({v, v});
    Seq* labels = nullptr;
    const MInt32 classes =
        partition ? partition(arena.handle(), seq, storage, &labels, IsRelated, &relation, 0)
                  : EL16_3000_8_RELEASE_FR_qkfPartitionSeq(seq, storage, &labels, IsRelated,
                                                           &relation, 0, arena.handle());
    EXPECT_EQ(classes, 7);
    ASSERT_NE(labels, nullptr);
    const auto got = LabelsOf(labels);
    for (MInt32 i = 0; i < 300; ++i) ASSERT_EQ(got[i], i % 7);
    // Nothing but the labels stays: the scratch blocks are back in the storage.
    const MUInt32 mark = arena.mark();
    Seq* again = nullptr;
    relation.calls = 0;
    // The second set of labels must also fit in blocks that the storage already took from the
    // arena.
    if (partition) partition(arena.handle(), seq, storage, &again, IsRelated, &relation, 0);
    EXPECT_EQ(arena.mark(), mark);
    fr_kfReleaseMemStorage(&storage, arena.handle());
    EXPECT_EQ(arena.mark(), 0u);
  }
}

// Random relations against the transitive closure, numbered by first member.
TEST(PartitionSeq, AgreesWithTheClosureOfRandomRelations) {
  // The fixed seed makes a failing round repeat.
  std::mt19937 random(99);
  for (int round = 0; round < 60; ++round) {
    Fixture fixture;
    const MInt32 n = random() % 60;
    std::vector<MInt32> values(n);
    for (MInt32 i = 0; i < n; ++i) values[i] = i;
    fixture.Fill(values);
    Relation relation;
    const int edges = random() % (n + 1);
    // When n is 0, edges is 0 too, so the remainder by n is not reached.
    for (int e = 0; e < edges; ++e) relation.pairs.insert({random() % n, random() % n});
    // Plain model: repeated relabelling until nothing changes.
    std::vector<MInt32> group(n);
    for (MInt32 i = 0; i < n; ++i) group[i] = i;
    for (bool changed = true; changed;) {
      changed = false;
      for (const auto& [a, b] : relation.pairs) {
        // Both ends of a pair take the smaller group. Groups only ever go down, so the loop ends,
        // with each class holding the index of its first member.
        const MInt32 low = std::min(group[a], group[b]);
        if (group[a] != low || group[b] != low) {
          group[a] = group[b] = low;
          changed = true;
        }
      }
    }
    std::vector<MInt32> expected(n);
    std::vector<MInt32> number(n, -1);
    MInt32 classes = 0;
    for (MInt32 i = 0; i < n; ++i) {
      // Hands out the next class number when a group is first met: groups 0 1 2 1 0 need three
      // numbers, while groups 0 1 1 3 become labels 0 1 1 2.
      if (number[group[i]] < 0) number[group[i]] = classes++;
      expected[i] = number[group[i]];
    }
    Seq* labels = nullptr;
    ASSERT_EQ(KVGD_kfPartitionSeq(nullptr, fixture.seq, nullptr, &labels, IsRelated, &relation, 0),
              classes);
    ASSERT_EQ(LabelsOf(labels), expected);
    EXPECT_EQ(relation.calls, n * (n - 1));
  }
}

// With an arena too small at every size below what the call needs, the call reports 0 and
// leaves *labels alone, or succeeds in full; nothing is lost either way.
TEST(PartitionSeq, FailsCleanlyWhenMemoryRunsOut) {
  bool succeeded = false;
  for (int bytes = 256; !succeeded; bytes += 96) {
    TestArena arena(bytes);
    MemStorage* storage = fr_kfCreateMemStorage(256, arena.handle());
    if (!storage) continue;
    Seq* seq = fr_kfCreateSeq(0, 56, 4, storage, arena.handle());
    int pushed = 0;
    // A failed creation or push shows up as fewer than 100 elements, and that arena size is
    // skipped, since the call under test needs the full sequence.
    for (MInt32 i = 0; i < 100 && seq; ++i)
      pushed += fr_kfSeqPush(seq, &i, arena.handle()) != nullptr;
    if (pushed < 100) {
      fr_kfReleaseMemStorage(&storage, arena.handle());
      continue;
    }
    Relation relation;
    // All 100 elements then form one class, so a result of 0 can only mean failure.
    relation.all = true;
    Seq* labels = reinterpret_cast<Seq*>(16);
    const MInt32 classes =
        fr_kfPartitionSeq(arena.handle(), seq, storage, &labels, IsRelated, &relation, 0);
    if (classes == 0) {
      EXPECT_EQ(labels, reinterpret_cast<Seq*>(16));
    } else {
      succeeded = true;
      EXPECT_EQ(classes, 1);
      EXPECT_EQ(labels->total, 100);
    }
    fr_kfReleaseMemStorage(&storage, arena.handle());
    EXPECT_EQ(arena.mark(), 0u);
  }
}

}  // namespace
