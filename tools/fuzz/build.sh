#!/bin/sh
# Builds the fuzz drivers against a sanitizer build (default build-test, made with
# -DQJOB_SANITIZE=ON -DQJOB_TESTS=ON). Not part of the product build.
set -eu
cd "$(dirname "$0")/../.."
B=${1:-build-test}
FLAGS="-std=c++20 -g -O1 -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -DARCH_LEVEL=2 -I."
mkdir -p "$B/fuzz"
g++ $FLAGS -Wall -Wextra tools/fuzz/emu_driver.cpp -o "$B/fuzz/emu_driver" \
  "$B/emulator/system/libemusys.a" "$B/emulator/cpu/libemucpu2.a" "$B/emulator/system/libemumsg.a" \
  -Wl,--whole-archive "$B/testkit/test_hooks/libtest_hooks.a" -Wl,--no-whole-archive "$B/runtime/libruntime.a"
echo "built $B/fuzz/emu_driver"
