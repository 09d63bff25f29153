#!/bin/sh
# Builds the fuzz drivers in a sanitizer build (default build-test, made with
# -DQJOB_SANITIZE=ON -DQJOB_TESTS=ON, as tools/run-tests does); the driver is a target of that
# build, so it links exactly as the emulator does. Not part of the product build.
set -eu
cd "$(dirname "$0")/../.."
B=${1:-build-test}
if [ ! -f "$B/CMakeCache.txt" ]; then
  cmake -S . -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQJOB_SANITIZE=ON -DQJOB_TESTS=ON
fi
cmake --build "$B" --target emu_driver
echo "built $B/fuzz/emu_driver"
