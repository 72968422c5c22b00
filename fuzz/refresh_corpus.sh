#!/usr/bin/env bash
# Folds what fuzzing learned into the kept corpus: for each target, the
# inputs of fuzz/corpus/<target>/, build/fuzz/fuzz-work/<target>/ (left
# there by fuzz/run.sh) and the sample world's seeds are merged (libFuzzer's -merge=1, smallest
# inputs first) into a fresh minimal set that replaces fuzz/corpus/<target>/.
# Inputs longer than the target's limit are left out, so the kept corpus
# stays small. Run fuzz/run.sh first; commit the result.
#
#   fuzz/refresh_corpus.sh [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/fuzz
limit="${QUILLMOOR_CORPUS_LIMIT:-1536}"  # bytes per kept input
mkdir -p "$build/artifacts"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(archive_fuzzer decompress_fuzzer region_fuzzer scene_fuzzer landblock_fuzzer
           setup_model_fuzzer gfx_obj_fuzzer bake_fuzzer
           archive_round_trip_fuzzer region_round_trip_fuzzer scene_round_trip_fuzzer
           landblock_round_trip_fuzzer setup_model_round_trip_fuzzer gfx_obj_round_trip_fuzzer)
fi
for t in "${targets[@]}"; do
  bin=$(find "$build" -name "$t" -type f -perm -u+x | head -n 1)
  if [ -z "$bin" ]; then
    echo "fuzz/refresh_corpus.sh: no fuzzer named $t (run fuzz/run.sh first)" >&2
    exit 1
  fi
  sources=()
  for d in "fuzz/corpus/$t" "$build/fuzz-work/$t" "$build/fuzz-corpus/$t"; do
    if [ -d "$d" ]; then sources+=("$d"); fi
  done
  if [ ${#sources[@]} -eq 0 ]; then
    echo "fuzz/refresh_corpus.sh: nothing to merge for $t" >&2
    continue
  fi
  # Only inputs within the limit take part.
  pool=$(mktemp -d)
  fresh=$(mktemp -d)
  # (Inputs are named by their hash: one name in two folders is one input.)
  find "${sources[@]}" -type f -size -"$((limit + 1))"c -exec cp -n -t "$pool" {} + 2>/dev/null || true
  "$bin" -merge=1 -rss_limit_mb=1024 -timeout=20 "$fresh" "$pool" >"$build/artifacts/$t-merge.log" 2>&1
  rm -rf "fuzz/corpus/$t" "$pool"
  mkdir -p fuzz/corpus
  mv "$fresh" "fuzz/corpus/$t"
  chmod 755 "fuzz/corpus/$t"
  echo "fuzz/refresh_corpus.sh: $t: $(ls "fuzz/corpus/$t" | wc -l) inputs, $(du -sk "fuzz/corpus/$t" | cut -f1) KiB" >&2
done
