#!/usr/bin/env bash
# Installs the Debian packages the build, the tests (--test), the benchmarks (--bench) and the terminal
# need, when any is missing.
# As root it runs apt-get; otherwise it names what to install and fails.
set -euo pipefail

build=(cmake ninja-build g++ pkg-config libncurses-dev libgtest-dev libgmock-dev googletest
       libbenchmark-dev libvterm-dev libsdl2-dev zlib1g-dev console-data)
# The programs the shipped protocol batch files run (ZMRX/ZMTX, KRRX/KRTX).
protocol_tools=(lrzsz gkermit)
test_tools=(tmux socat busybox inetutils-telnetd lrzsz gkermit vttest xvfb)
# Only the benchmarks compare against these (valgrind counts instructions for display_instructions).
bench_tools=(tmux socat picocom minicom valgrind)
fuzz_tools=(clang)  # libFuzzer comes with it (make fuzz)

want=("${build[@]}" "${protocol_tools[@]}")
for opt in "$@"; do
  case "$opt" in
    --test) want+=("${test_tools[@]}") ;;
    --bench) want+=("${bench_tools[@]}") ;;
    --fuzz) want+=("${fuzz_tools[@]}") ;;
  esac
done

missing=()
for pkg in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq || true
apt-get install -y -qq --no-install-recommends "${missing[@]}"
