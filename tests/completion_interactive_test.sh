#!/usr/bin/env bash
# The bash completion as a user meets it: an interactive bash in tmux (no
# start-up files, readline's defaults) with the completion sourced.  For each
# row a folder is made with the row's files, a command line is typed with
# Tab pressed where the row says, Enter is pressed, and what ran is looked
# at: Morvelt there is a stand-in function that records the arguments it got
# and the shell's options, so nothing is converted and a name taken as shell
# code shows in the record (or as a command that never ends).  Every row
# must record the literal names, and options as they were before.
#
#   completion_interactive_test.sh completion/Morvelt build/Morvelt
# The program itself is on the shell's PATH, for the completion to ask it
# for its options; the stand-in function is what the lines typed run.
# Exit status 77 (skipped) where tmux is missing.
# The names and the lines typed are literal on purpose: nothing in them is
# to be expanded here.
# shellcheck disable=SC2016,SC2088
set -u
if ! command -v tmux >/dev/null; then
  echo "completion in tmux skipped: tmux (Debian package tmux) not found"
  exit 77
fi
script=$(realpath "$1")
work=$(mktemp -d)
sock=morvelt-completion-$$
unset TMUX
tm() { tmux -L "$sock" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/home" "$work/rows" "$work/bin"
ln -s "$(realpath "$2")" "$work/bin/Morvelt"
touch "$work/home/pic.gif"

# What the shell runs before it reads anything: the options as they are
# before the completion is loaded, the completion, the stand-in.  Each
# prompt adds a byte to $W/prompts, so that the test knows when a line has
# been run.
cat > "$work/setup" <<'EOF'
{ shopt -p; set +o; } > "$W/options.before"
source "$COMPLETION"
Morvelt() {
  printf '%q\n' "$@" > "$W/args"
  { shopt -p; set +o; } > "$W/options"
}
EOF

tm new-session -d -s t -x 200 -y 50 -- \
  env -i PATH="$work/bin:$PATH" HOME="$work/home" TERM=screen LANG=C.UTF-8 \
         INPUTRC=/dev/null HISTFILE= W="$work" COMPLETION="$script" \
         PS1='$ ' PROMPT_COMMAND='printf . >> "$W/prompts"' \
         bash --norc --noprofile -i || { echo "FAIL: tmux did not start"; exit 1; }

prompts() { if [[ -f $work/prompts ]]; then wc -c < "$work/prompts"; else echo 0; fi; }
# Waits until more than $1 prompts have been shown (10 s at most).
await() {
  local i
  for ((i = 0; i < 200; i++)); do
    (($(prompts) > $1)) && return 0
    sleep 0.05
  done
  return 1
}
screen() { tm capture-pane -p -t t | sed '/^$/d' | tail -n 8 | sed 's/^/     | /'; }
# Types a line (text, and Tab for the key) and Enter; fails when no prompt
# follows, and then interrupts the line.
run() {
  local n key
  n=$(prompts)
  for key in "$@"; do
    if [[ $key == Tab ]]; then tm send-keys -t t Tab; else tm send-keys -t t -l -- "$key"; fi
  done
  tm send-keys -t t Enter
  await "$n" && return 0
  screen
  n=$(prompts)
  tm send-keys -t t C-c
  await "$n"
  return 1
}

await 0 || { echo "FAIL: no prompt from the shell"; screen; exit 1; }
run "source $(printf %q "$work/setup")" || { echo "FAIL: the setup did not run"; exit 1; }
if ! grep -qx 'set -o histexpand' "$work/options.before"; then
  echo "FAIL: history expansion is off, so ! is not tested"; exit 1
fi

fails=0 rows=0
# row FILES... -- KEYS... -- ARGS...: in a folder holding FILES (a name
# ending in / is a folder), type Morvelt and the KEYS, press Enter; the
# stand-in must have got ARGS.
row() {
  local -a files=() keys=() want=()
  while [[ $1 != -- ]]; do files+=("$1"); shift; done
  shift
  while [[ $1 != -- ]]; do keys+=("$1"); shift; done
  shift
  want=("$@")
  rows=$((rows + 1))
  local dir=$work/rows/$rows f label
  label="Morvelt $(printf '%s' "${keys[@]}" | sed 's/Tab/<Tab>/g')"
  mkdir "$dir"
  for f in "${files[@]}"; do
    mkdir -p "$dir/$(dirname -- "$f")"
    if [[ $f == */ ]]; then mkdir -p "$dir/$f"; else touch "$dir/$f"; fi
  done
  run "cd -- $(printf %q "$dir")" || { echo "FAIL $label: cd did not run"; fails=$((fails + 1)); return; }
  rm -f "$work/args" "$work/options"
  if ! run 'Morvelt ' "${keys[@]}"; then
    echo "FAIL $label: no prompt after Enter"
    fails=$((fails + 1))
    return
  fi
  local got have ok=1
  got=$(cat "$work/args" 2>/dev/null) || got='(Morvelt did not run)'
  have=$(printf '%q\n' "${want[@]}")
  if [[ $got != "$have" ]]; then
    echo "FAIL $label"
    echo "     ran with: $(echo "$got" | tr '\n' ' ')"
    echo "     wanted:   $(echo "$have" | tr '\n' ' ')"
    screen
    ok=
  fi
  if [[ -f $work/options ]] && ! cmp -s "$work/options.before" "$work/options"; then
    echo "FAIL $label: the shell's options changed"
    diff "$work/options.before" "$work/options" | sed 's/^/     /'
    ok=
  fi
  if [[ -n $ok ]]; then echo "ok   $label"; else fails=$((fails + 1)); fi
}

# Names that are shell code, or expand, when not quoted.
row 'y`pwd`.gif' -- y Tab -- 'y`pwd`'
row 'dollar$HOME.gif' -- d Tab -- 'dollar$HOME'
row 'dollar$HOME.gif' -- '"d' Tab -- 'dollar$HOME'
row '~root.gif' -- '~' Tab -- '~root'
row '~root.gif' -- Tab -- '~root'
row 'a!b.gif' -- a Tab -- 'a!b'
row 'a!b.gif' -- '"a' Tab -- 'a!b'
row 'back\slash.gif' -- b Tab -- 'back\slash'
# Quotes, blanks, a newline, in the quoting the word was begun in.
row "it's.gif" -- i Tab -- "it's"
row "it's.gif" -- "'i" Tab -- "it's"
row 'say "hi".gif' -- s Tab -- 'say "hi"'
row 'say "hi".gif' -- '"s' Tab -- 'say "hi"'
row 'two  blanks .gif' -- t Tab -- 'two  blanks '
row $'new\nline.gif' -- n Tab -- $'new\nline'
# A name that begins with what the open quote cannot hold.
row "'q'.gif" -- "'" Tab -- "'q'"
row '!bang.gif' -- '"' Tab -- '!bang'
row $'new\nline.gif' -- "'n" Tab -- $'new\nline'
# Glob characters are characters like any other.
row '[ab].gif' a.gif -- '[' Tab -- '[ab]'
row '[ab].gif' a.gif -- '\[' Tab -- '[ab]'
row '[ab].gif' a.gif -- a Tab -- a
row 'star*.gif' starry.gif -- 'star\*' Tab -- 'star*'
row 'q?.gif' qa.gif -- 'q\?' Tab -- 'q?'
# A folder gets a slash and no space; its pictures follow.
row 'my folder/a b.gif' -- my Tab Tab -- 'my folder/a b'
row 'my folder/a b.gif' -- '"my' Tab Tab -- 'my folder/a b'
# ~/ is the home folder; after = only the rest of the word is completed.
row -- '~/p' Tab -- "$work/home/pic"
row 'x=y.gif' -- 'x=' Tab -- 'x=y'
# The command line: options, then names; one name alone is all.
row pic.gif -- '--str' Tab p Tab -- --strict pic
row pic.gif -- 'pic ' Tab -- pic
row pic.gif -- '--strict pic ' Tab -- --strict pic pic
row -dash.gif -- '-- -' Tab -- -- -dash

echo "$rows rows, $fails failed"
[[ $fails -eq 0 ]]
