#!/usr/bin/env bash
# Builds the JSON reader's fuzz target with clang's libFuzzer (Debian's
# clang) and runs it for SECONDS (default 300) with FUZZ_JOBS workers (default 2).
#   tools/fuzz-json.sh [SECONDS]
# New inputs it finds go to build-fuzz/corpus; the committed seeds in
# tests/fuzz/json-seeds are only read. A failing input is saved in
# build-fuzz/ as crash-* and the run stops with its report.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-300}
if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ is missing: apt-get install clang" >&2
  exit 1
fi

mkdir -p build-fuzz/corpus
# shellcheck disable=SC2046
clang++ -std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=undefined -Isrc -Itests $(pkg-config --cflags glib-2.0) \
  src/base/json/value.cc src/base/json/reader.cc src/base/json/writer.cc \
  src/base/json/decoders.cc src/base/text.cc \
  tests/fuzz/json_reader_fuzz.cc $(pkg-config --libs glib-2.0) -o build-fuzz/json-reader-fuzz

jobs=${FUZZ_JOBS:-2}
cd build-fuzz
./json-reader-fuzz -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -dict=../tests/fuzz/json.dict -jobs="$jobs" -workers="$jobs" \
  corpus ../tests/fuzz/json-seeds
