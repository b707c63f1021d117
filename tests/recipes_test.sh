#!/usr/bin/env bash
# The recipes for GIF89a and other pictures, run exactly as docs/recipes.md
# gives them, on pictures made here with ImageMagick: an opaque PNG that is
# not 320x200, a PNG with an alpha channel and an animated GIF89a whose
# later frames are partial and transparent.  Every result must be a GIF87a
# picture that converts with no "!" line in the report: one image, the
# size of the screen, with a global colour map and no local one.  A recipe
# that writes GIF89a (GIF:NAME.gif) must give a GIF89a picture that
# converts with --gif89a with no "!" line: as many images as its input has
# frames, each the size of the screen, each the input's frame as shown.  The
# commands are taken from docs/recipes.md (the fenced lines between the two
# "recipes" comments that begin with /usr/bin/convert); the commands that
# README.md and the manual page's EXAMPLES show must be among them.
#
# Usage: recipes_test.sh docs/recipes.md README.md man/Morvelt.1 path/to/Morvelt
# Exit status 77 (skipped) where ImageMagick is missing.
set -euo pipefail
recipefile=$(realpath "$1") readme=$(realpath "$2") manpage=$(realpath "$3")
morvelt=$(realpath "$4")
convert=/usr/bin/convert identify=/usr/bin/identify compare=/usr/bin/compare
if [ ! -x "$convert" ] || [ ! -x "$identify" ] || [ ! -x "$compare" ]; then
  echo "recipes skipped: ImageMagick (Debian package imagemagick) not found"
  exit 77
fi

fail() { echo "FAIL: $*"; status=1; }
status=0

