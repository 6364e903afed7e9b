#!/usr/bin/env bash
# Checks the built shared library: 32-bit x86, needs only libc, libm, libpng and zlib,
# runs no static constructors, exports only C symbols, and exports the tables and inner calls
# that callers reach by name.
set -euo pipefail
library=$1
failed=0
fail() { echo "FAIL: $*"; failed=1; }

readelf -h "$library" | grep -q 'Class:.*ELF32' || fail "not a 32-bit ELF file"
readelf -h "$library" | grep -q 'Machine:.*80386' || fail "not built for x86"

while read -r needed; do
  case $needed in
    libc.so.6|libm.so.6|libpng16.so.16|libz.so.1) ;;
    # The sanitizer runtimes appear only in the sanitized build.
    libasan.so.*|libubsan.so.*) ;;
    *) fail "needs $needed" ;;
  esac
done < <(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')

# .init_array holds frame_dummy from the C runtime alone (4 bytes); anything more is a
# static constructor of ours.
init_hex=$(readelf -S -W "$library" | sed -n 's/.*\.init_array *INIT_ARRAY *[0-9a-f]* [0-9a-f]* \([0-9a-f]*\).*/\1/p')
init_size=$((16#${init_hex:-0}))
if [[ $init_size -gt 4 && -z ${PORTRIX_SANITIZED:-} ]]; then
  fail ".init_array holds $((init_size / 4)) entries: static constructors"
fi

# Exported functions and objects must be C names: no mangled C++ symbol leaves the library.
mangled=$(nm -D --defined-only "$library" | awk '{print $3}' | grep '^_Z' || true)
[[ -z $mangled ]] || fail "exports C++ symbols: $(head -n 5 <<<"$mangled" | tr '\n' ' ')"

# Names that callers outside the library's own headers' users reach for: the compiled-in
# tables with the sizes their headers declare, and calls of the engines' inner stages.
exports=$(nm -D -S --defined-only "$library")
while read -r name bytes; do
  size=$(awk -v n="$name" '$NF == n && NF == 4 {print $2}' <<<"$exports")
  if [[ -z $size ]]; then
    fail "does not export the table $name"
  elif [[ $((16#$size)) -ne $bytes ]]; then
    fail "exports $name with $((16#$size)) bytes instead of $bytes"
  fi
done <<'TABLES'
gw_mean 20160
gw_basis 4032000
MeanImg_T2S213 23296
basis_T2S213 2329600
MeanImg_LBP83 19116
basis_LBP83 1911600
CubicTable 512
landmarks_equal 984
TABLES
while read -r name; do
  awk -v n="$name" '$NF == n && $(NF - 1) == "T" {found = 1} END {exit !found}' <<<"$exports" ||
    fail "does not export the call $name"
done <<'CALLS'
EL16_3000_8_RELEASE_FR_kfLoadHidScaledHaarCascade_SAVEMEM
EL16_3000_8_RELEASE_FR_kfEyeFeatureDetection_SaveMem
kfEyeFeatureDetection_Coarse_SaveMem
EL16_3000_8_RELEASE_FR_kfCvtSizeColor
EL14_ecl_LoadLUTHidCascade
EL14_ecl_HaarDetectObjects
KVGD_LoadLUTHidSparseCascade
KVGD_InitialSparseCascade
KVGD_kfRunLUTSparseClassifierCascade
KVGD_ikfIntegralImage_8u16u_32s_C1R_SPARSE
KVGD_ComputeimgpyramidbasedonIntegral
kjlJpgEncoderAttachStreamInternal
CFaceRecognition_LoadGroup
CFaceRecognition_UnLoadGroup
KVGD_LoadLUTHidCascade
KVGD_GetHaarEdgeSumMap
kfGDSixSeg1_feature
kfGDSixSeg23_feature
kfGDZoomYUV420Y_NN_rect
fr_qsort_index_debug
kvfr_GaussFilterFast_Int32
CALLS

[[ $failed -eq 0 ]] && echo "library shape: ok"
exit $failed
