#!/usr/bin/env bash
# Configuring and building on a machine without libpng (and without
# GoogleTest and zlib), which a fresh machine lacks: CMake is told that libpng cannot be found
# (CMAKE_DISABLE_FIND_PACKAGE_PNG), as it would be without libpng-dev.
#
#   configure_test.sh SOURCE_DIR CXX_COMPILER
#
# MORVELT_PREVIEW=AUTO (the default) must build a converter without
# --preview and say so once; ON must stop at configure time and name the
# package; OFF must build without a word about libpng.
set -u
src=$(realpath "$1")
cxx=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fails=0
fail() {
  echo "FAIL: $*"
  fails=$((fails + 1))
}

# configure NAME OPTIONS...: configures a build of the converter alone in
# $work/NAME, without libpng; its output goes to $work/NAME.log.
configure() {
  local name=$1
  shift
  cmake -S "$src" -B "$work/$name" -DCMAKE_CXX_COMPILER="$cxx" -DMORVELT_TESTS=OFF \
        -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON "$@" >"$work/$name.log" 2>&1
}

# The default: a warning that names the package, then a converter that
# converts the sample and refuses --preview with its reason.
if ! configure auto; then
  fail "the default configuration stopped without libpng:"; cat "$work/auto.log"
else
  grep -q "building without --preview" "$work/auto.log" ||
    fail "the default configuration did not say that --preview is left out"
  grep -q "libpng-dev" "$work/auto.log" ||
    fail "the default configuration did not name libpng-dev"
  if ! cmake --build "$work/auto" --target Morvelt -j 2 >"$work/build.log" 2>&1; then
    fail "the converter did not build without libpng:"; tail -20 "$work/build.log"
  else
    cp "$src/examples/sample.gif" "$work/sample.gif"
    (cd "$work" && "$work/auto/Morvelt" sample >/dev/null) ||
      fail "the converter built without libpng did not convert the sample"
    [ "$(stat -c %s "$work/sample.dat" 2>/dev/null)" = 64768 ] ||
      fail "the converter built without libpng wrote a wrong sample.dat"
    err=$(cd "$work" && "$work/auto/Morvelt" --preview sample 2>&1 >/dev/null)
    [ "$err" = "Morvelt: --preview is not built into this program" ] ||
      fail "--preview in a build without libpng: '$err'"
    if objdump -p "$work/auto/Morvelt" 2>/dev/null | grep -q 'NEEDED.*libpng'; then
      fail "the converter built without libpng still links libpng"
    fi
  fi
fi

# README's first command on a plain machine: a compiler and CMake, and no
# GoogleTest, libpng or zlib.  The default build leaves out the tests and
# --preview, says both in one line with how to get them, and builds the
# converter, which converts the sample.
if ! cmake -S "$src" -B "$work/plain" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON \
      -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON >"$work/plain.log" 2>&1; then
  fail "the default configuration stopped on a plain machine:"; cat "$work/plain.log"
else
  lines=$(grep -c "left out" "$work/plain.log")
  [ "$lines" = 1 ] || fail "the plain configuration said what it left out in $lines lines"
  grep "left out" "$work/plain.log" | grep -q -- "--preview.*the tests.*tools/setup" ||
    fail "the plain configuration did not name the tests, --preview and tools/setup: $(grep 'left out' "$work/plain.log")"
  if ! cmake --build "$work/plain" -j 2 >"$work/plain-build.log" 2>&1; then
    fail "the plain build failed:"; tail -20 "$work/plain-build.log"
  else
    mkdir -p "$work/plainrun" && cp "$src/examples/sample.gif" "$work/plainrun/"
    (cd "$work/plainrun" && "$work/plain/Morvelt" sample >/dev/null) ||
      fail "the plain build did not convert the sample"
    [ "$(stat -c %s "$work/plainrun/sample.dat" 2>/dev/null)" = 64768 ] ||
      fail "the plain build wrote a wrong sample.dat"
  fi
fi

# ON: libpng is required, and its absence stops the configuration.
if configure on -DMORVELT_PREVIEW=ON; then
  fail "MORVELT_PREVIEW=ON configured without libpng"
fi
grep -q "MORVELT_PREVIEW is ON, and libpng was not found" "$work/on.log" ||
  fail "MORVELT_PREVIEW=ON without libpng did not say why it stopped"

# OFF: no libpng wanted, and nothing said about it.
if ! configure off -DMORVELT_PREVIEW=OFF; then
  fail "MORVELT_PREVIEW=OFF stopped:"; cat "$work/off.log"
elif grep -q "libpng" "$work/off.log"; then
  fail "MORVELT_PREVIEW=OFF spoke of libpng: $(grep libpng "$work/off.log")"
fi

# Only AUTO, ON and OFF are values of the two choices.
if configure typo -DMORVELT_PREVIEW=YES; then
  fail "MORVELT_PREVIEW=YES configured"
fi
grep -q "give AUTO, ON or OFF" "$work/typo.log" || fail "MORVELT_PREVIEW=YES did not say why"

[ "$fails" -eq 0 ] && echo "configure without libpng: all cases passed"
[ "$fails" -eq 0 ]
