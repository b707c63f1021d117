#!/usr/bin/env bash
# The recipe for a whole folder, run exactly as docs/recipes.md gives it
# (the lines between the "folder recipe" comments), with the built
# converter first on PATH as Morvelt, in a folder of good pictures, a
# damaged one, one that is not GIF87a and one whose DAT file is refused:
# every good picture is converted, and failed.txt lists exactly the others.
#
#   folder_recipe_test.sh docs/recipes.md path/to/Morvelt
set -euo pipefail
recipefile=$(realpath "$1")
morvelt=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/pics"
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

status=0
PATH="$work/bin:$PATH" bash -c "$recipe" 2>"$work/errors" || status=$?

fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
[ "$status" -eq 0 ] || fail "the recipe ended with status $status"
printf 'linked\nold\n' > "$work/want"
diff -u "$work/want" failed.txt || fail "failed.txt is not the failed pictures"
[ "$(wc -l < converted.txt)" -eq 1201 ] || fail "converted.txt has $(wc -l < converted.txt) names"
for ((i = 0; i < 1200; i += 97)); do
  cmp -s "pic $i.dat" pic\ 0.dat || fail "pic $i.dat differs from pic 0.dat"
done
[ "$(stat -c %s "pic 0.dat")" -eq 64768 ] || fail "pic 0.dat is not the sample's DAT file"
grep -q '^Morvelt: linked.dat is the same file as linked.gif$' "$work/errors" ||
  fail "the refusal's reason is not on standard error: $(cat "$work/errors")"
[ -z "$(ls part.* 2>/dev/null)" ] || fail "the reports of the runs were left"
[ "$fails" -eq 0 ] && echo "folder recipe: all checks passed"
[ "$fails" -eq 0 ]
