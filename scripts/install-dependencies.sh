#!/usr/bin/env bash
# Installs what building and testing drovane needs, from Debian's packages. Safe to run again:
# it installs only what is missing.
set -euo pipefail

packages=(
  clang-14 llvm-14-dev llvm-14-tools lld-14 libclang-rt-14-dev python3
  cmake ninja-build binutils
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev liblzma-dev libbz2-dev libcli11-dev nlohmann-json3-dev libssl-dev
  valgrind gnuplot-nox clang-format-14
  chromium  # headless, it loads the page of orvel report in its test
  slurm-wlm munge  # the job-array test starts a single-node cluster of its own
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
