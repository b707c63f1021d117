#!/usr/bin/env bash
# The bash completion in a real bash: the script is sourced, COMP_WORDS and
# COMP_CWORD are set as bash sets them for a command line being typed, the
# completion function is called, and COMPREPLY is compared with what should
# be offered.
#
#   completion_test.sh completion/Morvelt
set -u
script=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# pictures, a picture with spaces, other files, folders, a name that reads
# as an option, and a picture given with its extension twice.
mkdir sub 'my folder' empty.gif
touch pic.gif 'my picture.gif' notes.txt pic.dat sub/inner.gif 'my folder/a b.gif' \
      -- --odd.gif pic.gif.gif .gif

# shellcheck source=/dev/null
source "$script"
if [[ $(complete -p Morvelt) != "complete -F _Morvelt Morvelt" ]]; then
  echo "FAIL: the completion is not registered: $(complete -p Morvelt 2>&1)"
  exit 1
fi

fails=0
# expect WORDS... :: OFFERS...: the words of the line, the last one being
# completed, and what must be offered, in any order.
expect() {
  local -a words=() want=()
  while [[ $1 != '::' ]]; do words+=("$1"); shift; done
  shift
  want=("$@")
  COMP_WORDS=(Morvelt "${words[@]}")
  COMP_CWORD=${#words[@]}
  COMPREPLY=()
  _Morvelt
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
}

# Base names of the pictures without .gif, folders to descend into; not
# the other files, nor a folder whose name ends in .gif as a picture.
expect '' :: pic 'my picture' sub 'my folder' empty.gif pic.gif --odd
expect p :: pic pic.gif
# What is offered goes on from what was typed.
expect pic. :: pic.gif
expect 'my' :: 'my picture' 'my folder'
# The word as typed, quoted or escaped.
expect '"my p' :: 'my picture'
expect "'my p" :: 'my picture'
expect 'my\ p' :: 'my picture'
expect 'my\ folder/' :: 'my folder/a b'
expect sub/ :: sub/inner
expect nothing :: 
# Options, while no -- has ended them; --help and --version only as the
# whole command line.
expect -- :: -- --help --preview --strict --version
expect --p :: --preview
expect --strict --p :: --preview
expect --strict -- :: -- --preview --strict
expect --strict '' :: pic 'my picture' sub 'my folder' empty.gif pic.gif --odd
# After --, a word beginning with -- is a base name.
expect -- --o :: --odd
# A word beginning with -- that is no option is a base name too.
expect --o :: --odd

echo "$fails failed"
[[ $fails -eq 0 ]]
