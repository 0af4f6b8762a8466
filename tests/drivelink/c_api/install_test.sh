#!/bin/sh
# Installs the library into a fresh prefix, builds the C program there with pkg-config and with
# find_package, and runs both against drivesim.
# Usage: install_test.sh BUILD_DIR_OF_THE_LIBRARY SOURCE_DIR DRIVESIM C_COMPILER
set -eu
libdir=$1
src=$2
sim=$3
cc=$4
prefix=$(mktemp -d /tmp/trelm-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$libdir" --prefix "$prefix" >/dev/null
pc=$(find "$prefix" -name NvkMotionSdk.pc)
flags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs NvkMotionSdk)
# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra -Werror -pedantic "$src/c_api_test.c" $flags -Wl,-rpath,"$(dirname "$(dirname "$pc")")" \
    -o "$prefix/c_api_test_pc"
"$src/run_with_sim.sh" "$sim" "$prefix/c_api_test_pc" capi

mkdir -p "$prefix/consumer"
cat >"$prefix/consumer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(consumer C)
find_package(NvkMotionSdk REQUIRED)
add_executable(c_api_test_pkg $src/c_api_test.c)
target_link_libraries(c_api_test_pkg PRIVATE NvkMotionSdk::NvkMotionSdk)
CMAKE
cmake -S "$prefix/consumer" -B "$prefix/consumer/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$cc" >/dev/null
cmake --build "$prefix/consumer/build" >/dev/null
"$src/run_with_sim.sh" "$sim" "$prefix/consumer/build/c_api_test_pkg" capi
