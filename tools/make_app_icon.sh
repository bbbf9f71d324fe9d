#!/bin/sh
# Draws the application icon (assets/images/app-icon.png): a rounded dark tile
# with a grid of LED modules lit in a gradient. Needs ImageMagick.
set -eu
cd "$(dirname "$0")/.."
out=assets/images/app-icon.png
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert -size 512x512 xc:none -fill '#1b2240' -draw 'roundrectangle 16,16 496,496 96,96' "$tmp/tile.png"
convert -size 352x256 gradient:'#36c2ff'-'#7b4dff' "$tmp/grad.png"
draw=""
for r in 0 1 2 3; do
  for c in 0 1 2 3 4; do
    x=$((c * 72)); y=$((r * 66))
    draw="$draw roundrectangle $x,$y $((x + 64)),$((y + 58)) 8,8"
  done
done
convert -size 352x256 xc:black -fill white -draw "$draw" "$tmp/mask.png"
convert "$tmp/grad.png" "$tmp/mask.png" -alpha off -compose CopyOpacity -composite "$tmp/leds.png"
convert "$tmp/tile.png" "$tmp/leds.png" -geometry +80+110 -composite \
  -fill '#9aa6c8' -draw 'roundrectangle 176,392 336,408 8,8' "$out"
echo "$out"
