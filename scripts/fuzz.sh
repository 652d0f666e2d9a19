#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 14, AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer)
# in build/fuzz and runs each one for a bounded time, starting from its committed seed corpus and
# whatever corpus earlier runs grew in build/fuzz/corpus. Fails when any target finds something
# (a crash, a failed check, a sanitizer report, a leak, an input that runs past the time limit).
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]     (default: 60 seconds, every target)
#   FUZZ_WORKERS=8 scripts/fuzz.sh 3600                   (a long run: parallel workers per target)
#   build/fuzz/fuzz/TARGET_fuzzer FILE                    (replays one input, e.g. a finding)
#
# A refused huge allocation makes AddressSanitizer print a warning; the challenge target asks for
# such allocations on purpose, so its log holds many.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
build=build/fuzz
workers=${FUZZ_WORKERS:-1}

mkdir -p "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" -DDROVANE_SANITIZE=ON \
  -DDROVANE_BUILD_FUZZERS=ON -DDROVANE_BUILD_TESTS=OFF >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target fuzzers

if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for seeds in tests/fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
fi

failed=()
summary=()
for target in "${targets[@]}"; do
  binary="$build/fuzz/${target}_fuzzer"
  seeds="tests/fuzz/corpus/$target"
  corpus="$build/corpus/$target"
  findings="$build/findings"
  log="$build/logs/$target.log"
  mkdir -p "$corpus" "$findings" "$build/logs"
  options=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 -close_fd_mask=2
           -use_value_profile=1 -print_final_stats=1 -artifact_prefix="$findings/$target-")
  [ -f "tests/fuzz/$target.dict" ] && options+=(-dict="tests/fuzz/$target.dict")
  [ "$workers" -gt 1 ] && options+=(-fork="$workers" -ignore_crashes=0)
  echo "== $target: ${seconds}s"
  status=0
  "$binary" "${options[@]}" "$corpus" "$seeds" >"$log" 2>&1 || status=$?
  execs=$(grep -ao 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
  rate=$(grep -ao 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
  if [ -z "$execs" ]; then  # with workers, the last progress line of the parent: "#N: ... exec/s R"
    progress=$(grep -a '^#[0-9]*: cov:' "$log" | tail -1 || true)
    execs=$(sed -n 's/^#\([0-9]*\):.*/\1/p' <<<"$progress")
    rate=$(sed -n 's/.*exec\/s \([0-9]*\).*/\1/p' <<<"$progress")
  fi
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
    grep -av 'WARNING: AddressSanitizer failed to allocate' "$log" | tail -n 60
    echo "!! $target: finding (status $status); inputs in $findings, log in $log"
  fi
  summary+=("$target: ${execs:-?} execs, ${rate:-?} execs/s, status $status")
done

echo "== fuzzing summary (${seconds}s per target)"
printf '   %s\n' "${summary[@]}"
if [ "${#failed[@]}" -gt 0 ]; then
  echo "findings in: ${failed[*]}"
  exit 1
fi
