#!/usr/bin/env bash
# Hashes of the whole-show recordings, one line per card: frames, timeline and audio of
# `talux --record DIR --seed 1 --card CARD`. A change that is not meant to alter the show
# keeps these lines identical; run it before and after and compare.
# Usage: tools/scripts/recording-hashes.sh [TALUX_BINARY]   (default build/src/host/talux)
set -euo pipefail
bin=$(readlink -f "${1:-build/src/host/talux}")
for card in none sb sbpro gus; do
  tmp=$(mktemp -d)
  (cd "$tmp" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 300 \
     "$bin" --record "$tmp/o" --seed 1 --card "$card" </dev/null >/dev/null 2>&1) || true
  frames=$(cat "$tmp"/o/frames/*.png 2>/dev/null | sha256sum | cut -c1-16)
  count=$(find "$tmp/o/frames" -name '*.png' 2>/dev/null | wc -l)
  timeline=$(sha256sum <"$tmp/o/timeline.tsv" 2>/dev/null | cut -c1-16)
  audio=none
  [ -f "$tmp/o/audio.wav" ] && audio=$(sha256sum <"$tmp/o/audio.wav" | cut -c1-16)
  echo "$card frames=$frames ($count) timeline=$timeline audio=$audio"
  rm -rf "$tmp"
done
