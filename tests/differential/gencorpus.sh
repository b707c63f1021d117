#!/bin/bash
# Builds the differential corpus: GIF87a pictures written by encoders that
# are not ours, one folder per encoder, files of GIF89a animations whose
# signature is patched to GIF87a (names with "p89"), and GIF89a pictures as
# the encoders write them, with graphic control, comment and application
# extensions and transparent indices (names with "g89", converted with
# --gif89a).
#
#   gencorpus.sh OUTDIR GIFWRITE PILLOW_PY
#
# GIFWRITE is the giflib writer built with the tests.  An encoder that is not
# installed leaves a file MISSING in its folder saying so; the tests skip its
# cases with that line.  An encoder that is installed but fails, or that
# writes another version than the one asked for, fails the whole run.
set -euo pipefail
. "$(dirname "$0")/../support/encoders.sh"

out=$1
gifwrite=$2
pillowpy=$3

rm -rf "$out"
mkdir -p "$out"/{giflib,imagemagick,pillow,gifsicle,netpbm}

missing() {
    echo "$2" >"$out/$1/MISSING"
    echo "$1: skipped: $2"
}

# Gives a GIF89a file the GIF87a signature.
patch87() {
    printf '87a' | dd of="$1" bs=1 seek=3 conv=notrunc status=none
}

# Every file in a folder must now be signed GIF87a, those named "g89"
# GIF89a.
check87() {
    checksignatures "$1"
    echo "$(basename "$1"): $(ls "$1"/*.gif | wc -l) files, $(ls "$1" | grep -c '_g89_.*\.gif$') of them GIF89a"
}

have() { command -v "$1" >/dev/null 2>&1; }

# giflib: built with the tests, so always there.
"$gifwrite" "$out/giflib"
check87 "$out/giflib"

# ImageMagick: its GIF87 coder writes one image per file; animations come
# from its GIF coder as GIF89a and are re-signed.
d=$out/imagemagick
if haveimagemagick; then
    "$convert" -size 1x1 xc:'#336699' GIF87:"$d/im_1x1.gif"
    for n in 2 4 8 16 32 64 128 256; do
        "$convert" rose: -resize 420x276 -dither FloydSteinberg -colors $n \
            GIF87:"$d/im_rose_c${n}_420x276.gif"
    done
    "$convert" wizard: -dither Riemersma -colors 256 GIF87:"$d/im_wizard.gif"
    "$convert" logo: GIF87:"$d/im_logo_640x480.gif"
    "$convert" -size 1200x900 pattern:checkerboard GIF87:"$d/im_checkerboard_1200x900.gif"
    "$convert" -size 3000x1000 xc:navy GIF87:"$d/im_solid_3000x1000.gif"
    "$convert" -size 256x1024 gradient:black-white -colors 256 GIF87:"$d/im_gradient_256x1024.gif"
    "$convert" -seed 7 -size 500x400 xc:gray +noise Random -colors 256 GIF87:"$d/im_noise_500x400.gif"
    "$convert" -seed 8 -size 333x222 xc:gray +noise Random -monochrome GIF87:"$d/im_noise_mono_333x222.gif"
    "$convert" -seed 3 -size 2048x1536 plasma:fractal -colors 256 GIF87:"$d/im_plasma_2048x1536.gif"
    "$convert" rose: -resize 300x200 -interlace GIF GIF87:"$d/im_rose_interlaced.gif"
    "$convert" -size 61x7 gradient:red-blue -colors 8 -interlace GIF GIF87:"$d/im_interlaced_61x7.gif"
    "$convert" -delay 10 rose: wizard: logo: -resize 200x150! -loop 0 GIF:"$d/im_p89_multi_local.gif"
    "$convert" -size 300x200 xc:white -page +20+30 rose: -page +150+90 rose: \
        -interlace GIF GIF:"$d/im_p89_offsets_interlaced.gif"
    patch87 "$d/im_p89_multi_local.gif"
    patch87 "$d/im_p89_offsets_interlaced.gif"
    # Its default, GIF89a: a transparent index, a looping animation with a
    # comment, and one whose later frames hold only what changed.
    "$convert" logo: -resize 320x240 -fuzz 5% -transparent white -colors 64 \
        GIF:"$d/im_g89_logo_transparent_320x240.gif"
    "$convert" -delay 10 -loop 0 rose: \( rose: -flop \) \( rose: -negate \) \
        -set comment "ImageMagick animation" GIF:"$d/im_g89_anim_comment_70x46.gif"
    "$convert" -delay 20 -size 160x120 xc:navy -fill yellow -draw 'circle 40,60 40,40' \
        \( -clone 0 -fill red -draw 'circle 80,60 80,40' \) \
        \( -clone 1 -fill lime -draw 'rectangle 100,20 150,100' \) \
        -layers Optimize GIF:"$d/im_g89_anim_optimized_160x120.gif"
    check87 "$d"
else
    missing imagemagick "ImageMagick (/usr/bin/convert, Debian package imagemagick) not installed"
fi

# Pillow, for Debian's own python3.
d=$out/pillow
if havepillow; then
    "$pybin" "$pillowpy" gen "$d"
    check87 "$d"
