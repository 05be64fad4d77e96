#!/usr/bin/env bash
# Fails when a program exports a C++ symbol. A program's exported symbols
# take precedence over the libraries' own, so an exported copy of a
# standard-library template would also serve WebKit and JavaScriptCore in
# its place; the programs load no plug-in and need to export none.
#
#   tools/check-exported-symbols.sh PROGRAM...
set -euo pipefail

if [[ $# -eq 0 ]]; then
  echo "usage: $0 PROGRAM..." >&2
  exit 2
fi

status=0
for program in "$@"; do
  if ! symbols="$(nm -D --defined-only "$program")"; then
    echo "$program: cannot read its dynamic symbols" >&2
    status=1
    continue
  fi
  # C++ names are mangled with a leading _Z. A name with a library's version
  # (std::nothrow@GLIBCXX_3.4) is that library's own object, which the
  # program holds by copy relocation and must show; the program defines no
  # version of its own.
  exported="$(awk '$NF ~ /^_Z/ && $NF !~ /@/ { print $NF }' <<<"$symbols")"
  if [[ -n "$exported" ]]; then
    count="$(wc -l <<<"$exported")"
    echo "$program exports $count C++ symbols, among them:" >&2
    head -n 20 <<<"$exported" | c++filt | sed 's/^/  /' >&2
    status=1
  fi
done
exit "$status"
