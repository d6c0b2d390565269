#!/bin/sh
# Shows that the benchmarks judge: each sabotage in bench/sabotage/ (a
# patch, never applied to this tree) is applied in turn to a copy of the
# tree in build-selftest/, built, and measured by the part of bench/run.sh
# that must catch it, which has to exit non-zero naming that target; the
# copy without a sabotage has to pass everything. Prints a table of the
# outcomes and exits non-zero when any row is not as it should be. The
# builds take the jobs bench/run.sh is given (QX_JOBS, ...). Takes about
# ten minutes.
#   bench/selftest.sh [NAME...]   only these rows (clean, stream-cpu, ...)
cd "$(dirname "$0")/.." || exit 2
top=$(pwd)
scratch=$top/build-selftest
rm -rf "$scratch"
mkdir -p "$scratch/tree" "$scratch/logs"
: >"$scratch/summary"
# The tree as it is now, committed or not, without build output.
# Step by step, so that each step's failure counts (a file deleted from the
# work tree but not from git's index is one).
git ls-files -z --cached --others --exclude-standard >"$scratch/files" || exit 2
tar --null -T "$scratch/files" -cf "$scratch/tree.tar" || exit 2
tar -xf "$scratch/tree.tar" -C "$scratch/tree" || exit 2
rm -f "$scratch/files" "$scratch/tree.tar"

# name | the sections of terminal_bench that run | the targets that must be named
rows="clean|start keys bytes idle stream memory|
stream-cpu|stream|stream-cpu
repaint|bytes|bytes
key-delay|keys|key-span key-prompt
idle-wake|idle|idle-prompt idle-box
memory-growth|memory|memory-growth memory-peak"

wanted=" $* "
bad=0
ran=""
echo "$rows" | {
  while IFS='|' read -r name sections targets; do
    [ "$wanted" = "  " ] || case "$wanted" in *" $name "*) ;; *) continue ;; esac
    log=$scratch/logs/$name.md
    ran=1
    # Tried first, so that a patch that does not apply leaves the copy as it was.
    if [ "$name" != clean ] && ! { patch -d "$scratch/tree" -p1 -s -N --dry-run <"$top/bench/sabotage/$name.patch" >/dev/null &&
      patch -d "$scratch/tree" -p1 -s -N <"$top/bench/sabotage/$name.patch"; }; then
      echo "| $name | $sections | the patch does not apply | | $targets | wrong |" >>"$scratch/summary"
      bad=1
      continue
    fi
    # shellcheck disable=SC2086 # the sections are words
    # Its input is not the rows' (nothing it runs may take them).
    (cd "$scratch/tree" && sh bench/run.sh $sections) </dev/null >"$log" 2>&1
    status=$?
    [ "$name" = clean ] || patch -d "$scratch/tree" -p1 -s -R <"$top/bench/sabotage/$name.patch" || exit 2
    missed=$(sed -n 's/^MISSED: \([a-z-]*\):.*/\1/p' "$log" | sort -u | tr '\n' ' ' | sed 's/ $//')
    verdict=as-it-should
    if [ "$name" = clean ]; then
      [ $status = 0 ] || verdict=wrong
    else
      [ $status != 0 ] || verdict=wrong
      for t in $targets; do
        case " $missed " in *" $t "*) ;; *) verdict=wrong ;; esac
      done
    fi
    [ $verdict = wrong ] && bad=1
    echo "| $name | $sections | exit $status | ${missed:-none} | ${targets:-none} | $verdict |" >>"$scratch/summary"
    echo "$name: run.sh $sections: exit $status"
    grep '^MISSED' "$log" | sed 's/^/  /'
  done
  if [ -z "$ran" ]; then
    echo "bench/selftest.sh: no row is named $*: the rows are clean, stream-cpu, repaint, key-delay, idle-wake, memory-growth" >&2
    exit 2
  fi
  echo
  echo "## The benchmarks' self-test ($(date -u +%Y-%m-%d), load average $(cut -d' ' -f1-3 /proc/loadavg))"
  echo
  echo "| build | run.sh sections | run.sh | targets missed | must be missed | |"
  echo "|---|---|---|---|---|---|"
  cat "$scratch/summary"
  echo
  echo "Logs: build-selftest/logs/."
  exit $bad
}
