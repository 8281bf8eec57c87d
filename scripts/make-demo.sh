#!/usr/bin/env bash
# Draws the placeholder map pictures of the demo folder (512 x 620 GIFs). The
# real annotated maps are the player's own files; these only name their map.
# Needs ImageMagick and the DejaVu fonts. Run from anywhere; writes demo/*.gif.
set -euo pipefail
cd "$(dirname "$0")/../demo"

font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
small=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

# The map grid: lines every 64 x 62 pixels, columns lettered in a margin strip
# along the top, rows numbered in one down the left.
grid="path 'M 64,0 L 64,620 M 128,0 L 128,620 M 192,0 L 192,620 M 256,0 L 256,620 M 320,0 L 320,620 M 384,0 L 384,620 M 448,0 L 448,620"
grid+=" M 0,62 L 512,62 M 0,124 L 512,124 M 0,186 L 512,186 M 0,248 L 512,248 M 0,310 L 512,310 M 0,372 L 512,372 M 0,434 L 512,434 M 0,496 L 512,496 M 0,558 L 512,558'"
columns=(A B C D E F G H)
column_labels=() # placed from the top centre
for i in "${!columns[@]}"; do
    column_labels+=(-annotate "$(printf '%+d+5' $((i * 64 + 32 - 256)))" "${columns[i]}")
done
row_labels=() # placed from the top left
for row in 1 2 3 4 5 6 7 8 9 10; do
    row_labels+=(-annotate "+$((row < 10 ? 8 : 4))+$((row * 62 - 38))" "$row")
done

draw() { # key caption theatre colour-top colour-bottom
    local key=$1 caption=$2 theatre=$3 top=$4 bottom=$5
    convert -size 512x620 "gradient:${top}-${bottom}" \
        -fill none -stroke 'rgba(255,255,255,0.30)' -strokewidth 1 -draw "$grid" \
        -stroke none -fill 'rgba(0,0,0,0.30)' -draw 'rectangle 0,250 512,370' \
        -draw 'rectangle 0,0 512,21' -draw 'rectangle 0,22 23,620' \
        -fill 'rgba(255,255,255,0.85)' -font "$small" -pointsize 12 \
        -gravity north "${column_labels[@]}" -gravity northwest "${row_labels[@]}" \
        -fill white -font "$font" -pointsize 40 -gravity center -annotate +0-10 "$caption" \
        -font "$small" -pointsize 18 -annotate +0+32 "$theatre" \
        -fill 'rgba(255,255,255,0.80)' -pointsize 14 -gravity south -annotate +0+14 "Velkor demo map - put your own ${key}.gif here" \
        -stroke '#f2c14e' -strokewidth 4 -fill none -draw 'rectangle 2,2 509,617' \
        +dither -colors 128 "${key}.gif"
}

draw battleaxe     "Battleaxe"     "North Africa"    '#c9a66b' '#6b4f2a'
draw berlin        "Berlin"        "Eastern Front"   '#8a8f98' '#3a3d44'
draw bocage        "Bocage"        "Western Front"   '#7fa35b' '#2f4a22'
draw bulge         "Bulge"         "Western Front"   '#dfe7ef' '#6b7f95'
draw el_alamein    "El Alamein"    "North Africa"    '#e0b872' '#8a5a2b'
draw gazala        "Gazala"        "North Africa"    '#d6a25c' '#7a4b23'
draw guadalcanal   "Guadalcanal"   "Pacific"         '#4fa37a' '#1d4d3a'
draw iwo_jima      "Iwo Jima"      "Pacific"         '#7c7c7c' '#2c2c2c'
draw kharkov       "Kharkov"       "Eastern Front"   '#b7b08a' '#55523a'
draw kursk         "Kursk"         "Eastern Front"   '#a7a25a' '#4c4a22'
draw market_garden "Market Garden" "Western Front"   '#6f9fcf' '#2b4a6b'
draw midway        "Midway"        "Pacific"         '#3f8fd0' '#123a63'
draw omaha         "Omaha"         "Western Front"   '#9fb7c9' '#3f5566'
draw stalingrad    "Stalingrad"    "Eastern Front"   '#b9b9c9' '#4a4a5a'
draw tobruk        "Tobruk"        "North Africa"    '#dcb67a' '#7f5f33'
draw wake          "Wake"          "Pacific"         '#56b3c9' '#1b5563'
