#!/usr/bin/env bash
# fuzz/run_all.sh <seconds>
#
# Builds every fuzz target in one clang build (AddressSanitizer, UndefinedBehaviorSanitizer;
# configured as fuzz/run.sh does) and runs each for <seconds> on its seeds, as many at once as
# there are jobs. Exits non-zero when a target does not build, crashes, leaks or hits
# undefined behaviour; its output is printed then.
set -euo pipefail

seconds=${1:?usage: $0 <seconds>}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QV_FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${QV_FUZZ_JOBS:-3}

targets=()
for dir in "$root"/fuzz/*/; do
  [[ -f "$dir/CMakeLists.txt" ]] && targets+=("$(basename "$dir")")
done

# The first target configures and builds; the others then only build, in one ninja call.
QV_FUZZ_BUILD_DIR="$build" QV_FUZZ_JOBS="$jobs" "$root/fuzz/run.sh" --build-only "${targets[0]}"
ninja -C "$build" -j"$jobs" "${targets[@]/#/fuzz_}"

logs="$build/logs"
rm -rf "$logs" && mkdir -p "$logs"
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} sh -c \
  'QV_FUZZ_BUILD_DIR="$4" "$0" --no-build "$1" "$2" >"$3/$1.log" 2>&1 || touch "$3/$1.failed"' \
  "$root/fuzz/run.sh" {} "$seconds" "$logs" "$build"
failed=()
for target in "${targets[@]}"; do
  [[ -e "$logs/$target.failed" ]] && failed+=("$target")
done
for target in "${targets[@]}"; do
  runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$logs/$target.log" | grep -Eo '[0-9]+$' || echo "?")
  echo "fuzz $target: ${seconds}s, $runs runs"
done
if ((${#failed[@]})); then
  for target in "${failed[@]}"; do
    echo "=== fuzz target $target failed ==="
    tail -n 60 "$logs/$target.log"
  done
  exit 1
fi
