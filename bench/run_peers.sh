#!/usr/bin/env bash
# Runs every peer-benchmark job against its peers, pinned to one CPU, and prints one
# "job: ratio" line per job, mode and peer: how many times faster this library is (the
# peer's time over the library's).  A round runs the library once and each peer once (GNU
# Fortran, and the floor or in-process alternative), in an order that turns every round,
# and holds that one library time against both; a line gives the median of the rounds'
# ratios with their min and max, and the median times.  Output jobs run buffered and
# unbuffered, input jobs buffered only (both sides read through their buffers); cpu jobs
# run against their in-process alternative.  Unformatted jobs also get the read or write
# calls a statement, counted with strace where it is installed.
#
#   bench/run_peers.sh [BUILD_DIR]    (default build/bench; builds the bench preset first)
#
# ZRT_PEER_ROUNDS (default 5), ZRT_PEER_VALUES (default 200000), ZRT_PEER_CPU (default 2),
# ZRT_PEER_JOBS (a regular expression of the jobs to run), ZRT_PEER_STRACE (0: no counts),
# ZRT_PEER_DIR (default /dev/shm: where the job files are made).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
rounds=${ZRT_PEER_ROUNDS:-5}
n=${ZRT_PEER_VALUES:-200000}
cpu=${ZRT_PEER_CPU:-2}
only=${ZRT_PEER_JOBS:-.}
use_strace=${ZRT_PEER_STRACE:-1}

if [[ -z ${1:-} ]]; then
  (cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench --target zrt_jobs peer_jobs >/dev/null)
fi
lib=$build/bin/zrt_jobs
peer=$build/bin/peer_jobs
[[ -x $lib ]] || { echo "no $lib (is a Fortran compiler installed?)" >&2; exit 1; }
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$cpu")
command -v strace >/dev/null || use_strace=0
# The OPEN jobs keep 10,000 units open.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

# The files live in memory where they can (ZRT_PEER_DIR), so that the file system's own
# costs (a truncation on disk takes milliseconds) do not drown the library's.
shm=${ZRT_PEER_DIR:-/dev/shm}
if [[ -d $shm && -w $shm ]]; then work=$(mktemp -d -p "$shm"); else work=$(mktemp -d); fi
trap 'rm -rf "$work"' EXIT
"$lib" --data "$work" "$n"
peer_list=$([[ -x $peer ]] && "$peer" --list || true)
peer_has() { grep -qx "$1" <<<"$peer_list"; }

# The environment of a mode: buffered, unbuffered, or - (cpu jobs).
mode_env() {
  case $1 in
    buffered) echo FORT_BUFFERED=true ;;
    unbuffered) echo GFORTRAN_UNBUFFERED_ALL=y ;;
    *) echo ZRT_PEER_MODE=- ;;
  esac
}
# One timed run: side (lib, alt, peer), job, mode.  Prints nanoseconds per reported unit.
run() {
  local side=$1 job=$2 env
  env=$(mode_env "$3")
  case $side in
    lib) env "$env" "${pin[@]}" "$lib" "$job" "$work" "$work/out" "$n" ;;
    alt) env "$env" "${pin[@]}" "$lib" --alt "$job" "$work" "$work/out" "$n" ;;
    peer) env "$env" "${pin[@]}" "$peer" "$job" "$work" "$work/out" "$n" ;;
  esac
}

# The line of one peer: the rounds' ratios (its time over the library's of the same round).
report() {
  local label=$1 name=$2 unit=$3 lib_times=$4 other_times=$5
  awk -v j="$label" -v o="$name" -v u="$unit" -v a="$lib_times" -v b="$other_times" '
    function sort(v, k,   i, j, t) {
      for (i = 2; i <= k; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    }
    function median(v, k) { return (k % 2) ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2 }
    BEGIN {
      k = split(a, ta, " "); split(b, tb, " ")
      for (i = 1; i <= k; ++i) { r[i] = tb[i] / ta[i]; sa[i] = ta[i]; sb[i] = tb[i] }
      sort(r, k); sort(sa, k); sort(sb, k)
      printf "%s: %.2f  [min %.2f, max %.2f]   (zorbelrt %.1f ns, %s %.1f ns per %s)\n",
             j, median(r, k), r[1], r[k], median(sa, k), o, median(sb, k), u
    }'
}

# The read or write calls of one run on the job's file, a statement, from strace's summary.
calls_per_statement() {
  local family=$1 statements=$2 file=$3 env log=$work/strace.log
  shift 3
  env=$(mode_env "$mode")
  if [[ $family == write ]]; then set -- -e trace=write,writev,pwrite64,pwritev "$@"
  else set -- -e trace=read,readv,pread64,preadv "$@"; fi
  env "$env" strace -f -c -P "$file" -o "$log" "$@" >/dev/null 2>&1 || { echo "?"; return; }
  awk -v s="$statements" '$NF == "total" { c = $4 } END { printf "%.4f", (c ? c : 0) / s }' "$log"
}

while read -r job alt modes _ _ unit; do
  [[ $job =~ $only ]] || continue
  for mode in ${modes//,/ }; do
    sides=(lib)
    if [[ $modes != - ]] && peer_has "$job"; then sides+=(peer); fi
    if [[ $alt != - ]]; then sides+=(alt); fi
    ((${#sides[@]} > 1)) || continue
    declare -A times=([lib]="" [peer]="" [alt]="")
    for ((r = 0; r < rounds; ++r)); do
      for ((s = 0; s < ${#sides[@]}; ++s)); do
        side=${sides[$(((s + r) % ${#sides[@]}))]}
        times[$side]+=" $(run "$side" "$job" "$mode")"
      done
    done
    label=$job
    [[ $mode != - ]] && label="$job $mode"
    for side in "${sides[@]:1}"; do
      if [[ $side == peer ]]; then name=gfortran; else name=$alt; fi
      report "$label vs $name" "$name" "$unit" "${times[lib]}" "${times[$side]}"
    done
    if [[ $use_strace == 1 && $job == unf_* ]]; then
      family=write file=$work/out
      if [[ $job == unf_read_* ]]; then family=read file=$work/${job/unf_read_/unf_}.bin; fi
      statements=$("$lib" --statements "$job" "$n")
      calls() { calls_per_statement $family "$statements" "$file" "$@" "$job" "$work" "$work/out" "$n"; }
      line="$label: $family calls a statement: zorbelrt $(calls "$lib")"
      if peer_has "$job"; then line+=", gfortran $(calls "$peer")"; fi
      echo "$line, $alt $(calls "$lib" --alt)"
    fi
  done
done < <("$lib" --list)
