#!/usr/bin/env bash
# Writes the fuzz target's seed corpus into the directory given: small
# pictures in every format and variant the image tests use, made by
# ImageMagick and netpbm, each behind the byte that names its type.
set -euo pipefail
out=${1:?usage: make_seeds.sh DIR}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert=convert
[ -x /usr/bin/convert ] && convert=/usr/bin/convert
# A 13 x 7 picture of varied colours.
{
  printf 'P6\n13 7\n255\n'
  for y in $(seq 0 6); do for x in $(seq 0 12); do
    printf "\\$(printf %03o $(( (x * 19) % 256 )))\\$(printf %03o $(( (y * 37) % 256 )))\\$(printf %03o $(( (x * y * 7 + 3) % 256 )))"
  done; done
} > "$tmp/src.ppm"
seed() {  # seed NAME PICK COMMAND...
  local name=$1 pick=$2
  shift 2
  if "$@" > "$tmp/file" 2>/dev/null && [ -s "$tmp/file" ]; then
    { printf "\\$(printf %03o "$pick")"; cat "$tmp/file"; } > "$out/$name"
  fi
}
seed bmp24 0 "$convert" "$tmp/src.ppm" BMP3:-
seed bmp8rle 0 "$convert" "$tmp/src.ppm" -type Palette -compress RLE BMP3:-
seed bmpos2 0 ppmtobmp -os2 "$tmp/src.ppm"
seed bmp32 128 "$convert" "$tmp/src.ppm" -alpha on BMP:-
seed jpeg 1 pnmtojpeg "$tmp/src.ppm"
seed jpegprog 1 "$convert" "$tmp/src.ppm" -interlace Plane JPEG:-
seed png 2 pnmtopng "$tmp/src.ppm"
seed png8 130 "$convert" "$tmp/src.ppm" PNG8:-
seed pngalpha 2 "$convert" "$tmp/src.ppm" -alpha set -channel A -fx 'i%2' +channel PNG32:-
seed tga 3 pamtotga -rgb -norle "$tmp/src.ppm"
seed tgarle 131 pamtotga "$tmp/src.ppm"
seed pcx24 4 ppmtopcx -24bit "$tmp/src.ppm"
seed pcx8 4 ppmtopcx -8bit "$tmp/src.ppm"
seed pcx4planes 132 sh -c "pnmquant 16 '$tmp/src.ppm' | ppmtopcx -planes=4"
seed pcxpacked 4 sh -c "pnmquant 4 '$tmp/src.ppm' | ppmtopcx -packed"
seed ilbm24 5 ppmtoilbm -24force "$tmp/src.ppm"
seed ilbmplanes 133 sh -c "pnmquant 16 '$tmp/src.ppm' | ppmtoilbm"
ls "$out" | wc -l
