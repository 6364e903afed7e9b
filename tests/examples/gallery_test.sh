#!/usr/bin/env bash
# Runs the example gallery on a folder of two photos of one person, a photo without a face,
# a cut-off JPEG, a text file, a hidden file and a subfolder, then with wrong arguments:
# gallery_test.sh SOURCE_DIR LIBRARY_DIR WORK_DIR
set -euo pipefail
source_dir=$1 library_dir=$2 work=$3
java32=/usr/lib/jvm/java-17-openjdk-i386/bin/java
rm -rf "$work" && mkdir -p "$work/classes" "$work/album/folder"
samples=$("$source_dir/scripts/sample-photos" "$work/../samples")
javac -d "$work/classes" --release 17 $(find "$source_dir/examples/gallery/src" -name '*.java')

album=$work/album
cp "$samples/grace_hopper.jpg" "$samples/grace_hopper_small.jpg" "$samples/coffee.png" "$album/"
head -c 3000 "$samples/grace_hopper.jpg" > "$album/cut.jpg"
echo "shopping list" > "$album/notes.txt"
cp "$samples/grace_hopper.jpg" "$album/.hidden.jpg"
cp "$samples/grace_hopper.jpg" "$album/folder/"

gallery() { "$java32" -Djava.library.path="$library_dir" -cp "$work/classes" example.Gallery "$@"; }
failed=0
fail() { echo "FAIL: $*"; failed=1; }

gallery "$album" "$work/out" > "$work/stdout" 2> "$work/stderr" || fail "exit code $?"
face='\[[0-9]+,[0-9]+,[0-9]+,[0-9]+\]'
expected=(
  "coffee.png: 0 faces"
  "cut.jpg: 0 faces"
  "grace_hopper.jpg: 1 face $face"
  "grace_hopper_small.jpg: 1 face $face"
  "notes.txt: skipped, not a JPEG, PNG, BMP or GIF file"
  "2 faces, 1 person"
  "person 1: 2 faces"
  "  grace_hopper(_small)?.jpg $face thumbnail $work/out/[12]"
  "  grace_hopper(_small)?.jpg $face thumbnail $work/out/[12]"
)
mapfile -t lines < "$work/stdout"
[[ ${#lines[@]} -eq ${#expected[@]} ]] || fail "${#lines[@]} lines, ${#expected[@]} expected"
for i in "${!expected[@]}"; do
  [[ ${lines[i]:-} =~ ^${expected[i]}$ ]] || fail "line $((i + 1)): '${lines[i]:-}'"
done
[[ ! -s $work/stderr ]] || fail "wrote to stderr: $(head -n 3 "$work/stderr")"
for id in 1 2; do
  [[ $(head -c 2 "$work/out/$id" | od -An -tx1 | tr -d ' ') = ffd8 ]] || fail "thumbnail $id"
done

status=0
gallery "$work/none" "$work/out" 2> "$work/stderr" || status=$?
[[ $status -eq 1 ]] || fail "missing folder: exit code $status"
grep -q "^gallery: no such folder: $work/none$" "$work/stderr" || fail "missing folder: message"

status=0
gallery "$album" 2> "$work/stderr" || status=$?
[[ $status -eq 2 ]] || fail "one argument: exit code $status"
grep -q "^usage: " "$work/stderr" || fail "one argument: no usage"

[[ $failed -eq 0 ]] && echo "example gallery: ok"
exit $failed
