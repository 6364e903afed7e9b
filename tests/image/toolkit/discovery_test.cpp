// Finding codec components in priority order and trying candidates until one accepts.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image/toolkit/codec_components.h"
#include "portrix/component_manager.h"
#include "portrix/toolkit.h"

namespace {

// A component that accepts or refuses by its id, and records what was created.
std::vector<uint32_t> g_created;
// Ids in the order of destruction. With g_created it shows which candidates were tried and which
// of them were given up again.
std::vector<uint32_t> g_destroyed;
// The one id whose ProbeInit succeeds. No probe is registered for trial with id 0, so 0 makes all
// of them refuse.
uint32_t g_acceptId = 0;

// The toolkit holds the object as a void pointer, so the table pointer stands first, where it can
// be found without knowing this type.
struct Probe {
  const MCODEC_FUNCS* funcs;
  uint32_t id;
};

// Refuses with 7, a value apart from the 4 of CreateFails, so a test can tell from the result
// which step failed.
MSTATUS ProbeInit(void* self, void*) { return static_cast<Probe*>(self)->id == g_acceptId ? 0 : 7; }
// Notes the id before the delete, as it is gone afterwards.
MSTATUS ProbeDestroy(void* self) {
  g_destroyed.push_back(static_cast<Probe*>(self)->id);
  delete static_cast<Probe*>(self);
  return 0;
}
// Only the first two entries are set, so a trial must get by with initialising and destroying.
const MCODEC_FUNCS kProbeFuncs = {ProbeInit, ProbeDestroy, nullptr, nullptr, nullptr, nullptr, {}};

// The creation callback isn't told which id it serves, so the id is built into the function, one
// instance for each registration.
template <uint32_t Id>
MSTATUS CreateProbe(KMCM_MANAGER*, void** object) {
  g_created.push_back(Id);
  *object = new Probe{&kProbeFuncs, Id};
  return 0;
}
// Leaves *object untouched and records nothing, so a failed creation never shows up in g_created.
MSTATUS CreateFails(KMCM_MANAGER*, void**) { return 4; }

struct Manager {
  // EXPECT and not ASSERT, because the fatal form returns from the function and can't be used in a
  // constructor.
  Manager() { EXPECT_EQ(KMCM_Create(nullptr, &cm), 0); }
  ~Manager() { KMCM_Destroy(cm); }
  KMCM_MANAGER* cm = nullptr;
};

// Returns the ids found in order. The array starts zeroed, so slots left at zero are unused and
// are dropped.
std::vector<uint32_t> Find(KMCM_MANAGER* cm, uint32_t query, uint32_t* result) {
  uint32_t ids[10] = {};
  *result = MdUtilsFindCodecComponents(cm, query, ids, 10);
  std::vector<uint32_t> out;
  for (uint32_t id : ids) {
    if (id) out.push_back(id);
  }
  return out;
}

TEST(Discovery, PriorityOrder) {
  Manager m;
  ASSERT_EQ(KMCM_RegisterEx(m.cm, 0x81001101, 0x01000000, 2, 5, CreateProbe<0x81001101>), 0);
  ASSERT_EQ(KMCM_RegisterEx(m.cm, 0x81001102, 0x01000000, 2, 3, CreateProbe<0x81001102>), 0);
  ASSERT_EQ(KMCM_RegisterEx(m.cm, 0x81001103, 0x01000000, 2, 3, CreateProbe<0x81001103>), 0);
  // Subtype 0xFFFF matches whatever subtype is asked for: this entry is found for 2 and also for
  // 7.
  ASSERT_EQ(KMCM_RegisterEx(m.cm, 0x81001104, 0x01000000, 0xFFFF, 3, CreateProbe<0x81001104>), 0);
  // It has the highest priority but another component type, so it must stay out of the results for
  // 0x01000000.
  ASSERT_EQ(KMCM_RegisterEx(m.cm, 0x81002101, 0x02000000, 2, 9, CreateProbe<0x81002101>), 0);
  uint32_t r = 0;
  // Kept a, b, c, d with priorities 5, 3, 3, 3: the first swap leaves d, b, c, a, which the
  // sort keeps; ids are read from the end.
  EXPECT_EQ(Find(m.cm, 0x01000002, &r),
            (std::vector<uint32_t>{0x81001101, 0x81001103, 0x81001102, 0x81001104}));
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(Find(m.cm, 0x01000007, &r), (std::vector<uint32_t>{0x81001104}));
  EXPECT_EQ(Find(m.cm, 0x02000007, &r).size(), 0u);
  EXPECT_EQ(r, 0x80000u);
  uint32_t ids[10];
  EXPECT_EQ(MdUtilsFindCodecComponents(nullptr, 0x01000002, ids, 10), 2u);
}

// The search stops collecting at ten entries and sorts only those. The eleventh, 0x8100120A, has
// the highest priority, 9, and still never appears.
TEST(Discovery, OnlyTheFirstTenMatchesCount) {
  Manager m;
  for (uint32_t i = 0; i < 11; ++i) {
    ASSERT_EQ(KMCM_RegisterEx(m.cm, 0x81001200 + i, 0x01000000, 2, i == 10 ? 9 : 3, CreateProbe<0>),
              0);
  }
  uint32_t r = 0;
  const std::vector<uint32_t> ids = Find(m.cm, 0x01000002, &r);
  ASSERT_EQ(ids.size(), 10u);
  EXPECT_EQ(ids.front(), 0x81001209u);  // equal priorities: the highest id first
  for (uint32_t id : ids) EXPECT_NE(id, 0x8100120Au);
}

TEST(Discovery, TrialKeepsTheFirstAcceptingCandidate) {
  Manager m;
  ASSERT_EQ(KMCM_RegisterEx(m.cm, 0x81001301, 0x01000000, 2, 3, CreateProbe<0x81001301>), 0);
  ASSERT_EQ(KMCM_RegisterEx(m.cm, 0x81001302, 0x01000000, 2, 3, CreateProbe<0x81001302>), 0);
  ASSERT_EQ(KMCM_RegisterEx(m.cm, 0x81001303, 0x01000000, 2, 3, CreateFails), 0);
  // These records are global and may hold entries from an earlier test.
  g_created.clear();
  g_destroyed.clear();
  g_acceptId = 0x81001301;
  // The unused slots are zero, which ends the list. The third candidate would fail on creation,
  // but the second accepts and it is never reached.
  const uint32_t ids[10] = {0x81001302, 0x81001301, 0x81001303};
  void* object = nullptr;
  uint32_t id = 0;
  portrix::CandidateTrial trial;
  ASSERT_EQ(portrix::TryCandidates(m.cm, ids, trial, &object, &id), 0u);
  EXPECT_EQ(id, 0x81001301u);
  EXPECT_EQ(g_created, (std::vector<uint32_t>{0x81001302, 0x81001301}));
  EXPECT_EQ(g_destroyed, (std::vector<uint32_t>{0x81001302}));
  portrix::ComponentDestroy(object);

  g_acceptId = 0;  // everyone refuses: the last refusal, unless creation fails first
  const uint32_t refusing[10] = {0x81001302, 0x81001301};
  EXPECT_EQ(portrix::TryCandidates(m.cm, refusing, trial, &object, &id), 7u);
  // Had the trial gone on and reported the last refusal, the result would be 7. The 4 shows that
  // the failed creation decides.
  const uint32_t failing[10] = {0x81001303, 0x81001301};
  EXPECT_EQ(portrix::TryCandidates(m.cm, failing, trial, &object, &id), 4u);
  const uint32_t excluded[] = {0x81001302, 0x81001301};
  // With both candidates excluded nothing is tried, and the result is 2, neither a refusal nor a
  // creation error.
  trial.excluded = excluded;
  trial.excludedCount = 2;
  EXPECT_EQ(portrix::TryCandidates(m.cm, refusing, trial, &object, &id), 2u);
}

TEST(Discovery, SubTypes) {
  // The file type is a single bit and the subtype a small number, but not the position of the bit:
  // 4 gives 3, while 32 gives 5. Type 16 has no subtype and gives 0.
  const uint32_t pairs[][2] = {{1, 1},   {2, 2},   {4, 3},    {8, 4},     {32, 5}, {1024, 6},
                               {128, 7}, {256, 8}, {2048, 9}, {4096, 10}, {16, 0}};
  for (const auto& p : pairs) EXPECT_EQ(GetCodecSubType(p[0]), p[1]) << p[0];
}

}  // namespace
