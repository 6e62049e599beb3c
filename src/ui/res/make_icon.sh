#!/usr/bin/env bash
# Draws the program's icon (shrinko2.ico, sizes 16, 32, 48 and 256) with ImageMagick: a map tile
# of green terrain with a blue river on a dark frame, squeezed by two orange arrows pointing at it.
# The .ico is committed; run this again after changing the drawing:
#   src/ui/res/make_icon.sh
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert -size 256x256 xc:none \
  -fill '#2b3a4a' -draw 'roundrectangle 8,8 247,247 36,36' \
  -fill '#4c8f3a' -draw 'rectangle 72,72 183,183' \
  -fill '#6fb24f' -draw 'polygon 72,72 150,72 72,150' \
  -fill '#3a78c2' -draw 'polygon 120,72 140,72 183,150 183,172 ' \
  -fill '#d9c27a' -draw 'circle 100,150 100,138' \
  -stroke '#1b242e' -strokewidth 6 -fill none -draw 'rectangle 72,72 183,183' -stroke none \
  -fill '#f08a24' \
  -draw 'polygon 14,114 38,114 38,94 68,128 38,162 38,142 14,142' \
  -draw 'polygon 242,114 218,114 218,94 188,128 218,162 218,142 242,142' \
  -depth 8 "$tmp/icon-256.png"
for size in 16 32 48; do
  convert "$tmp/icon-256.png" -resize ${size}x${size} "$tmp/icon-$size.png"
done
convert "$tmp/icon-16.png" "$tmp/icon-32.png" "$tmp/icon-48.png" "$tmp/icon-256.png" shrinko2.ico
