#!/usr/bin/env bash
# fuzz/run.sh <target> <seconds> [extra libFuzzer options...]
#
# Configures a clang build with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-fuzz/ (tests, benchmarks and Qt left out), builds fuzz_<target> and runs it for
# <seconds> on the corpus build-fuzz/corpus/<target>, seeded from fuzz/<target>/seeds when
# that folder exists. Exits non-zero when the target crashes, leaks or hits undefined
# behaviour; the failing input is written to build-fuzz/artifacts/<target>/.
set -euo pipefail

# --build-only: configure and build, run nothing; --no-build: run what was built.
mode=all
case "${1:-}" in
  --build-only) mode=build; shift ;;
  --no-build) mode=run; shift ;;
esac
if [[ $# -lt 2 && ! ($mode == build && $# -eq 1) ]]; then
  echo "usage: $0 [--build-only|--no-build] <target> <seconds> [libFuzzer options...]" >&2
  exit 2
fi
target=$1
seconds=${2:-0}
shift $(($# < 2 ? $# : 2))

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QV_FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${QV_FUZZ_JOBS:-3}
cc=${QV_FUZZ_CC:-clang-14}
cxx=${QV_FUZZ_CXX:-clang++-14}

if [[ ! -f "$root/fuzz/$target/CMakeLists.txt" ]]; then
  echo "no fuzz target '$target' (expected fuzz/$target/CMakeLists.txt)" >&2
  exit 2
fi

if [[ $mode != run ]]; then
  mkdir -p "$build"
  # Several people may build fuzz targets at once: one configure and build at a time.
  exec 9>"$build/.build.lock"
  flock 9
  if [[ ! -f "$build/build.ninja" ]]; then
    cmake -S "$root" -B "$build" -G Ninja \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
      -DQV_FUZZ=ON -DQV_BUILD_TESTS=OFF -DQV_BENCH=OFF \
      -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON
  fi
  ninja -C "$build" -j"$jobs" "fuzz_$target"
  flock -u 9
  exec 9>&-
fi
[[ $mode == build ]] && exit 0

program="$build/fuzz/$target/fuzz_$target"
corpus="$build/corpus/$target"
artifacts="$build/artifacts/$target"
mkdir -p "$corpus" "$artifacts"

inputs=("$corpus")
[[ -d "$root/fuzz/$target/seeds" ]] && inputs+=("$root/fuzz/$target/seeds")
options=(-max_total_time="$seconds" -artifact_prefix="$artifacts/" -print_final_stats=1)
[[ -f "$root/fuzz/$target/$target.dict" ]] && options+=(-dict="$root/fuzz/$target/$target.dict")

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

echo "running $program for ${seconds}s on ${inputs[*]}"
"$program" "${options[@]}" "$@" "${inputs[@]}"
