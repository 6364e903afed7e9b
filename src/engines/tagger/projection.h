// Projection of a feature vector on rows of 16-bit basis weights, and the octant angle.
#ifndef PORTRIX_ENGINES_TAGGER_PROJECTION_H
#define PORTRIX_ENGINES_TAGGER_PROJECTION_H

#include <stdint.h>

namespace portrix::tagger {

// out[k] = bits shift .. shift + 15 of the signed 64-bit sum over j of basis[k][j] d[j]
// (the sum shifted right and cut to 16 bits, wrapping). halves holds 3 x length int16: the
// work of the vector form. Rows from used_rows on must be all zero (-1: none known to be).
void ProjectRows(const int16_t* basis, int32_t rows, int32_t length, const int32_t* d,
                 int32_t shift, int16_t* halves, int16_t* out, int32_t used_rows = -1);

// Rows of a basis up to its last non-zero one.
int32_t UsedRows(const int16_t* basis, int32_t rows, int32_t length);

// The table of OctantAtan for 0 <= small < large <= 255: entry index[small] + large - small - 1,
// index[s] = 255 s - s (s - 1) / 2.
constexpr int32_t kAtanEntries = 32640;
void MakeAtanTable(uint16_t* table);
inline int32_t AtanIndex(int32_t small) { return 255 * small - small * (small - 1) / 2; }

// The same sums one product at a time.
int64_t ProjectRowPlain(const int16_t* basis_row, int32_t length, const int32_t* d);

// Q16 octants (0x10000 = 45 degrees) of atan(small / large), to the nearest unit; 0 <= small
// <= large, large > 0.
int32_t OctantAtan(int32_t small, int32_t large);

// Direction of (-dx, -dy), toward the darker side, from +x toward +y in Q16 octants, in
// (0, 0x80000]; 0x40000 for a zero gradient.
// atan_table, when given, serves components up to 255.
int32_t GradientOctant(int32_t dx, int32_t dy, const uint16_t* atan_table = nullptr);

}  // namespace portrix::tagger

#endif  // PORTRIX_ENGINES_TAGGER_PROJECTION_H
