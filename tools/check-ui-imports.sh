#!/usr/bin/env bash
# Fails when the folders of the front end's sources import each other in a
# circle (shell -> settings -> shell, or a longer one).
#
#   tools/check-ui-imports.sh [SRC_DIR]   (default: the repository's ui/src/)
#
# Every import between two folders of SRC_DIR is an edge, type-only imports
# included: a circle of types still ties the folders together. Files directly
# in SRC_DIR (the entry point) mount everything and belong to no folder.
# Tests and test-support/ sit above the program and may reach into any
# folder, so only the program's own files are read.
set -euo pipefail

src="${1:-$(cd "$(dirname "$0")/.." && pwd)/ui/src}"
src="${src%/}"

# Sets `folder` to the folder (first path segment below SRC_DIR) that
# `import_path`, imported by the file `rel`, names; empty when it leaves SRC_DIR or
# lies directly in it. A variable, not output: a subshell per import would
# make the check slow on a busy machine.
target_folder() {
  local rel="$1" import_path="$2"
  local -a parts=() dir_parts=() import_parts=()
  local segment
  IFS=/ read -r -a dir_parts <<<"${rel%/*}"
  parts=("${dir_parts[@]}")
  IFS=/ read -r -a import_parts <<<"$import_path"
  for segment in "${import_parts[@]}"; do
    case "$segment" in
      . | "") ;;
      ..)
        ((${#parts[@]} > 0)) || { folder=""; return; }
        unset 'parts[${#parts[@]}-1]'
        parts=("${parts[@]}")
        ;;
      *) parts+=("$segment") ;;
    esac
  done
  if ((${#parts[@]} < 2)); then folder=""; else folder="${parts[0]}"; fi
}

declare -A edges=()
# from "…", import "…", import("…"), export … from "…", in either quote.
import_pattern='(from|import)[[:space:]]*\(?[[:space:]]*["'"'"'](\.\.?/[^"'"'"']*)["'"'"'](.*)$'

files=()
while IFS= read -r -d '' file; do
  rel="${file#"$src"/}"
  [[ "$rel" == */* ]] || continue
  [[ "${rel%%/*}" != test-support ]] || continue
  files+=("$file")
done < <(find "$src" -type f \( -name '*.ts' -o -name '*.tsx' \) ! -name '*.test.ts' ! -name '*.test.tsx' -print0 | sort -z)

# Only the lines that may hold a relative import, found by one grep over
# every file (bash reading each line itself took seconds): each comes as the
# file's name, a NUL, then its line number and text.
while IFS= read -r -d '' file && IFS= read -r numbered; do
  rel="${file#"$src"/}"
  from="${rel%%/*}"
  line_number="${numbered%%:*}"
  rest="${numbered#*:}"
  while [[ "$rest" =~ $import_pattern ]]; do
    import_path="${BASH_REMATCH[2]}"
    rest="${BASH_REMATCH[3]}"
    target_folder "$rel" "$import_path"
    to="$folder"
    if [[ -n "$to" && "$to" != "$from" && -z "${edges["$from $to"]:-}" ]]; then
      edges["$from $to"]="$rel:$line_number imports \"$import_path\""
    fi
  done
done < <(if ((${#files[@]} > 0)); then
  grep --text --null --with-filename --line-number -E \
    '(from|import)[[:space:]]*\(?[[:space:]]*["'"'"']\.\.?/' -- "${files[@]}" || true
fi)

# A circle: depth-first search over the edges, keeping the path walked.
declare -A state=()
circle=""
visit() {
  local node="$1" path="$2"
  state["$node"]=visiting
  local edge
  for edge in "${!edges[@]}"; do
    [[ "${edge%% *}" == "$node" ]] || continue
    local next="${edge#* }"
    if [[ "${state[$next]:-}" == visiting ]]; then
      circle="$path $next"
      return 0
    fi
    if [[ -z "${state[$next]:-}" ]]; then
      visit "$next" "$path $next"
      [[ -z "$circle" ]] || return 0
    fi
  done
  state["$node"]=done
}
for edge in "${!edges[@]}"; do
  node="${edge%% *}"
  [[ -z "${state[$node]:-}" ]] || continue
  visit "$node" "$node"
  [[ -z "$circle" ]] || break
done

if [[ -n "$circle" ]]; then
  read -r -a walk <<<"$circle"
  # The walk ends where the circle closes; show only the circle itself.
  last="${walk[${#walk[@]}-1]}"
  for ((i = 0; i < ${#walk[@]}; i++)); do
    [[ "${walk[$i]}" != "$last" ]] || break
  done
  walk=("${walk[@]:$i}")
  echo "the folders of ui/src import each other in a circle: $(IFS=' '; echo "${walk[*]}" | sed 's/ / -> /g')" >&2
  for ((j = 0; j + 1 < ${#walk[@]}; j++)); do
    echo "  ${edges["${walk[$j]} ${walk[$j + 1]}"]}" >&2
  done
  exit 1
fi
echo "no import circle between the folders of ui/src"
