#!/bin/bash
# Builds the --screens pictures: animations and pictures written by
# independent encoders (giflib, ImageMagick, Pillow, gifsicle), GIF89a ones
# named "g89" (converted with --gif89a), GIF87a ones otherwise.  Beside each
# X.gif it writes the frames the peers compose: X.pil.ppm (Pillow) and
# X.im.pam (ImageMagick's -coalesce), one RGBA PAM picture per frame.
#
#   genpictures.sh OUTDIR SCREENSWRITE PICTURES_PY
#
# A missing encoder leaves a line in OUTDIR/MISSING; the tests skip what it
# would have made and say so.  An installed encoder that fails fails the run.
set -euo pipefail
. "$(dirname "$0")/../support/encoders.sh"

out=$1
screenswrite=$2
picturespy=$3

rm -rf "$out"
mkdir -p "$out/work"
: >"$out/MISSING"

havepil=no
if havepillow; then havepil=yes; fi
haveim=no
if haveimagemagick; then haveim=yes; fi

"$screenswrite" "$out"

if [ $haveim = yes ]; then
    # An interlaced screen in GIF87a; frames off the corner, interlaced,
    # with local colour maps; an animation cut to what changed; disposal 2
    # and 3; a frame partly outside the screen.
    "$convert" rose: -resize 320x200\! -interlace GIF GIF87:"$out/im_interlaced_320x200.gif"
    "$convert" -size 300x200 xc:white -page +20+30 rose: -page +150+90 \( rose: -negate \) \
        -interlace GIF -loop 0 GIF:"$out/im_g89_offsets_interlaced_300x200.gif"
    "$convert" -delay 20 -size 160x120 xc:navy -fill yellow -draw 'circle 40,60 40,40' \
        \( -clone 0 -fill red -draw 'circle 80,60 80,40' \) \
        \( -clone 1 -fill lime -draw 'rectangle 100,20 150,100' \) \
        -layers Optimize -loop 0 GIF:"$out/im_g89_optimized_160x120.gif"
    "$convert" -dispose None -size 80x60 xc:skyblue -dispose Background \
        -page +10+10 -size 20x20 xc:red -page +40+30 xc:green -dispose Previous \
        -page +5+35 xc:yellow -page +60+5 xc:white -loop 0 GIF:"$out/im_g89_dispose_80x60.gif"
    "$convert" -size 100x80 xc:navy -page +70+60 rose: GIF:"$out/im_g89_outside_100x80.gif"
    # A sprite moving over a gradient, each screen of some 200 colours, cut
    # to what changed with transparency: every frame gets a full local map
    # of 256 entries that leaves most of the screen's colours out.
    for i in 0 1 2 3 4 5 6 7; do
        "$convert" -size 120x90 gradient:navy-orange \( rose: -resize 60% \) \
            -geometry +$((8 * i))+$((3 * i)) -composite +dither -colors 236 \
            PNG24:"$out/work/sprite$i.png"
    done
    "$convert" -delay 10 "$out"/work/sprite?.png -layers OptimizeTransparency -loop 0 \
        GIF:"$out/im_g89_sprite_120x90.gif"
else
    echo "ImageMagick (/usr/bin/convert, Debian package imagemagick) not installed" >>"$out/MISSING"
fi

if [ $havepil = yes ]; then
    "$pybin" "$picturespy" gen "$out"
else
    echo "Pillow (python3-pil for /usr/bin/python3) not installed" >>"$out/MISSING"
fi

# gifsicle's optimiser: frames that hold only what changed, with
# transparency, its disposal methods and a looping animation.  Its frames
# are flat pictures ImageMagick draws, each with its own palette.
if command -v gifsicle >/dev/null 2>&1 && [ $haveim = yes ]; then
    w=$out/work
    for i in 0 1 2 3; do
        "$convert" -size 120x90 xc:"rgb(40,80,160)" -fill "rgb(250,$((60 * i)),20)" \
            -draw "circle $((20 + 25 * i)),45 $((20 + 25 * i)),25" -fill white \
            -draw "rectangle 5,5 $((30 + 10 * i)),15" -colors 16 GIF:"$w/f$i.gif"
        "$convert" -size 24x18 xc:"rgb(20,$((200 - 40 * i)),90)" -colors 4 GIF:"$w/s$i.gif"
    done
    gifsicle -O2 --loopcount=forever --delay 5 "$w"/f?.gif >"$out/gs_g89_O2_120x90.gif"
    gifsicle -O3 --loopcount=forever --delay 5 "$w"/f?.gif >"$out/gs_g89_O3_120x90.gif"
    gifsicle --logical-screen 120x90 "$w/f0.gif" \
        --disposal=background --position 10,10 "$w/s0.gif" --position 50,30 "$w/s1.gif" \
        --disposal=previous --position 80,60 "$w/s2.gif" --disposal=none --position 100,75 "$w/s3.gif" \
        >"$out/gs_g89_disposal_120x90.gif"
    gifsicle -O3 <"$out/gs_g89_disposal_120x90.gif" >"$out/gs_g89_disposal_O3_120x90.gif"
else
    echo "gifsicle (Debian package gifsicle) or ImageMagick not installed" >>"$out/MISSING"
fi
rm -rf "$out/work"

# Each file's signature must be the one its name says.
checksignatures "$out"

# The peers' composed frames.  A peer that cannot compose a picture (as
# ImageMagick with a frame outside the screen) leaves its message in
# X.pil.fail or X.im.fail, which the tests print.
for f in "$out"/*.gif; do
    b=${f%.gif}
    if [ $havepil = yes ] && ! "$pybin" "$picturespy" frames "$f" "$b.pil.pam" 2>"$b.pil.fail"; then
        rm -f "$b.pil.pam"
    else
        rm -f "$b.pil.fail"
    fi
    if [ $haveim = yes ] && ! "$convert" "$f" -coalesce -alpha set pam:"$b.im.pam" 2>"$b.im.fail"; then
        rm -f "$b.im.pam"
    else
        rm -f "$b.im.fail"
    fi
done
echo "$(ls "$out"/*.gif | wc -l) pictures; missing: $(cat "$out/MISSING")"
