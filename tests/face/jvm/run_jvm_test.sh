#!/usr/bin/env bash
# Builds the JVM test with the example's NativeApi and runs it in the 32-bit JVM with JNI
# checking: run_jvm_test.sh SOURCE_DIR LIBRARY_DIR WORK_DIR
set -euo pipefail
source_dir=$1 library_dir=$2 work=$3
java32=/usr/lib/jvm/java-17-openjdk-i386/bin/java
rm -rf "$work" && mkdir -p "$work/classes"
photos=$("$source_dir/scripts/sample-photos" "$work/../photos")
javac -d "$work/classes" --release 17 \
  "$source_dir/examples/gallery/src/com/android/providers/media/NativeApi.java" \
  "$source_dir/tests/face/jvm/NativeApiTest.java"
# File names are UTF-8 bytes on this system; the JVM encodes them so only in a UTF-8 locale.
export LC_ALL=C.UTF-8
exec "$java32" -Xcheck:jni -Djava.library.path="$library_dir" -cp "$work/classes" \
  NativeApiTest "$photos" "$work/run"
