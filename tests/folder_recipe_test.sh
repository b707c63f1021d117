#!/usr/bin/env bash
# The recipe for a whole folder, run exactly as docs/recipes.md gives it
# (the lines between the "folder recipe" comments), with the built
# converter first on PATH as Morvelt, in a folder of good pictures, a
# damaged one, one that is not GIF87a, one whose DAT file is refused, and
# names the recipe could take for its own: pictures named part.N.gif, a
# picture whose name begins with a dot, and files named report.txt,
# converted.txt and failed.txt.  Every good picture is converted, failed.txt
# lists exactly the others, and no file of the folder but the DAT files
# made is changed, removed or added: the recipe's own files are in the
# folder it prints.
#
#   folder_recipe_test.sh docs/recipes.md path/to/Morvelt
set -euo pipefail
recipefile=$(realpath "$1")
morvelt=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/pics" "$work/tmp"
ln -s "$morvelt" "$work/bin/Morvelt"

recipe=$(awk '/<!-- folder recipe begin/ { on = 1; next }
              /<!-- folder recipe end/ { on = 0 }
              on && !/^```/ { print }' "$recipefile")
[ -n "$recipe" ] || { echo "FAIL: no folder recipe in $recipefile"; exit 1; }

cd "$work/pics"
# 1200 good pictures (three runs of 500 and more), named with blanks too.
sample=$(dirname "$recipefile")/../examples/sample.gif
for ((i = 0; i < 1200; i++)); do ln -s "$sample" "pic $i.gif"; done
printf 'GIF89a\001\000\001\000\000\000\000;' > old.gif
head -c 1000 "$sample" > cut.gif
cp "$sample" linked.gif && ln -s linked.gif linked.dat
# Names of the recipe's own files, and a name the shell's * leaves out.
cp "$sample" part.1.gif && cp "$sample" part.2.gif && cp "$sample" .hidden.gif
for f in report.txt converted.txt failed.txt; do echo "the user's own $f" > "$f"; done

# Every entry and what it holds (a link: where it leads), the DAT files
# the recipe makes left out.
snapshot() {
  local f
  find . -maxdepth 1 -mindepth 1 ! -name '*.dat' -printf '%P\n' | LC_ALL=C sort |
    while IFS= read -r f; do
      if [ -L "$f" ]; then echo "$f -> $(readlink "$f")"; else echo "$f $(md5sum < "$f")"; fi
    done
}
snapshot > "$work/before"

status=0
PATH="$work/bin:$PATH" TMPDIR="$work/tmp" bash -c "$recipe" >"$work/printed" 2>"$work/errors" ||
  status=$?

fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
[ "$status" -eq 0 ] || fail "the recipe ended with status $status"
# The picture folder: nothing changed or gone, and nothing new but the DAT
# files of the pictures converted.
snapshot > "$work/after"
if ! cmp -s "$work/before" "$work/after"; then
  diff -u "$work/before" "$work/after" | grep '^[-+][^-+]' | head -n 20
  fail "files of the picture folder changed or are gone"
fi
find . -maxdepth 1 -mindepth 1 -name '*.dat' ! -type l -printf '%P\n' | LC_ALL=C sort > "$work/dats"
for f in part.1 part.2 .hidden cut "pic 0" "pic 1199"; do
  grep -qxF "$f.dat" "$work/dats" || fail "$f.gif was not converted"
done
# old.dat is there too, empty, as a refused header leaves it.
[ "$(wc -l < "$work/dats")" -eq 1205 ] || fail "$(wc -l < "$work/dats") DAT files, not 1205"
for f in part.1 part.2 .hidden; do
  cmp -s "$f.dat" "pic 0.dat" || fail "$f.dat differs from pic 0.dat"
done
for ((i = 0; i < 1200; i += 97)); do
  cmp -s "pic $i.dat" pic\ 0.dat || fail "pic $i.dat differs from pic 0.dat"
done
[ "$(stat -c %s "pic 0.dat")" -eq 64768 ] || fail "pic 0.dat is not the sample's DAT file"
grep -q '^Morvelt: linked.dat is the same file as linked.gif$' "$work/errors" ||
  fail "the refusal's reason is not on standard error: $(cat "$work/errors")"

# The recipe's folder, the last line it printed: a new one of its own.
out=$(tail -n 1 "$work/printed")
if [ -z "$out" ] || [ ! -d "$out" ] || [ "$(dirname "$out")" != "$work/tmp" ]; then
  fail "the recipe printed no folder of its own: '$out'"
else
  printf 'linked\nold\n' > "$work/want"
  diff -u "$work/want" "$out/failed.txt" || fail "failed.txt is not the failed pictures"
  [ "$(wc -l < "$out/converted.txt")" -eq 1204 ] ||
    fail "converted.txt has $(wc -l < "$out/converted.txt") names"
  grep -qxF .hidden "$out/converted.txt" || fail "converted.txt does not list .hidden"
  [ "$(grep -c ' --> ' "$out/report.txt")" -eq 1206 ] || fail "report.txt does not hold every report"
fi
[ "$fails" -eq 0 ] && echo "folder recipe: all checks passed"
[ "$fails" -eq 0 ]
