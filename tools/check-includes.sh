#!/usr/bin/env bash
# Fails when a source file includes from a higher layer, when the subsystem
# folders include each other in a cycle, or when units do (a unit is a header
# with its .cc: scan/hosts.h and scan/hosts.cc are one unit).
#
#   tools/check-includes.sh [SRC_DIR]   (default: the repository's src/)
#
# Layers, lowest first; a file may include from its own layer or a lower one.
# The subsystems share one layer and may use each other, but not in a cycle.
set -euo pipefail

src="${1:-$(cd "$(dirname "$0")/.." && pwd)/src}"

# Looked up in a table rather than through a function: a subshell per
# include line would make the check slow on a tree of this size.
declare -A layer=(
  [base]=0 [platform]=1 [records]=2 [core]=3
  [git]=4 [harness]=4 [scan]=4 [removal]=4 [sessions]=4 [quota]=4 [agents]=4 [self_update]=4
  [commands]=5 [desktop]=6 [main]=7
)

status=0
declare -A subsystem_edges=()
# unit -> the units it includes, space-separated; each edge's first place.
declare -A unit_next=()
declare -A unit_edge_at=()

files=()
while IFS= read -r -d '' file; do
  rel="${file#"$src"/}"
  from="${rel%%/*}"
  if [[ "$rel" != */* ]]; then
    echo "$rel: a source file belongs in a layer's folder" >&2
    status=1
    continue
  fi
  if [[ -z "${layer[$from]:-}" ]]; then
    echo "$rel: the folder \"$from\" is in no layer (add it to tools/check-includes.sh)" >&2
    status=1
    continue
  fi
  files+=("$file")
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cc' \) -print0 | sort -z)

# Only the include lines, found by one grep over every file (bash reading
# each line of the tree itself took seconds): each comes as the file's
# name, a NUL, then its line number and text.
while IFS= read -r -d '' file && IFS= read -r numbered; do
  rel="${file#"$src"/}"
  from="${rel%%/*}"
  from_layer="${layer[$from]}"
  line_number="${numbered%%:*}"
  line="${numbered#*:}"
  # toml++ only through its one wrapper, which keeps malformed input an
  # error instead of an abort; no second JSON library in the product.
  if [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*[\<\"](toml\+\+|nlohmann)/ ]]; then
    if [[ "${BASH_REMATCH[1]}" == nlohmann || ( "$rel" != base/toml.h && "$rel" != base/toml.cc ) ]]; then
      echo "$rel:$line_number: includes ${BASH_REMATCH[1]} directly (use base/toml.h; no second JSON library)" >&2
      status=1
    fi
    continue
  fi
  [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
  target="${BASH_REMATCH[1]}"
  [[ "$target" == */* ]] || continue # generated headers such as build_config.h
  to="${target%%/*}"
  to_layer="${layer[$to]:-}"
  [[ -n "$to_layer" ]] || continue # not one of ours
  from_unit="${rel%.*}"
  to_unit="${target%.*}"
  if [[ "$from_unit" != "$to_unit" && -z "${unit_edge_at["$from_unit $to_unit"]:-}" ]]; then
    unit_edge_at["$from_unit $to_unit"]="$rel:$line_number"
    unit_next["$from_unit"]+=" $to_unit"
  fi
  if ((to_layer > from_layer)); then
    echo "$rel:$line_number: includes \"$target\": $from may not include from $to (an upward include)" >&2
    status=1
  elif ((to_layer == 4 && from_layer == 4)) && [[ "$to" != "$from" ]]; then
    subsystem_edges["$from $to"]="$rel:$line_number"
  fi
done < <(if ((${#files[@]} > 0)); then
  grep --text --null --with-filename --line-number -E '^[[:space:]]*#[[:space:]]*include' -- "${files[@]}" || true
fi)

# A cycle among the subsystems: depth-first search over the edges.
declare -A state=()
cycle=""
visit() {
  local node="$1" path="$2"
  state["$node"]=visiting
  local edge
  for edge in "${!subsystem_edges[@]}"; do
    [[ "${edge%% *}" == "$node" ]] || continue
    local next="${edge#* }"
    if [[ "${state[$next]:-}" == visiting ]]; then
      cycle="$path -> $next"
      return 0
    fi
    if [[ -z "${state[$next]:-}" ]]; then
      visit "$next" "$path -> $next"
      [[ -z "$cycle" ]] || return 0
    fi
  done
  state["$node"]=done
}
for edge in "${!subsystem_edges[@]}"; do
  node="${edge%% *}"
  if [[ -z "${state[$node]:-}" ]]; then
    visit "$node" "$node"
    if [[ -n "$cycle" ]]; then
      echo "the subsystems include each other in a cycle: $cycle" >&2
      status=1
      break
    fi
  fi
done

# A circle among the units, found the same way over the adjacency lists; the
# message names each step's include so the circle can be cut where it is.
declare -A unit_state=()
unit_stack=()
unit_cycle=""
visit_unit() {
  local node="$1"
  unit_state["$node"]=visiting
  unit_stack+=("$node")
  local next
  for next in ${unit_next[$node]:-}; do
    if [[ "${unit_state[$next]:-}" == visiting ]]; then
      # The circle is the stack from `next` on, closed by this include; it
      # is told from its least unit on, so the message does not depend on
      # where the search entered it.
      local i from=-1
      for i in "${!unit_stack[@]}"; do
        [[ "${unit_stack[$i]}" != "$next" ]] || from=$i
      done
      local -a circle=("${unit_stack[@]:from}")
      local count=${#circle[@]} least=0
      for ((i = 1; i < count; i++)); do
        [[ ! "${circle[$i]}" < "${circle[$least]}" ]] || least=$i
      done
      local unit previous="${circle[$least]}"
      unit_cycle="$previous"
      for ((i = 1; i <= count; i++)); do
        unit="${circle[$(((least + i) % count))]}"
        unit_cycle+=" -> $unit (${unit_edge_at["$previous $unit"]})"
        previous="$unit"
      done
      return 0
    fi
    if [[ -z "${unit_state[$next]:-}" ]]; then
      visit_unit "$next"
      [[ -z "$unit_cycle" ]] || return 0
    fi
  done
  unset 'unit_stack[-1]'
  unit_state["$node"]=done
}
for node in $(printf '%s\n' "${!unit_next[@]}" | sort); do
  [[ -z "${unit_state[$node]:-}" ]] || continue
  visit_unit "$node"
  if [[ -n "$unit_cycle" ]]; then
    echo "units include each other in a circle: $unit_cycle" >&2
    status=1
    break
  fi
done

if ((status == 0)); then
  echo "includes point down: every layer includes only from its own or a lower one"
fi
exit "$status"
