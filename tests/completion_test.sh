#!/usr/bin/env bash
# The bash completion's function in a real bash: the script is sourced,
# COMP_LINE, COMP_POINT and the function's arguments are set as bash sets
# them for a command line being typed, the function is called, and COMPREPLY
# (the words as readline will insert them, quoted) is compared with what
# should be offered.  What a user sees happen after Tab and Enter is tested
# in completion_interactive_test.sh.
#
#   completion_test.sh completion/Morvelt build/Morvelt
# The options expected are the ones the program's --help lists: the
# completion asks the program for them, and the program's own tests check
# the help's wording.
# The names and the lines typed are literal on purpose: nothing in them is
# to be expanded here.
# shellcheck disable=SC2016,SC2088
set -u
script=$(realpath "$1")
work=$(mktemp -d)
bin=$(mktemp -d)
trap 'rm -rf "$work" "$bin"' EXIT
# The program as the completion finds it: Morvelt on PATH.
ln -s "$(realpath "$2")" "$bin/Morvelt"
PATH=$bin:$PATH
mapfile -t listed < <(Morvelt --help | sed -n 's/^  \(--[^ ]\{1,\}\) .*/\1/p')
# Those whose line names a value after one blank: "  --images LIST  ...".
mapfile -t valued < <(Morvelt --help | sed -n 's/^  \(--[^ ]\{1,\}\) [^ ].*/\1/p')
if ((${#listed[@]} == 0)); then
  echo "FAIL: Morvelt --help lists no option"
  exit 1
fi
cd "$work" || exit 1
export HOME=$work/home

# Pictures, a picture with spaces, other files, folders, a name that reads
# as an option, a picture given with its extension twice; in odd/, names
# that need quoting; a picture in the home folder.
mkdir sub 'my folder' empty.gif odd home
touch pic.gif 'my picture.gif' notes.txt pic.dat sub/inner.gif 'my folder/a b.gif' \
      -- --odd.gif -dash.gif pic.gif.gif .gif home/pic.gif \
      "odd/it's.gif" 'odd/say "hi" $x!.gif' 'odd/[ab].gif' odd/a.gif \
      $'odd/new\nline.gif' 'odd/x=y.gif' 'odd/$v=1.gif' odd/UPPER.GIF

# shellcheck source=/dev/null
source "$script"
if [[ $(complete -p Morvelt) != "complete -F _Morvelt Morvelt" ]]; then
  echo "FAIL: the completion is not registered: $(complete -p Morvelt 2>&1)"
  exit 1
fi

fails=0
options=$(shopt -p; set +o)
# [T=TEXT] expect WORDS... :: OFFERS...: the words of the line as typed,
# the last one being completed, and what must be offered, in any order.
# TEXT is the part of the last word that readline replaces, which bash
# passes as $2: by default the word, after its opening quote if it begins
# with one.
expect() {
  local -a words=() want=()
  while [[ $1 != '::' ]]; do words+=("$1"); shift; done
  shift
  want=("$@")
  local last=${words[${#words[@]} - 1]}
  local text=$last
  case $last in \"* | \'*) text=${last:1} ;; \$\'*) text=${last:2} ;; esac
  text=${T-$text}
  COMP_LINE="Morvelt ${words[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _Morvelt Morvelt "$text" '' 2> "$work/errors"
  local got have
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort)
  have=$(printf '%s\n' "${want[@]}" | LC_ALL=C sort)
  if [[ $got == "$have" ]]; then
    echo "ok   Morvelt ${words[*]}"
  else
    echo "FAIL Morvelt ${words[*]}"
    echo "     offered: $(printf '[%s] ' "${COMPREPLY[@]}")"
    echo "     wanted:  $(printf '[%s] ' "${want[@]}")"
    fails=$((fails + 1))
  fi
  if [[ -s $work/errors ]]; then
    echo "FAIL Morvelt ${words[*]}: the completion wrote errors"
    sed 's/^/     /' "$work/errors"
    fails=$((fails + 1))
  fi
  if [[ $(shopt -p; set +o) != "$options" ]]; then
    echo "FAIL Morvelt ${words[*]}: the shell's options changed"
    diff <(echo "$options") <(shopt -p; set +o)
    options=$(shopt -p; set +o)
    fails=$((fails + 1))
  fi
}

all=(pic 'my\ picture' sub/ 'my\ folder/' empty.gif/ pic.gif --odd -dash odd/ home/)
# Base names of the pictures without .gif, folders to descend into with a
# slash; not the other files, nor a folder whose name ends in .gif as a
# picture.
expect '' :: "${all[@]}"
expect p :: pic pic.gif
# What is offered goes on from what was typed.
expect pic. :: pic.gif
expect my :: 'my\ picture' 'my\ folder/'
# The word as typed, quoted or escaped; the words offered go on in its
# quoting.
expect '"my p' :: 'my picture'
expect "'my p" :: 'my picture'
expect 'my\ p' :: 'my\ picture'
expect 'm"y "p' :: 'my\ picture'
expect 'my\ folder/' :: 'my\ folder/a\ b'
expect sub/ :: sub/inner
expect nothing ::
# Names that must be quoted, in each quoting.
expect odd/it :: "odd/it\\'s"
expect "'odd/it" :: "odd/it'\\''s"
expect '"odd/it' :: "odd/it's"
expect odd/s :: 'odd/say\ \"hi\"\ \$x\!'
expect '"odd/s' :: 'odd/say \"hi\" \$x"\!""'
expect "'odd/s" :: 'odd/say "hi" $x!'
expect odd/new :: "odd/new\$'\\n'line"
expect "'odd/new" :: "odd/new'\$'\\n''line"
expect "\$'odd/new" :: 'odd/new\nline'
# A glob character is a character like any other.
expect 'odd/[' :: 'odd/\[ab\]'
expect 'odd/\[' :: 'odd/\[ab\]'
expect odd/a :: odd/a
# .GIF is not .gif.
expect odd/U ::
# Readline replaces the word only after = (or : and the like): what stays
# goes on as typed, and is not offered where it would not mean what it
# seems to ($v would be expanded).
T=y expect odd/x=y :: y
T='' expect odd/x= :: y
T='' expect 'odd/$v=' ::
# ~/ stays as typed.
expect '~/p' :: '~/pic'
expect '~/' :: '~/pic'

# Options, while no base name or -- has come; --help and --version only as
# the whole command line.
expect -- :: -- --help "${listed[@]}" --version
expect --p :: --preview
expect --g :: --gif89a
expect --strict :: --strict
expect --strict --p :: --preview
expect --strict -- :: -- "${listed[@]}"
expect --s :: --screens --strict
expect --help '' ::
expect --version '' ::
# A word beginning with -- that is no option is a base name, and after --
# every word is one.
expect --o :: --one-palette
expect --od :: --odd
expect -- --o :: --odd
# Further names once an option or -- is on the line; after the first name
# no word beginning with -, which would be a wrong command line, unless --
# came before.
expect --strict '' :: "${all[@]}"
expect --gif89a --preview --strict '' :: "${all[@]}"
# Every option the help lists is one: names follow it, and it is offered
# again.
for o in "${listed[@]}"; do
  [[ " ${valued[*]} " == *" $o "* ]] && continue
  expect "$o" '' :: "${all[@]}"
  expect "$o" "$o" :: "$o"
done
# An option with a value takes the next word, which is no name and gets
# nothing offered; after it come options and names as after any option.
if ((${#valued[@]} == 0)); then
  echo "FAIL: Morvelt --help lists no option with a value (--images LIST)"
  fails=$((fails + 1))
fi
for o in "${valued[@]}"; do
  expect "$o" '' ::
  expect "$o" p ::
  expect "$o" 1 '' :: "${all[@]}"
  expect "$o" 1 --p :: --preview
  expect --strict "$o" 1-2 pic '' :: pic 'my\ picture' sub/ 'my\ folder/' empty.gif/ pic.gif odd/ home/
done
expect --i :: --images
expect --t :: --timing
expect -- '' :: "${all[@]}"
expect -- -- '' :: "${all[@]}"
expect --strict pic '' :: pic 'my\ picture' sub/ 'my\ folder/' empty.gif/ pic.gif odd/ home/
expect --strict pic - ::
expect --strict pic --p ::
expect -- pic -d :: -dash
# A single name with no option before it is the whole command line.
expect pic '' ::
expect pic p ::
expect odd/a odd/ ::

# A program that cannot be asked (none on PATH) leaves only the grammar's
# own words, and says nothing.
PATH=${PATH#"$bin:"}
expect -- :: -- --help --version
expect --strict '' ::
PATH=$bin:$PATH

# The user's own settings change nothing of what is offered: glob and
# match options, GLOBIGNORE, no globbing at all.
shopt -s nocasematch nocaseglob failglob nullglob dotglob extglob
set -f
GLOBIGNORE='*.gif'
options=$(shopt -p; set +o)
expect '' :: "${all[@]}"
expect 'odd/[' :: 'odd/\[ab\]'
expect P ::
expect odd/U ::
shopt -u nocasematch nocaseglob failglob nullglob dotglob extglob
set +f
unset GLOBIGNORE

echo "$fails failed"
[[ $fails -eq 0 ]]
