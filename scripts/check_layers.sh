#!/usr/bin/env bash
# Fails when a folder includes from a folder above it. The layers, from the bottom:
#   sys (thin OS helpers) < reading (the reading record and its texts), cmdline (the programs'
#   command-line style) < protocol < serial, storage, loop (the programs' poll loop), publish (MQTT)
#   < core
#   < gui, cli, sim
# A file may include from its own folder and from any folder of a lower layer; folders of one
# layer do not include each other. Tests and benchmarks sit above everything and are not checked.
# Then: no protocol command constant (CMD_...) outside protocol/ and the simulator.
set -euo pipefail
cd "$(dirname "$0")/.."

layer_of() {
    case "$1" in
        sys) echo 0 ;;
        reading | cmdline) echo 1 ;;
        protocol) echo 2 ;;
        serial | storage | loop | publish) echo 3 ;;
        core) echo 4 ;;
        gui | cli | sim) echo 5 ;;
        *) echo "" ;;
    esac
}

bad=0
for folder in sys reading cmdline protocol serial storage loop publish core gui cli sim; do
    own=$(layer_of "$folder")
    while IFS= read -r -d '' file; do
        while IFS= read -r line; do
            include=${line#*\"}
            include=${include%%\"*}
            # "serial/x.h" names the folder serial; a bare "x.h" is the file's own folder.
            case "$include" in
                */*) target=${include%%/*} ;;
                *) continue ;;
            esac
            theirs=$(layer_of "$target")
            [ -z "$theirs" ] && continue
            if [ "$target" != "$folder" ] && [ "$theirs" -ge "$own" ]; then
                echo "$file: includes \"$include\" from $target, which is not below $folder" >&2
                bad=1
            fi
        done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
    done < <(find "$folder" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
done
if [ "$bad" -ne 0 ]; then
    echo "layering: a folder includes from a folder above it (see the lines above)" >&2
    exit 1
fi
echo "layering: every folder includes only from below"

# What a reply means is decided once, in protocol/ (the bus cycle turns it into a ChannelEvent):
# no other folder of the programs names a command byte. The simulator, the other end of the
# line, answers requests by them; tests and benchmarks build frames with them.
commands=$(grep -rnE '\bCMD_[A-Z_]+\b' --include='*.h' --include='*.cpp' \
    sys reading cmdline serial storage loop publish core gui cli || true)
if [ -n "$commands" ]; then
    echo "$commands" >&2
    echo "layering: a protocol command constant is used outside protocol/ (see the lines above);" \
        "consumers read a ChannelEvent's kind instead" >&2
    exit 1
fi
echo "layering: no command byte outside protocol/"
