#!/usr/bin/env bash
# Installs the library into a fresh prefix, builds the C example against the installed package
# (through pkg-config and through find_package) and runs it on published photos of each format
# and on a drawn picture that shows the direction of the turn:
# edit_photo_test.sh SOURCE_DIR BUILD_DIR WORK_DIR C_COMPILER SHARED_DIR
set -euo pipefail
source_dir=$1 build_dir=$2 work=$3 cc=$4 formats=$5/formats
rm -rf "$work" && mkdir -p "$work"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cmake --install "$build_dir" --prefix "$work/prefix" > /dev/null
export PKG_CONFIG_PATH=$work/prefix/lib/pkgconfig
"$cc" -m32 -std=c11 -Wall -Wextra -Werror "$source_dir/examples/edit_photo/edit_photo.c" \
  $(pkg-config --cflags --libs portrix) -Wl,-rpath,"$work/prefix/lib" -o "$work/edit_photo"
cmake -S "$source_dir/examples/edit_photo" -B "$work/cmake" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_C_FLAGS=-m32 -DCMAKE_PREFIX_PATH="$work/prefix" > /dev/null
cmake --build "$work/cmake" > /dev/null
[[ -x $work/cmake/edit_photo ]] || fail "no example from find_package"

# WIDTHxHEIGHT of a JPEG file, by an independent reader.
size_of() { identify -format '%wx%h' "$1" 2> /dev/null || true; }
have_tools=1
command -v identify > /dev/null && command -v convert > /dev/null &&
  command -v exiftool > /dev/null || have_tools=0

# A quarter turn clockwise takes the top left corner to the top right.
if [[ $have_tools -eq 1 ]]; then
  convert -size 64x32 xc:red -fill blue -draw 'rectangle 32,0 63,31' \
    -fill lime -draw 'rectangle 0,0 7,7' "$work/drawn.png"
  "$work/cmake/edit_photo" "$work/drawn.png" "$work/drawn.jpg" 95 > "$work/drawn.txt" ||
    fail "drawn picture: exit code $?"
  [[ $(size_of "$work/drawn.jpg") = 32x64 ]] || fail "drawn picture: $(size_of "$work/drawn.jpg")"
  pixels=$(convert "$work/drawn.jpg" -format \
    '%[fx:round(255*p{28,4}.g)] %[fx:round(255*p{16,12}.r)] %[fx:round(255*p{16,52}.b)]' info:)
  read -r green red blue <<< "$pixels"
  ((green > 200 && red > 200 && blue > 200)) || fail "drawn picture turned wrongly: $pixels"
fi

status=0
"$work/edit_photo" 2> "$work/stderr" || status=$?
[[ $status -eq 2 ]] && grep -q "^usage: " "$work/stderr" || fail "no arguments: exit code $status"
status=0
"$work/edit_photo" "$work/absent.jpg" "$work/out.jpg" 2> "$work/stderr" || status=$?
[[ $status -eq 1 && ! -e $work/out.jpg ]] || fail "missing photo: exit code $status"

if [[ ! -d $formats ]]; then
  echo "edit_photo: $formats is absent: the published photos were not tried"
  exit $((failed ? 1 : 77))
fi

# Photo, quality, expected lines of the example's output.
run() {
  local photo=$1 quality=$2 out=$work/$(basename "$1").jpg
  shift 2
  "$work/edit_photo" "$formats/$photo" "$out" "$quality" > "$work/stdout" ||
    { fail "$photo: exit code $?"; return; }
  mapfile -t lines < "$work/stdout"
  local expected=("$@")
  [[ ${#lines[@]} -eq ${#expected[@]} ]] || fail "$photo: ${#lines[@]} lines: ${lines[*]}"
  for i in "${!expected[@]}"; do
    [[ ${lines[i]:-} = "${expected[i]}" ]] || fail "$photo line $((i + 1)): '${lines[i]:-}'"
  done
  [[ $(head -c 2 "$out" | od -An -tx1 | tr -d ' ') = ffd8 ]] || fail "$photo: not a JPEG"
  [[ $have_tools -eq 0 ]] && return
  local turned=${lines[1]#turned to }
  [[ $(size_of "$out") = "${turned/ x /x}" ]] || fail "$photo: $(size_of "$out") written"
  [[ $(identify -format '%Q' "$out") = "$quality" ]] || fail "$photo: quality"
  [[ $(identify -format '%[jpeg:sampling-factor]' "$out") = 2x2,1x1,1x1 ]] ||
    fail "$photo: not 4:2:0"
}

run jpeg/DSCN0010.jpg 80 "loaded 640 x 480, fitted to 640 x 480" "turned to 480 x 640" \
  "capture date 2008:10:22 16:28:39" "latitude 43 deg 28' 2.81\" N" \
  "longitude 11 deg 53' 6.46\" E" \
  "saved $work/DSCN0010.jpg.jpg at quality 80, with the Exif data but no GPS position"
if [[ $have_tools -eq 1 ]]; then
  tags=$(exiftool -s3 -DateTimeOriginal -Model "$work/DSCN0010.jpg.jpg" | tr '\n' '|')
  [[ $tags = "2008:10:22 16:28:39|COOLPIX P6000|" ]] || fail "Exif data written: $tags"
  [[ -z $(exiftool -s3 -GPS:all "$work/DSCN0010.jpg.jpg") ]] || fail "GPS position written"
fi
run jpeg/fujifilm-dx10.jpg 60 "loaded 1024 x 768, fitted to 800 x 600" "turned to 600 x 800" \
  "capture date 2001:04:12 20:33:14" "no GPS position" \
  "saved $work/fujifilm-dx10.jpg.jpg at quality 60, with the Exif data but no GPS position"
run png/basn2c08.png 90 "loaded 32 x 32, fitted to 32 x 32" "turned to 32 x 32" "no Exif data" \
  "saved $work/basn2c08.png.jpg at quality 90"
run bmp/good/rgb24.bmp 90 "loaded 127 x 64, fitted to 127 x 64" "turned to 64 x 127" \
  "no Exif data" "saved $work/rgb24.bmp.jpg at quality 90"
run gif/all-blues.gif 90 "loaded 16 x 16, fitted to 16 x 16" "turned to 16 x 16" "no Exif data" \
  "saved $work/all-blues.gif.jpg at quality 90"

[[ $failed -eq 0 ]] && echo "example edit_photo: ok"
exit $failed
