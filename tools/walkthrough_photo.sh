#!/bin/bash
# The walk-through's stand-in photo: a 960 x 720 truecolour JPEG of sky,
# hills, sea and sun, drawn by ImageMagick, the same every time (its plasma
# is seeded).   Usage: bash tools/walkthrough_photo.sh OUT.jpg
set -euo pipefail
S=960x720
convert -seed 3 -size $S gradient:'#2a5fb0-#ffcf90' \
  \( -size $S plasma:fractal -colorspace gray -blur 0x4 -fill '#5a6a80' -colorize 70 \) \
  \( -size $S xc:black -fill white -draw "polygon 0,470 140,300 260,400 420,220 560,380 700,270 960,450 960,720 0,720" -blur 0x1 \) -composite \
  \( -size $S plasma:fractal -colorspace gray -blur 0x2 -fill '#2f6d3a' -colorize 75 \) \
  \( -size $S xc:black -fill white -draw "polygon 0,560 200,480 480,530 760,470 960,530 960,720 0,720" -blur 0x1 \) -composite \
  \( -size $S gradient:'#5a90c0-#1d4870' \) \( -size $S xc:black -fill white -draw "rectangle 0,620 960,720" \) -composite \
  -fill '#fff4c0' -draw "circle 760,150 760,200" -quality 90 "$1"
