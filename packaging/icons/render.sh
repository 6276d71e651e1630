#!/usr/bin/env bash
# Renders the program icon's PNG sizes from the SVG (needs librsvg2-bin). The PNGs are committed,
# so building needs no SVG renderer; run this again after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256 512; do
    rsvg-convert -w "$size" -h "$size" org.zerud.Zerud.svg -o "$size.png"
done
# The window's own icon, built into the program.
cp 32.png ../zerud.png
