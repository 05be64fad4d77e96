# Sourced by the tests of the tree checks: a copy of a source tree to plant
# faults in, and the expectation that the check then fails saying so.
#
#   planted_tree CHECK TREE   the check and the tree it reads; sets $work
#   fresh_copy                $work/src is a fresh copy of the tree
#   expect_failure WHAT TEXT  the check fails on $work/src and says TEXT
planted_tree() {
  check="$1"
  tree="$2"
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  "$check" "$tree" >/dev/null
}

fresh_copy() {
  rm -rf "$work/src" && cp -r "$tree" "$work/src"
}

expect_failure() {
  local what="$1" wanted="$2"
  if "$check" "$work/src" 2>"$work/err" >/dev/null; then
    echo "FAIL: $what passed the check" >&2
    exit 1
  fi
  if ! grep -q -- "$wanted" "$work/err"; then
    echo "FAIL: $what: the check did not say \"$wanted\":" >&2
    cat "$work/err" >&2
    exit 1
  fi
}
