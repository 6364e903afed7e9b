#!/usr/bin/env bash
# Installs the built tree into a scratch prefix and links a C program against it, once
# through pkg-config and once through the CMake package.
set -euo pipefail
build=$1 source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix/usr" >/dev/null

cat > "$prefix/app.c" <<'C'
#include <stdio.h>
#include "portrix/face_detect.h"
#include "portrix/memory.h"
int main(void) {
  void* block = MMemAlloc(0, 64);
  MMemFree(0, block);
  puts(block ? "linked" : "no memory");
  return block ? 0 : 1;
}
C
export PKG_CONFIG_PATH=$prefix/usr/lib/pkgconfig
cc -m32 -Werror "$prefix/app.c" $(pkg-config --cflags --libs portrix) -o "$prefix/app-pc"
LD_LIBRARY_PATH=$prefix/usr/lib "$prefix/app-pc"

mkdir -p "$prefix/cmake-app"
cat > "$prefix/cmake-app/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(app C)
find_package(portrix REQUIRED)
add_executable(app ../app.c)
target_link_libraries(app portrix::portrix)
CMAKE
cmake -S "$prefix/cmake-app" -B "$prefix/cmake-app/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$source/cmake/toolchain-i386.cmake" \
  -DCMAKE_PREFIX_PATH="$prefix/usr" >/dev/null
cmake --build "$prefix/cmake-app/build" >/dev/null
LD_LIBRARY_PATH=$prefix/usr/lib "$prefix/cmake-app/build/app"