else
    missing pillow "Pillow (python3-pil for /usr/bin/python3) not installed"
fi

# gifsicle rewrites giflib's pictures with its own encoder.  On pictures that
# compress well it goes on with a full code table instead of sending a clear
# code (the checker and stripes cases).
d=$out/gifsicle
g=$out/giflib
if have gifsicle; then
    gifsicle <"$g/gl_checker_b2_800x600.gif" >"$d/gs_checker_b2_800x600.gif"
    gifsicle <"$g/gl_stripes_b1_1024x768.gif" >"$d/gs_stripes_b1_1024x768.gif"
    gifsicle <"$g/gl_rings_b8_2560x1600.gif" >"$d/gs_rings_b8_2560x1600.gif"
    gifsicle -O2 <"$g/gl_flat_b8_640x480.gif" >"$d/gs_flat_O2_640x480.gif"
    gifsicle -i <"$g/gl_noise_b5_213x157.gif" >"$d/gs_noise_interlaced_213x157.gif"
    gifsicle --colors 4 <"$g/gl_gradient_b8_320x200.gif" >"$d/gs_gradient_colors4_320x200.gif"
    gifsicle <"$g/gl_1x1_b8.gif" >"$d/gs_1x1.gif"
    gifsicle <"$g/gl_multi_local_400x300.gif" >"$d/gs_multi_local_400x300.gif"
    gifsicle --merge "$g/gl_flat_b3_640x480.gif" "$g/gl_gradient_b6_320x200.gif" \
        "$g/gl_noise_b2_213x157.gif" >"$d/gs_merge_local.gif"
    gifsicle --merge --delay 5 --loopcount=forever -i "$g/gl_flat_b4_640x480.gif" \
        "$g/gl_checker_b2_800x600.gif" >"$d/gs_p89_anim.gif"
    patch87 "$d/gs_p89_anim.gif"
    # Left GIF89a: a looping animation with a comment and a transparent
    # index, optimized into frames that hold only what changed.
    gifsicle --merge --delay 5 --loopcount=forever -c "gifsicle animation" -t 0 -O2 \
        "$g/gl_flat_b4_640x480.gif" "$g/gl_gradient_b4_320x200.gif" \
        "$g/gl_noise_b4_213x157.gif" >"$d/gs_g89_anim_optimized.gif"
    gifsicle -c "gifsicle comment" -t 3 <"$g/gl_gradient_b8_320x200.gif" \
        >"$d/gs_g89_transparent_320x200.gif"
    check87 "$d"
else
    missing gifsicle "gifsicle (Debian package gifsicle) not installed"
fi

# netpbm's pamtogif, from netpbm's own picture generators.
d=$out/netpbm
if have pamtogif && have pgmnoise && have ppmforge && have pnmremap; then
    q=-quiet
    pbmmake $q -white 1 1 | pamtogif $q >"$d/pn_1x1.gif"
    pbmmake $q -gray 300 200 | pamtogif $q >"$d/pn_gray_b1_300x200.gif"
    pgmnoise $q -randomseed=5 400 300 | pamtogif $q >"$d/pn_noise_b8_400x300.gif"
    for m in 3 7 15 31 63; do
        pgmramp $q -lr 320 64 | pamdepth $q $m | pamtogif $q >"$d/pn_ramp_maxval${m}_320x64.gif"
    done
    ppmforge $q -clouds -seed 1 -width 640 -height 480 >"$d/clouds.ppm"
    pnmcolormap $q 64 "$d/clouds.ppm" >"$d/map.ppm"
    pnmremap $q -fs -mapfile="$d/map.ppm" "$d/clouds.ppm" >"$d/clouds64.ppm"
    pamtogif $q <"$d/clouds64.ppm" >"$d/pn_clouds_dithered_640x480.gif"
    pamtogif $q -interlace <"$d/clouds64.ppm" >"$d/pn_clouds_interlaced_640x480.gif"
    pamtogif $q -nolzw <"$d/clouds64.ppm" >"$d/pn_clouds_nolzw_640x480.gif"
    # A comment or a transparent colour makes pamtogif write GIF89a.
    pamtogif $q -comment "netpbm comment" -transparent=rgb:ff/ff/ff <"$d/clouds64.ppm" \
        >"$d/pn_g89_clouds_transparent_640x480.gif"
    ppmforge $q -night -seed 2 -width 1800 -height 1200 >"$d/stars.ppm"
    pnmcolormap $q 256 "$d/stars.ppm" >"$d/map.ppm"
    pnmremap $q -fs -mapfile="$d/map.ppm" "$d/stars.ppm" | pamtogif $q >"$d/pn_stars_1800x1200.gif"
    rm -f "$d"/*.ppm
    check87 "$d"
else
    missing netpbm "netpbm (pamtogif, pgmnoise, ppmforge, pnmremap; Debian package netpbm) not installed"
fi

# Pillow's decoding of every file, the second reference.
if havepillow; then
    "$pybin" "$pillowpy" ref "$out"
else
    echo "Pillow (python3-pil for /usr/bin/python3) not installed" >"$out/PILLOW_REFERENCE_MISSING"
    echo "Pillow reference: skipped: not installed"
fi
