#!/usr/bin/env bash
# Prints how many parallel jobs this machine can take now: one per core, and no
# more than the memory available (MemAvailable, or what a cgroup limit leaves)
# holds at MB_PER_JOB megabytes each; at least 1. JOBS, when set, wins.
#
#   scripts/jobs.sh MB_PER_JOB
set -euo pipefail
per_job="${1:?usage: jobs.sh MB_PER_JOB}"
if [ -n "${JOBS:-}" ]; then
  echo "$JOBS"
  exit 0
fi
cores="$(nproc)"
avail_mb=$(($(awk '/^MemAvailable:/ {print $2}' /proc/meminfo) / 1024))
# In a container the cgroup's limit may be far below the host's memory.
limit=/sys/fs/cgroup/memory.max
if [ -r "$limit" ] && [ "$(cat "$limit")" != "max" ] && [ -r /sys/fs/cgroup/memory.current ]; then
  left_mb=$((($(cat "$limit") - $(cat /sys/fs/cgroup/memory.current)) / 1048576))
  if [ "$left_mb" -lt "$avail_mb" ]; then avail_mb="$left_mb"; fi
fi
jobs=$((avail_mb / per_job))
if [ "$jobs" -gt "$cores" ]; then jobs="$cores"; fi
if [ "$jobs" -lt 1 ]; then jobs=1; fi
echo "$jobs"
