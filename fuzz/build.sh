#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (needs Debian's clang and libclang-rt-14-dev).
#   fuzz/build.sh && build/fuzz/vars_expression_fuzzer -max_total_time=300 tests/vars/corpus
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/fuzz"
mkdir -p "$out"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer \
  -I"$root/engine" -I"$root/tests/vars" \
  "$root/fuzz/vars_expression_fuzzer.cpp" \
  "$root"/engine/vars/*.cpp \
  "$root/engine/foundation/Helper.cpp" "$root/engine/foundation/Log.cpp" \
  "$root/engine/platform/diag.cpp" "$root/engine/platform/os.cpp" \
  -lfmt -o "$out/vars_expression_fuzzer"
echo "built $out/vars_expression_fuzzer"
