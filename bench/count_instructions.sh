#!/usr/bin/env bash
# Counts, with callgrind, the instructions a statement of every statement job of the peer
# benchmarks, for this library and for GNU Fortran: each job runs with N and with 2N values
# and only its timed part is counted; the difference of the two counts over the difference
# of their statement counts is what one more statement costs, free of the job's fixed costs
# (OPEN, CLOSE, start-up) and of the machine's noise.  One line a job and mode:
#
#   job mode: N instructions a statement   (gfortran M)
#
# (an OPEN, WRITE, CLOSE job counts a unit: its three statements).
#
#   bench/count_instructions.sh [BUILD_DIR]   (default build/bench; builds the bench preset first)
#
# ZRT_COUNT_VALUES (N, default 20000), ZRT_COUNT_JOBS (a regular expression of the jobs),
# ZRT_COUNT_PEER (0: the library alone), ZRT_COUNT_DIR (default /dev/shm: where the files are),
# ZRT_COUNT_PARALLEL (default 4: jobs counted at once; the counts do not depend on it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
n=${ZRT_COUNT_VALUES:-20000}
only=${ZRT_COUNT_JOBS:-.}
with_peer=${ZRT_COUNT_PEER:-1}
parallel=${ZRT_COUNT_PARALLEL:-4}

if [[ -z ${1:-} ]]; then
  (cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench --target zrt_jobs peer_jobs >/dev/null)
fi
lib=$build/bin/zrt_jobs
peer=$build/bin/peer_jobs
[[ -x $lib ]] || { echo "no $lib (is a Fortran compiler installed?)" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
[[ -x $peer ]] || with_peer=0
# The OPEN jobs keep 10,000 units open.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

shm=${ZRT_COUNT_DIR:-/dev/shm}
if [[ -d $shm && -w $shm ]]; then work=$(mktemp -d -p "$shm"); else work=$(mktemp -d); fi
trap 'rm -rf "$work"' EXIT
"$lib" --data "$work" $((2 * n))
peer_list=$([[ $with_peer == 1 ]] && "$peer" --list || true)
peer_has() { grep -qx "$1" <<<"$peer_list"; }

# The instructions of one run's timed part: side (lib, peer), job, mode, values; its files
# are named by $tag.
count() {
  local side=$1 job=$2 mode=$3 values=$4 env=ZRT_COUNT_MODE=- prog=$lib region=zrt_timed_region
  local out=$work/$tag.cg
  case $mode in
    buffered) env=FORT_BUFFERED=true ;;
    unbuffered) env=GFORTRAN_UNBUFFERED_ALL=y ;;
  esac
  if [[ $side == peer ]]; then prog=$peer region='*peer_timed*'; fi
  env "$env" valgrind --tool=callgrind --toggle-collect="$region" \
    --callgrind-out-file="$out" "$prog" "$job" "$work" "$work/$tag.out" "$values" \
    >/dev/null 2>"$out.log" || { cat "$out.log" >&2; exit 1; }
  awk '$1 == "summary:" { print $2 }' "$out"
}
# Instructions a statement: the difference between N and 2N values, or for a job whose
# statements do not grow with N (the conversions of a fixed set of texts) one run's count.
per_statement() {
  local side=$1 job=$2 mode=$3 s1 s2 c1 c2
  s1=$("$lib" --statements "$job" "$n")
  s2=$("$lib" --statements "$job" $((2 * n)))
  c1=$(count "$side" "$job" "$mode" "$n") || return 1
  if ((s2 == s1)); then
    awk -v c="$c1" -v s="$s1" 'BEGIN { printf "%.0f", c / s }'
  else
    c2=$(count "$side" "$job" "$mode" $((2 * n))) || return 1
    awk -v a="$c1" -v b="$c2" -v s="$((s2 - s1))" 'BEGIN { printf "%.0f", (b - a) / s }'
  fi
}

# Each job and mode is counted in a child of its own, a few at a time; the lines come out in
# the order of the list.
lines=0
while read -r job _ modes _ stmt unit; do
  [[ $job =~ $only && $stmt != - ]] || continue
  what="a statement"
  [[ $unit == unit ]] && what="a unit"
  for mode in ${modes//,/ }; do
    tag=$lines
    (
      label=$job
      [[ $mode != - ]] && label="$job $mode"
      mine=$(per_statement lib "$job" "$mode")
      line="$label: $mine instructions $what"
      if peer_has "$job"; then
        theirs=$(per_statement peer "$job" "$mode")
        line+="   (gfortran $theirs)"
      fi
      echo "$line" >"$work/$tag.line"
    ) &
    lines=$((lines + 1))
    while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
  done
done < <("$lib" --list)
wait
status=0
for ((i = 0; i < lines; ++i)); do
  if [[ -f $work/$i.line ]]; then cat "$work/$i.line"; else echo "count $i failed" >&2; status=1; fi
done
exit $status
