#!/usr/bin/env bash
# Redraws tavri.png, the 256 x 256 application icon: the word mark's purple
# on a dark rounded square, with four level bars like the offline page's.
set -euo pipefail
cd "$(dirname "$0")"
im=$(command -v convert-im6.q16 || command -v convert)
"$im" -size 256x256 xc:none \
    -fill '#15131f' -draw 'roundrectangle 8,8 247,247 48,48' \
    -fill '#7c3aed' -draw 'roundrectangle 52,120 80,200 8,8' \
    -fill '#8b5cf6' -draw 'roundrectangle 96,72 124,200 8,8' \
    -fill '#a78bfa' -draw 'roundrectangle 140,96 168,200 8,8' \
    -fill '#c4b5fd' -draw 'roundrectangle 184,140 212,200 8,8' \
    -define png:color-type=6 PNG32:tavri.png
