#!/usr/bin/env bash
# Start-up benchmark: Velorin against a bare GTK window holding a WebKit web
# view with a one-line page, in the same run, on a virtual display with a
# warm session bus. For each program: the time until its window is mapped,
# the time until its page is first painted, and the PSS of the program and
# its WebKit processes 10 s after the start (medians of RUNS starts, taken
# in turns after one warm-up start each). Prints Velorin's figures as ratios
# to the bare window's.
#
# Build first (an optimised build, not the sanitized test build):
#   cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELORIN_BUILD_BENCHMARKS=ON
#   cmake --build build --target velorin bare-webview startup-probe
# then: bench/startup.sh build [RUNS]
set -euo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: bench/startup.sh BUILD_DIR [RUNS]" >&2
  exit 2
fi
build=$(realpath "$1")
runs=${2:-3}

if [[ -z "${VELORIN_STARTUP_BENCH_INSIDE:-}" ]]; then
  exec env VELORIN_STARTUP_BENCH_INSIDE=1 dbus-run-session -- \
    xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

probe=$build/bench/startup-probe
bare=$build/bench/bare-webview
velorin=$build/velorin
for program in "$probe" "$bare" "$velorin"; do
  [[ -x $program ]] || { echo "missing $program (see the build note at the top)" >&2; exit 1; }
done
identifier=$(sed -n 's/^VELORIN_IDENTIFIER:STRING=//p' "$build/CMakeCache.txt")

# A home of its own: set up, with no agents and no network.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache
export SHELL=/bin/sh NO_AT_BRIDGE=1 VELORIN_NPM_REGISTRY=http://127.0.0.1:9
mkdir -p "$XDG_CONFIG_HOME/$identifier"
printf '{"setupDone": true}\n' >"$XDG_CONFIG_HOME/$identifier/settings.json"

# The bare window gets the size Velorin opens with on this display (90 % of
# 1280 x 800).
measure() {
  if [[ $1 == bare ]]; then "$probe" "$bare" 1152 720; else "$probe" "$velorin"; fi
}

echo "warming up" >&2
measure bare >/dev/null
measure velorin >/dev/null

: >"$home/bare.txt"
: >"$home/velorin.txt"
for ((i = 1; i <= runs; i++)); do
  echo "run $i of $runs" >&2
  measure bare >>"$home/bare.txt"
  measure velorin >>"$home/velorin.txt"
done

# The median of one field over a file of result lines.
median() {
  sed -n "s/.*\"$2\": \([0-9]*\).*/\1/p" "$1" | sort -n | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

declare -A figure
for who in bare velorin; do
  for field in mapMs paintMs pssKb pssAloneKb; do
    figure[$who.$field]=$(median "$home/$who.txt" "$field")
  done
done

printf '%-12s %10s %14s %12s %12s\n' "" "mapped" "first paint" "PSS" "PSS alone"
for who in bare velorin; do
  printf '%-12s %7s ms %11s ms %9s kB %9s kB\n' "$who" "${figure[$who.mapMs]}" "${figure[$who.paintMs]}" \
    "${figure[$who.pssKb]}" "${figure[$who.pssAloneKb]}"
done
awk -v bm="${figure[bare.mapMs]}" -v vm="${figure[velorin.mapMs]}" \
    -v bp="${figure[bare.paintMs]}" -v vp="${figure[velorin.paintMs]}" \
    -v bk="${figure[bare.pssKb]}" -v vk="${figure[velorin.pssKb]}" \
    -v ba="${figure[bare.pssAloneKb]}" -v va="${figure[velorin.pssAloneKb]}" 'BEGIN {
  printf "ratio        %9.2fx %13.2fx %11.2fx %11.2fx\n", vm / bm, vp / bp, vk / bk, (ba > 0 ? va / ba : 0) }'

# The first paint start by start: each Velorin start against the bare start
# just before it, so that a change of the machine's load in between moves
# both. The median of these ratios, with their range.
paste <(sed -n 's/.*"paintMs": \([0-9]*\).*/\1/p' "$home/bare.txt") \
      <(sed -n 's/.*"paintMs": \([0-9]*\).*/\1/p' "$home/velorin.txt") |
  awk '$1 > 0 { print $2 / $1 }' | sort -n | awk '{ v[NR] = $1 } END {
    if (!NR) exit
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "first paint, paired: median %.2fx (%.2fx to %.2fx)\n", m, v[1], v[NR] }'

# Where the PSS lives: each process (the program, WebKit's web and network
# processes, any other) by what its memory is (Anon: the heaps, the web
# process's script heap among them; Libs; Fonts; Shared: buffers shared
# between processes; Files: other mapped files), medians in kB; "alone" as
# if the program and its helpers were the only processes running (pages
# split only between them), which other programs on the machine do not move.
echo
printf '%-22s %10s %10s %10s %12s %12s %10s\n' "PSS (kB)" "bare" "velorin" "difference" \
  "bare alone" "velorin alone" "difference"
for role in program web network other; do
  for kind in Anon Libs Fonts Shared Files; do
    b=$(median "$home/bare.txt" "$role${kind}Kb")
    v=$(median "$home/velorin.txt" "$role${kind}Kb")
    ba=$(median "$home/bare.txt" "$role${kind}AloneKb")
    va=$(median "$home/velorin.txt" "$role${kind}AloneKb")
    [[ ${b:-0} == 0 && ${v:-0} == 0 ]] && continue
    printf '%-22s %10s %10s %10s %12s %12s %10s\n' "$role $kind" "${b:-0}" "${v:-0}" "$(( ${v%.*} - ${b%.*} ))" \
      "${ba:-0}" "${va:-0}" "$(( ${va:-0} - ${ba:-0} ))"
  done
done
