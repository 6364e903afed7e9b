// The compiled-in tables (model_tables.S) by pose, with their lengths.
#ifndef PORTRIX_ENGINES_DETECT_MODEL_TABLES_H
#define PORTRIX_ENGINES_DETECT_MODEL_TABLES_H

#include <cstdint>

#include "portrix/face_detect.h"

// Expanded once per name in PORTRIX_DETECT_TABLES, pairing each table with a `_bytes` length; C
// linkage keeps the symbol unmangled so that it matches the assembly label.
#define PORTRIX_DETECT_TABLE_LENGTH(name) extern const uint32_t name##_bytes;
extern "C" {
PORTRIX_DETECT_TABLES(PORTRIX_DETECT_TABLE_LENGTH)
}
#undef PORTRIX_DETECT_TABLE_LENGTH

namespace portrix::detect {

struct ModelTable {
  const uint8_t* data;
  uint32_t bytes;
  // A LUT mirror borrows votes from its partner's cascade, so the partner must be built first and
  // outlive it. Partners have the lower pose (2 uses 1, 4 uses 3, 6 uses 5), so building in
  // ascending order works.
  int32_t partner;  // pose whose table this one mirrors, or -1
};

#define PORTRIX_DETECT_TABLE(name, partner) \
  { name, name##_bytes, partner }

// By pose: frontal, yaw +60, yaw -60, roll +30, roll -30, profile, mirrored profile.
inline ModelTable LutTable(int32_t pose) {
  // Row position is the pose number, and partner values index these same rows, so reordering rows
  // means renumbering partners.
  const ModelTable tables[] = {
      PORTRIX_DETECT_TABLE(kfFaceModelTable_frontal_plus_baby2000_plus_pitchdown1896_smallface, -1),
      PORTRIX_DETECT_TABLE(kfFaceModelTableyaw60, -1),
      PORTRIX_DETECT_TABLE(kfFaceModelTableyawn60, 1),
      PORTRIX_DETECT_TABLE(kfFaceModelTableRoll30, -1),
      PORTRIX_DETECT_TABLE(kfFaceModelTableRolln30, 3),
      PORTRIX_DETECT_TABLE(kfFaceModelTable_YAW_90_smallface, -1),
      PORTRIX_DETECT_TABLE(kfFaceModelTable_YAW_90_Mirror_smallface, 5)};
  // The index is not checked: pose must be 0 to 6. The entry is returned by value, so it outlives
  // the local array.
  return tables[pose];
}

// Keeps LutTable's pose order and partner numbers, so one pose selects matching entries from both.
inline ModelTable SparseTable(int32_t pose) {
  const ModelTable tables[] = {
      PORTRIX_DETECT_TABLE(kfSmallFaceSparseModelTable_frontal_plus_baby2000_plus_pitchdown1896,
                           -1),
      PORTRIX_DETECT_TABLE(kfFaceSparseModelTableyaw60, -1),
      PORTRIX_DETECT_TABLE(kfFaceSparseModelTableyawn60, 1),
      PORTRIX_DETECT_TABLE(kfFaceSparseModelTableRoll30, -1),
      PORTRIX_DETECT_TABLE(kfFaceSparseModelTableRolln30, 3),
      PORTRIX_DETECT_TABLE(kfFaceModelTable_sparse_YAW_90_smallface, -1),
      PORTRIX_DETECT_TABLE(kfFaceModelTable_sparse_YAW_90_Mirror_smallface, 5)};
  return tables[pose];
}

#undef PORTRIX_DETECT_TABLE

}  // namespace portrix::detect

#endif  // PORTRIX_ENGINES_DETECT_MODEL_TABLES_H
