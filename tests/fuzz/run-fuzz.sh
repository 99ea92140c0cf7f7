#!/usr/bin/env bash
# Builds the stub fuzzer (clang, libFuzzer, ASan + UBSan over the whole core) and runs it.
#
#   tests/fuzz/run-fuzz.sh SECONDS [JOBS]
#
# SECONDS bounds the run; JOBS > 1 runs that many fuzzing processes in libFuzzer's fork mode,
# which merges what they find into one corpus and prints one line of totals. The corpus grows
# in tests/fuzz/corpus-work (not kept in git); seeds are made fresh from packer output each run.
# Inputs that break a check land in the build directory's fuzz-artifacts/; keep those worth
# keeping in tests/fuzz/regressions, where the fuzz_regressions test replays them.
# Extra libFuzzer flags may be passed in FUZZ_FLAGS, extra CMake options for its build in
# SELFEXTRACT_FUZZ_CMAKE_OPTIONS (-DSELFEXTRACT_CHECKED_REGIONS=ON fuzzes the core as the
# real-mode build runs it, every region access checked against the segment's end).
# Exits non-zero when the fuzzer found a fault.
set -euo pipefail

seconds=${1:?usage: run-fuzz.sh SECONDS [JOBS]}
jobs=${2:-1}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${SELFEXTRACT_FUZZ_BUILD:-$root/build-fuzz}
corpus=${SELFEXTRACT_FUZZ_CORPUS:-$here/corpus-work}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DSELFEXTRACT_SANITIZE=ON -DSELFEXTRACT_FUZZ=ON -DSELFEXTRACT_BENCH=OFF \
  ${SELFEXTRACT_FUZZ_CMAKE_OPTIONS:-} >/dev/null
cmake --build "$build" --target stub_fuzzer make_fuzz_seeds -j8 >/dev/null

seeds=$build/fuzz-seeds
artifacts=$build/fuzz-artifacts
rm -rf "$seeds"
mkdir -p "$corpus" "$artifacts"
"$build/tests/fuzz/make_fuzz_seeds" "$seeds"

flags=(-max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2560
  -dict="$here/stub.dict" -artifact_prefix="$artifacts/" -print_final_stats=1)
if [ "$jobs" -gt 1 ]; then flags+=(-fork="$jobs"); fi
# shellcheck disable=SC2086
exec "$build/tests/fuzz/stub_fuzzer" "${flags[@]}" ${FUZZ_FLAGS:-} "$corpus" "$seeds"
