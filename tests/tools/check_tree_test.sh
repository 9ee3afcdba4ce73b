#!/usr/bin/env bash
# The tree check (.ci/check-tree) on small repositories made here: it passes a tree that keeps the
# rules and fails, naming the paths, one with two paths that differ only by case and one with an
# include of a higher layer.
# Usage: check_tree_test.sh CHECK_TREE_SCRIPT
set -euo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_repo() {
  rm -rf "$work/repo"
  mkdir -p "$work/repo"/{common,util,store,run}
  git -C "$work/repo" init -q
  printf '#include "common/Moddef.h"\n' >"$work/repo/store/Reader.cpp"
  printf '#include "store/Modma.h"\n#include "util/ClsUtily.h"\n' >"$work/repo/run/Export.cpp"
  printf '// no includes\n' >"$work/repo/common/Moddef.h"
}
track() { git -C "$work/repo" add -A; }
expect() {  # expect STATUS TEXT-IN-STDERR
  local want=$1 text=$2 got=0
  "$check" "$work/repo" 2>"$work/err" || got=$?
  if [ "$got" != "$want" ] || { [ -n "$text" ] && ! grep -qF -- "$text" "$work/err"; }; then
    echo "expected status $want with '$text'; got $got:" >&2
    cat "$work/err" >&2
    exit 1
  fi
}

make_repo && track
expect 0 ""

make_repo
printf 'int main() {}\n' >"$work/repo/run/main.cpp"
printf '// the run\n' >"$work/repo/run/Main.cpp"
track
expect 1 "run/main.cpp"

make_repo
printf '#include <string>\n#include "run/Modmain.h"\n' >"$work/repo/store/Messages.cpp"
track
expect 1 "store/Messages.cpp includes run/"

make_repo
printf '  #  include "store/Modma.h"\n' >"$work/repo/util/Files.h"
track
expect 1 "util/Files.h includes store/"
echo "check-tree: all cases behave"
