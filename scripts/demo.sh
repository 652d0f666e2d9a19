#!/usr/bin/env bash
# Sets up a fresh machine, builds what the solve needs (the plug-ins, the checking heap and orvel;
# scripts/test.sh builds the rest, the test suites) and solves a built-in example: a generated
# random 3-SAT instance of 1000 variables at 4.2 clauses per variable.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-dependencies.sh
cmake --preset release
cmake --build --preset release --target drovane drovane_unmetered orvel_host_heap orvel
build/release/orvel solve \
  --seed 0100000000000000000000000000000000000000000000000000000000000000 \
  --track variable_count=1000,clause_ratio_permille=4200
