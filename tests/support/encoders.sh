# Sourced by the scripts that write pictures with the peer encoders at
# test time: where those encoders are and whether they are installed, and
# the check that each file is signed as its name says.

# Debian's own Python (not the first python3 on PATH), and ImageMagick by
# full path: another convert on PATH is not ImageMagick's.
pybin=/usr/bin/python3
convert=/usr/bin/convert

havepillow() {
    [ -x "$pybin" ] && "$pybin" -c 'import PIL' 2>/dev/null
}

haveimagemagick() {
    [ -x "$convert" ] || return 1
    case "$("$convert" -version 2>/dev/null)" in *ImageMagick*) return 0 ;; esac
    return 1
}

# Every GIF file in folder $1 must be signed GIF87a, those named "g89"
# GIF89a; the first that is not ends the run.
checksignatures() {
    local f want
    for f in "$1"/*.gif; do
        want=GIF87a
        case $(basename "$f") in *_g89_*) want=GIF89a ;; esac
        if [ "$(head -c 6 "$f")" != $want ]; then
            echo "$f: not signed $want" >&2
            exit 1
        fi
    done
}
