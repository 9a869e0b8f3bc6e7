#!/usr/bin/env bash
# Runs every peer-benchmark job against its peer, alternating the two, pinned to one CPU,
# and prints one "job: ratio" line each: how many times faster this library is (the
# peer's median time over the library's).  io jobs run buffered and unbuffered against
# GNU Fortran and against their floor; cpu jobs against their in-process alternative.
#
#   bench/run_peers.sh [BUILD_DIR]    (default build/bench; builds the bench preset first)
#
# ZRT_PEER_ROUNDS (default 5), ZRT_PEER_VALUES (default 200000), ZRT_PEER_CPU (default 2),
# ZRT_PEER_JOBS (a regular expression of the jobs to run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
rounds=${ZRT_PEER_ROUNDS:-5}
n=${ZRT_PEER_VALUES:-200000}
cpu=${ZRT_PEER_CPU:-2}
only=${ZRT_PEER_JOBS:-.}

if [[ -z ${1:-} ]]; then
  (cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench --target zrt_jobs peer_jobs >/dev/null)
fi
lib=$build/bin/zrt_jobs
peer=$build/bin/peer_jobs
[[ -x $lib ]] || { echo "no $lib (is a Fortran compiler installed?)" >&2; exit 1; }
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$cpu")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$lib" --data "$work" "$n"
peer_list=$([[ -x $peer ]] && "$peer" --list || true)
peer_has() { grep -qx "$1" <<<"$peer_list"; }

# One timed run: side (lib, alt, peer), job, mode.  Prints nanoseconds per value.
run() {
  local side=$1 job=$2 mode=$3 env=()
  if [[ $mode == buffered ]]; then env=(FORT_BUFFERED=true); else env=(GFORTRAN_UNBUFFERED_ALL=y); fi
  case $side in
    lib) env "${env[@]}" "${pin[@]}" "$lib" "$job" "$work" "$work/out" "$n" ;;
    alt) env "${env[@]}" "${pin[@]}" "$lib" --alt "$job" "$work" "$work/out" "$n" ;;
    peer) env "${env[@]}" "${pin[@]}" "$peer" "$job" "$work" "$work/out" "$n" ;;
  esac
}
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

# Each comparison: library against one other side, alternating which runs first.
compare() {
  local job=$1 mode=$2 other=$3 label=$4 name=$5 a=() b=()
  for ((r = 0; r < rounds; ++r)); do
    if ((r % 2)); then b+=("$(run "$other" "$job" "$mode")"); a+=("$(run lib "$job" "$mode")")
    else a+=("$(run lib "$job" "$mode")"); b+=("$(run "$other" "$job" "$mode")"); fi
  done
  local ma mb
  ma=$(printf '%s\n' "${a[@]}" | median)
  mb=$(printf '%s\n' "${b[@]}" | median)
  awk -v j="$label" -v a="$ma" -v b="$mb" -v o="$name" \
    'BEGIN {printf "%s: %.2f   (zorbelrt %.1f ns, %s %.1f ns per value)\n", j, b / a, a, o, b}'
}

while read -r job alt kind; do
  [[ $job =~ $only ]] || continue
  if [[ $kind == io ]]; then
    for mode in buffered unbuffered; do
      if peer_has "$job"; then compare "$job" "$mode" peer "$job $mode vs gfortran" gfortran; fi
      if [[ $alt != - ]]; then compare "$job" "$mode" alt "$job $mode vs $alt" "$alt"; fi
    done
  elif [[ $alt != - ]]; then
    compare "$job" - alt "$job vs $alt" "$alt"
  fi
done < <("$lib" --list)