mapfile -t recipes < <(awk '/<!-- recipes begin/ { on = 1 }
                            /<!-- recipes end/ { on = 0 }
                            on && /^\/usr\/bin\/convert / { print }' "$recipefile")
[ ${#recipes[@]} -gt 0 ] || { echo "FAIL: no recipes found in $recipefile"; exit 1; }

# README's commands, continued lines joined, are among the recipes.
mapfile -t readmelines < <(awk 'cont { sub(/^ +/, ""); cmd = cmd " " $0 }
                                !cont && /^\/usr\/bin\/convert / { cmd = $0 }
                                cmd == "" { next }
                                sub(/ *\\$/, "", cmd) { cont = 1; next }
                                { print cmd; cmd = ""; cont = 0 }' "$readme")
for m in "${readmelines[@]}"; do
  printf '%s\n' "${recipes[@]}" | grep -qxF -- "$m" ||
    fail "README command not among the recipes: $m"
done

# The manual page's commands, with groff's escapes undone and continued
# lines joined, are among the recipes.
mapfile -t manlines < <(sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\(ha/^/g' \
                            -e 's/\\e/\\/g' "$manpage" |
                        awk 'cont { sub(/^ +/, ""); cmd = cmd " " $0 }
                             !cont && /^\/usr\/bin\/convert / { cmd = $0 }
                             cmd == "" { next }
                             sub(/ *\\$/, "", cmd) { cont = 1; next }
                             { print cmd; cmd = ""; cont = 0 }')
[ ${#manlines[@]} -gt 0 ] || fail "no /usr/bin/convert lines in $manpage"
for m in "${manlines[@]}"; do
  printf '%s\n' "${recipes[@]}" | grep -qxF -- "$m" ||
    fail "manual page command not among the recipes: $m"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$convert" -seed 3 -size 500x250 plasma:fractal photo.png
"$convert" -seed 5 -size 300x180 plasma:fractal \
  \( -size 300x180 radial-gradient:white-black \) \
  -alpha off -compose copy_opacity -composite logo.png
"$convert" -delay 20 -size 160x120 xc:navy -fill yellow -draw 'circle 40,60 40,40' \
  \( -clone 0 -fill red -draw 'circle 80,60 80,40' \) \
  \( -clone 1 -fill lime -draw 'rectangle 100,20 150,100' \) \
  -layers Optimize anim.gif
# logo.png composed over black, by another route than the recipes take.
"$convert" -size 300x180 xc:black logo.png -composite over-black.png
# The pictures are what they should be: alpha in the PNG, an animated
# GIF89a with partial frames.
[ "$("$identify" -format '%A' logo.png)" = True ] || fail "logo.png has no alpha channel"
[ "$(head -c 6 anim.gif)" = GIF89a ] || fail "anim.gif is not GIF89a"
[ "$("$identify" anim.gif | wc -l)" -eq 3 ] || fail "anim.gif does not have 3 frames"
"$identify" -format '%g\n' anim.gif | grep -qv '^160x120+0+0$' ||
  fail "anim.gif has no partial frame"

for input in photo.png logo.png anim.gif; do
  printf '%s\n' "${recipes[@]}" | grep -q "[ ']$input[ '[]" ||
    fail "no recipe for $input"
done

for r in "${recipes[@]}"; do
  echo "\$ $r"
  coder=$(sed -n 's/.* \(GIF87\|GIF\):[^ ]*\.gif$/\1/p' <<<"$r")
  out=$(sed -n 's/.* \(GIF87\|GIF\):\([^ ]*\)\.gif$/\2/p' <<<"$r")
  if [ -z "$out" ]; then fail "recipe does not end in GIF87:NAME.gif or GIF:NAME.gif: $r"; continue; fi
  if ! eval "$r"; then fail "recipe failed: $r"; continue; fi
  version=GIF87a option=() frames=1
  if [ "$coder" = GIF ]; then
    version=GIF89a option=(--gif89a)
    input=$(awk '{ print $2 }' <<<"$r")
    frames=$("$identify" "$input" | wc -l)
    [ "$("$identify" "$out.gif" | wc -l)" -eq "$frames" ] ||
      fail "$out.gif does not have the $frames frames of $input"
  fi
  [ "$(head -c 6 "$out.gif")" = $version ] || fail "$out.gif is not $version"
  echo "\$ Morvelt ${option[*]} $out"
  set +e
  report=$("$morvelt" "${option[@]}" "$out")
  rc=$?
  set -e
  printf '%s\n' "$report"
  [ $rc -eq 0 ] || fail "$out: status $rc"
  screen=$(sed -n 4p <<<"$report")
  if ! [[ $screen =~ ^([0-9]+)x([0-9]+)x[0-9]+\ bits\ and\ [0-9]+\ bits/color\ with\ a\ global\ color\ map$ ]]; then
    fail "$out: screen line: $screen"
    continue
  fi
  w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]}
  if [[ $r == *320x200* ]] && [ "$w"x"$h" != 320x200 ]; then
    fail "$out: a 320x200 recipe gave ${w}x$h"
  fi
  ! grep -q '!' <<<"$report" || fail "$out: the report flags a problem"
  [ "$(grep -c "^Decompressed image = 768 + $((w * h)) = " <<<"$report")" -eq "$frames" ] ||
    fail "$out: not $frames images of ${w}x$h"
  grep -qx 'File properly terminated' <<<"$report" || fail "$out: not properly terminated"
  [ "$(tail -n 1 <<<"$report")" = "$out.dat written." ] || fail "$out: no closing line"
  size=$(stat -c %s "$out.dat")
  [ "$size" -eq $((frames * (768 + w * h))) ] ||
    fail "$out.dat: $size bytes, not $frames times 768 + ${w}x$h"
  # Each frame of a GIF89a recipe is the animation's frame as shown
  # (ImageMagick's -coalesce), composed over black by another route than
  # the recipe takes.
  if [ "$frames" -gt 1 ]; then
    "$convert" "$input" -coalesce shown-%d.png
    for ((i = 0; i < frames; i++)); do
      "$convert" -size "${w}x$h" xc:black "shown-$i.png" -composite frame-over-black.png
      m=$("$compare" -metric RMSE "$out.gif[$i]" frame-over-black.png null: 2>&1 >/dev/null || true)
      m=${m##*(} m=${m%)}
      awk -v m="$m" 'BEGIN { exit !(m + 0 < 0.05) }' ||
        fail "$out: frame $i: RMS difference $m from the animation's frame over black"
    done
  fi
  if [[ $r == *logo.png* ]]; then
    # The transparency is flattened onto black, not dropped: the result is
    # the picture over black, give or take the loss of colours.
    m=$("$compare" -metric RMSE "$out.gif" over-black.png null: 2>&1 >/dev/null || true)
    m=${m##*(} m=${m%)}
    awk -v m="$m" 'BEGIN { exit !(m + 0 < 0.05) }' ||
      fail "$out: RMS difference $m from logo.png over black"
  fi
done

# No recipe for an animation's screens: --screens makes each frame the
# screen shown after it, which the preview pictures show; each is the
# animation's frame as shown (ImageMagick's -coalesce) over black.
echo "\$ Morvelt --gif89a --screens --preview anim"
if report=$("$morvelt" --gif89a --screens --preview anim); then
  printf '%s\n' "$report"
  ! grep -q '!' <<<"$report" || fail "anim --screens: the report flags a problem"
  [ "$(stat -c %s anim.dat)" -eq $((3 * (768 + 160 * 120))) ] ||
    fail "anim.dat: not three screens of 160x120"
  "$convert" anim.gif -coalesce shown-%d.png
  for ((i = 0; i < 3; i++)); do
    png=anim.preview.png
    [ $i -eq 0 ] || png=anim.preview-$((i + 1)).png
    "$convert" -size 160x120 xc:black "shown-$i.png" -composite frame-over-black.png
    m=$("$compare" -metric RMSE "$png" frame-over-black.png null: 2>&1 >/dev/null || true)
    m=${m##*(} m=${m%)}
    awk -v m="$m" 'BEGIN { exit !(m + 0 < 0.05) }' ||
      fail "anim --screens: screen $i: RMS difference $m from the animation's frame over black"
  done
else
  fail "anim --screens: status $?"
fi

# One palette for every screen: the animation is drawn in its global
# table, so the DAT file is that of --screens byte for byte, and so is the
# report.
cp anim.dat screens.dat
echo "\$ Morvelt --gif89a --screens --one-palette anim"
if one=$("$morvelt" --gif89a --screens --one-palette anim); then
  [ "$one" = "$(sed '/preview.*written/d' <<<"$report")" ] ||
    fail "anim --one-palette: the report is not that of --screens"
  cmp -s anim.dat screens.dat || fail "anim --one-palette: not the DAT file of --screens"
else
  fail "anim --one-palette: status $?"
fi

# The one-frame recipe without ImageMagick, as docs/recipes.md gives it:
# the DAT file holds that frame's screen alone, the screen of the whole
# run's block, and frame 2 counting from 0 is image 3.
cp anim.dat whole.dat
one=$(grep -m 1 '^Morvelt --gif89a --screens --images [0-9]* anim$' "$recipefile")
if [ -z "$one" ]; then
  fail "no one-frame recipe with --images in $recipefile"
else
  n=${one#Morvelt --gif89a --screens --images }
  n=${n% anim}
  echo "\$ $one"
  if report=$("$morvelt" --gif89a --screens --images "$n" anim); then
    printf '%s\n' "$report"
    [ "$(tail -n 1 <<<"$report")" = "1 of 3 images written." ] || fail "$one: no count line"
    block=$((768 + 160 * 120))
    cmp -s anim.dat <(tail -c +$(((n - 1) * block + 1)) whole.dat | head -c $block) ||
      fail "$one: anim.dat is not block $n of the whole run's"
  else
    fail "$one: status $?"
  fi
fi
exit $status
