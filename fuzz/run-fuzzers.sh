#!/bin/bash
# Runs every fuzz harness of a build tree for a bounded time on a copy of its seed files.
# Usage: run-fuzzers.sh BUILD_DIR SECONDS [NAME...]
set -u
build=$1
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(bmp tiff jpeg png pcx pnm dib own_formats dicom jpeg_ls jpeg_lossless stoe tiff16 rraw detector gdt orders archive settings spool records)
failed=0
for name in "${names[@]}"; do
  exe=$build/fuzz/fuzz_$name
  [ -x "$exe" ] || { echo "fuzz: $exe missing"; failed=1; continue; }
  work=$build/fuzz/run/$name
  mkdir -p "$work/corpus" "$work/crashes"
  cp -n "$here/seeds/$name/"* "$work/corpus/" 2>/dev/null
  echo "fuzz: $name for ${seconds}s"
  # A single request above 512 MB from an input of at most 16 KB is a finding.
  if ! ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1 LSAN_OPTIONS=suppressions=$here/../scripts/lsan.supp \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$exe" "$work/corpus" -max_total_time="$seconds" -max_len=16384 -malloc_limit_mb=512 -rss_limit_mb=2048 \
      -timeout=20 -artifact_prefix="$work/crashes/" -print_final_stats=1 >"$work/log" 2>&1; then
    echo "fuzz: $name found a fault; see $work/log and $work/crashes/"
    tail -n 30 "$work/log"
    failed=1
  else
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$work/log" | sed "s/^/fuzz: $name /"
  fi
done
exit $failed
