#!/usr/bin/env bash
# Builds the Debian packages (./package, with lintian: no errors), installs them on this
# machine with apt-get, tries the installed programs (versions, the simulator's help, the
# logger recording from the installed simulator, the desktop entry, the metainfo, the man
# pages, the service unit: its sandbox's rating, and the service itself under systemd in a
# container, scripts/service_test.sh) and removes them again: after a remove only the
# configuration is left, after a purge nothing. Needs root or sudo; .ci/run runs it after
# ./test.
# Packages of ours that are installed already are left alone: the test refuses to run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/deps.sh

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "package_test: needs root or sudo" >&2; exit 1; }
    sudo=sudo
fi
packages=(zuzavadi zuzavadi-log zuzavadi-sim)
for p in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -qv 'not-installed$'; then
        echo "package_test: $p is installed on this machine; remove it first (apt-get purge $p)" >&2
        exit 1
    fi
done

passed=0
failed=0
check() {  # check "what" command...: one line per check
    local what=$1; shift
    if "$@"; then
        echo "ok   $what"
        passed=$((passed + 1))
    else
        echo "FAIL $what"
        failed=$((failed + 1))
    fi
}

zuz_install_packages "${ZUZ_PACKAGE_TEST_PACKAGES[@]}"
./package
debs=("$root"/build-package/packages/*.deb)
[ "${#debs[@]}" = 3 ] || { echo "package_test: expected 3 packages, found ${#debs[@]}" >&2; exit 1; }
echo "Package sizes (file, installed):"
for deb in "${debs[@]}"; do
    printf '  %-60s %8s bytes  %6s KiB\n' "$(basename "$deb")" "$(stat -c %s "$deb")" \
        "$(dpkg-deb -f "$deb" Installed-Size)"
done
version=$(dpkg-deb -f "$root"/build-package/packages/zuzavadi-log_*.deb Version)

work=$(mktemp -d)
sim_pid=""
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    # Whatever happened, the machine is left without our packages.
    $sudo dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# The logger's package pulls no Qt, directly or through its dependencies.
no_qt() {
    local deps
    deps=$(dpkg-deb -f "$root"/build-package/packages/zuzavadi-log_*.deb Depends)
    echo "  zuzavadi-log Depends: $deps"
    ! grep -qi 'qt' <<<"$deps"
}
check "zuzavadi-log's package depends on no Qt package" no_qt

echo "== apt-get install ./build-package/packages/*.deb"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${debs[@]}" 2>&1 | grep -E '^(Setting up|Unpacking|Selecting|The following|  )' || true

status_of() {  # $1 package: dpkg's status, "not-installed" for a package dpkg has forgotten
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | awk '{print $3}' | grep . || echo not-installed
}
installed_all() {
    local p
    for p in "${packages[@]}"; do
        echo "  $p: $(status_of "$p") $(dpkg-query -W -f='${Version}' "$p")"
        [ "$(status_of "$p")" = installed ] && [ "$(dpkg-query -W -f='${Version}' "$p")" = "$version" ] || return 1
    done
}
check "the three packages are installed, version $version" installed_all

closure_has_no_qt() {
    # Every package the logger's package needs, all the way down (alternatives included).
    local closure
    closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
        --no-breaks --no-replaces --no-enhances zuzavadi-log | grep -v '^ ' | sort -u)
    echo "  zuzavadi-log needs $(wc -l <<<"$closure") packages: $(tr '\n' ' ' <<<"$closure")"
    ! grep -Eiq '(^|[^a-z])(lib)?qt' <<<"$closure"
}
check "no package under zuzavadi-log's dependencies is Qt" closure_has_no_qt

# Files of each package, while installed.
declare -A listed
for p in "${packages[@]}"; do
    listed[$p]=$(dpkg -L "$p")
    echo "== dpkg -L $p: $(wc -l <<<"${listed[$p]}") entries"
done

same_version() {
    local p out
    for p in "${packages[@]}"; do
        out=$(env DISPLAY= WAYLAND_DISPLAY= "/usr/bin/$p" --version)
        echo "  /usr/bin/$p --version: $out"
        [ "$out" = "$p $version" ] || return 1
    done
}
check "the installed programs print the package's version" same_version
check "zuzavadi-sim --help" bash -c '/usr/bin/zuzavadi-sim --help | grep -q -- --config'

# The installed logger records from the installed simulator.
logger_on_sim() {
    ZUZAVADI_PORT_DIR=$work/ports /usr/bin/zuzavadi-sim >"$work/sim.out" 2>"$work/sim.err" &
    sim_pid=$!
    local pty="" i
    for i in $(seq 100); do
        pty=$(head -n 1 "$work/sim.out" 2>/dev/null || true)
        [ -n "$pty" ] && break
        sleep 0.1
    done
    [ -n "$pty" ] || { cat "$work/sim.err"; return 1; }
    local status=0
    (cd "$work" && /usr/bin/zuzavadi-log --port "$pty" --channels 8 --record auto --print \
        --duration 4 >"$work/log.out" 2>"$work/log.err") || status=$?
    kill "$sim_pid"; wait "$sim_pid" || true; sim_pid=""
    sed 's/^/  | /' "$work/log.out" | grep -- ' -- ' || true
    local csv rows
    csv=$(ls "$work"/Sample*.csv 2>/dev/null | head -n 1)
    rows=$([ -n "$csv" ] && wc -l <"$csv" || echo 0)
    echo "  exit status $status, $(grep -c ',' "$work/log.out") lines of readings, $rows lines in $(basename "${csv:-none}")"
    [ "$status" = 0 ] && grep -q '查找到 8 个设备' "$work/log.out" && [ "$rows" -ge 4 ]
}
check "installed zuzavadi-log records from the installed zuzavadi-sim (exit 0, 8 found, rows)" logger_on_sim

# lintian with everything it has to say, down to its pedantic notes: not one.
lintian_silent() {
    local out
    out=$(lintian -I --pedantic "${debs[@]}" 2>&1 | grep -v 'running with root privileges') || true
    [ -z "$out" ] || { sed 's/^/  /' <<<"$out"; return 1; }
}
check "lintian -I --pedantic says nothing" lintian_silent
window_font() {
    local deps
    deps=$(dpkg-deb -f "$root"/build-package/packages/zuzavadi_*.deb Depends)
    echo "  zuzavadi Depends: $deps"
    grep -Eq '(^|, )fonts-wqy-microhei \| fonts-noto-cjk(,|$)' <<<"$deps"
}
check "zuzavadi depends on a Chinese font" window_font

check "desktop-file-validate the desktop entry" \
    desktop-file-validate /usr/share/applications/org.zuzavadi.zuzavadi.desktop
metainfo_pedantic() {
    local out
    out=$(appstreamcli validate --no-net --pedantic /usr/share/metainfo/org.zuzavadi.zuzavadi.metainfo.xml 2>&1) ||
        { sed 's/^/  /' <<<"$out"; return 1; }
    # Nothing but the line that says it passed.
    [ "$(grep -cv -e '^$' -e 'Validation was successful' <<<"$out")" = 0 ] || { sed 's/^/  /' <<<"$out"; return 1; }
}
check "appstreamcli validate --pedantic the metainfo: not a note" metainfo_pedantic
# The desktop entry's StartupWMClass is the class of the installed window's windows, so a
# desktop groups them under its entry (the first is the dialog that asks for the panels).
window_class() {
    local wanted classes
    wanted=$(sed -n 's/^StartupWMClass=//p' /usr/share/applications/org.zuzavadi.zuzavadi.desktop)
    classes=$(cd "$work" && xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
        zuzavadi >/dev/null 2>&1 & pid=$!
        for _ in $(seq 150); do
            ids=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null) && break
            sleep 0.2
        done
        for id in $ids; do xprop -id "$id" WM_CLASS; done
        kill "$pid"; wait "$pid"' 2>/dev/null | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\(.*\)"$/\1/p' | sort -u)
    echo "  StartupWMClass=$wanted, the window's class: ${classes:-none}"
    [ -n "$wanted" ] && [ "$classes" = "$wanted" ]
}
check "the desktop entry's StartupWMClass is the installed window's class" window_class
check "the icon in every hicolor size" bash -c \
    'for s in 16 22 24 32 48 64 128 256; do [ -s /usr/share/icons/hicolor/${s}x$s/apps/zuzavadi.png ] || exit 1; done; [ -s /usr/share/icons/hicolor/scalable/apps/zuzavadi.svg ]'
man_pages() {
    local p
    for p in "${packages[@]}"; do
        [ "$(man -w "$p")" = "/usr/share/man/man1/$p.1.gz" ] || return 1
        # Options come from the program's --help: --version is there (roff writes \-\-version).
        zcat "/usr/share/man/man1/$p.1.gz" | grep -qE -- '(\\?-){2}version' || return 1
    done
    zcat /usr/share/man/man1/zuzavadi-log.1.gz | grep -q 'usermod' &&
        zcat /usr/share/man/man1/zuzavadi.1.gz | grep -q 'usermod'
}
check "man pages in section 1, with the dialout note" man_pages
rendered() { LC_ALL=C.UTF-8 MANWIDTH=100 man -E UTF-8 -l "/usr/share/man/man1/$1.1.gz" 2>/dev/null; }
man_synopsis() {
    local p
    for p in "${packages[@]}"; do
        # The lines of the section SYNOPSIS, each a way to call the program.
        rendered "$p" | sed -n '/^SYNOPSIS/,/^[A-Z]/p' | sed '1d;$d' | grep . | sed 's/^ */  /'
        rendered "$p" | sed -n '/^SYNOPSIS/,/^[A-Z]/p' | grep -q "^ *$p " || return 1
    done
    rendered zuzavadi-log | sed -n '/^SYNOPSIS/,/^[A-Z]/p' | grep -q 'zuzavadi-log --list-ports'
}
check "each man page has a SYNOPSIS" man_synopsis
man_simulator_keys() {
    # The description of -i is one paragraph that names every key.
    local para key
    para=$(rendered zuzavadi-sim | sed -n '/^ *-i, --instrument KEYS/,/^$/p')
    for key in address= serial= range= flags= form= delay_ms= reading= overload= name=; do
        grep -q -- "$key" <<<"$para" || { echo "  not in the paragraph of -i: $key"; return 1; }
    done
}
check "zuzavadi-sim(1): the keys of -i in its own paragraph" man_simulator_keys
man_window_topics() {
    local page section
    page=$(rendered zuzavadi)
    for section in TRENDS ALARMS MQTT KEYS ENVIRONMENT FILES; do
        grep -q "^$section" <<<"$page" || { echo "  no section $section"; return 1; }
    done
    sed -n '/^ENVIRONMENT/,/^[A-Z]/p' <<<"$page" | grep -q 'ZUZAVADI_DEBUG' &&
        # The window's own words, as its menus and buttons show them.
        grep -q '趋势图...' <<<"$page" && grep -q '报警限值...' <<<"$page"
}
check "zuzavadi(1) has trends, alarms, MQTT, keys, ZUZAVADI_DEBUG and the window's words" \
    man_window_topics
man_quiet() {
    local p out
    for p in "${packages[@]}"; do
        out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "/usr/share/man/man1/$p.1.gz" 2>&1 >/dev/null)
        [ -z "$out" ] || { echo "  $p: $out"; return 1; }
    done
}
check "groff has no warning for any man page" man_quiet
check "the service is a template with its configuration, not enabled, and the data folder exists" bash -c \
    '[ -f /lib/systemd/system/zuzavadi-log@.service ] && [ -f /etc/zuzavadi/log.conf ] &&
     [ -d /var/lib/zuzavadi ] && ! ls /etc/systemd/system/*.wants/zuzavadi-log@* 2>/dev/null'
if command -v systemd-analyze >/dev/null; then
    verify_unit() {
        local out
        out=$(systemd-analyze verify zuzavadi-log@ttyUSB0.service 2>&1) || { echo "$out"; return 1; }
        [ -z "$out" ] || { echo "$out"; return 1; }
    }
    check "systemd-analyze verify zuzavadi-log@ttyUSB0.service says nothing" verify_unit
    # The sandbox: "OK" (exposure 2.0 or less) or better; the items still open are shown.
    unit_exposure() {
        local out status=0
        out=$(systemd-analyze security --offline=yes --threshold=20 zuzavadi-log@ttyUSB0.service 2>&1) ||
            status=$?
        grep '✗' <<<"$out" | sed -E 's/^✗ (\S+)\s.*\s([0-9.]+)$/  open: \1 \2/'
        echo "  $(grep 'Overall exposure' <<<"$out")"
        [ "$status" = 0 ]
    }
    check "systemd-analyze security rates zuzavadi-log@ttyUSB0.service OK (exposure <= 2.0)" unit_exposure
fi
# The cabinet: its unit (not enabled) and the example file, which the installed logger takes.
check "the cabinet's unit and example are installed, the unit not enabled, the example good" bash -c \
    '[ -f /lib/systemd/system/zuzavadi-cabinet.service ] &&
     ! ls /etc/systemd/system/*.wants/zuzavadi-cabinet* 2>/dev/null &&
     zuzavadi-log --check-config /usr/share/doc/zuzavadi-log/examples/cabinet.toml'
if command -v systemd-analyze >/dev/null; then
    verify_cabinet_unit() {
        local out
        out=$(systemd-analyze verify zuzavadi-cabinet.service 2>&1) || { echo "$out"; return 1; }
        [ -z "$out" ] || { echo "$out"; return 1; }
    }
    check "systemd-analyze verify zuzavadi-cabinet.service says nothing" verify_cabinet_unit
    cabinet_exposure() {
        local out status=0
        out=$(systemd-analyze security --offline=yes --threshold=20 zuzavadi-cabinet.service 2>&1) ||
            status=$?
        echo "  $(grep 'Overall exposure' <<<"$out")"
        [ "$status" = 0 ]
    }
    check "systemd-analyze security rates zuzavadi-cabinet.service OK (exposure <= 2.0)" cabinet_exposure
fi

# The service as packaged, run by a real systemd in a container: recording, publishing, the port
# lost and back, a device outside its list refused (scripts/service_test.sh says each).
echo "== scripts/service_test.sh"
service_status=0
$sudo scripts/service_test.sh "$root/build-package/packages" || service_status=$?
if [ "$service_status" = 77 ]; then
    echo "skip the packaged service under systemd: no container can boot systemd on this machine"
else
    check "the packaged service records, publishes and reconnects in its sandbox" test "$service_status" = 0
fi

# Removing: every file is gone but the configuration; directories only where another package
# still owns them.
left_behind() {  # $1 package, $2 what may stay (regex)
    local path leftover=0
    while IFS= read -r path; do
        [ -z "$path" ] || [ "$path" = "/." ] && continue
        [[ "$path" =~ $2 ]] && continue
        if [ -d "$path" ] && [ -L "$path" ]; then
            continue  # /lib on a merged /usr: the system's link, not ours
        elif [ -L "$path" ] || [ -f "$path" ]; then
            echo "  left behind by $1: $path"; leftover=1
        elif [ -d "$path" ] && ! dpkg -S "$path" >/dev/null 2>&1; then
            echo "  folder left behind by $1: $path"; leftover=1
        fi
    done <<<"${listed[$1]}"
    return $leftover
}
echo "== apt-get remove ${packages[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q "${packages[@]}" 2>&1 | grep -E '^(Removing|The following)' || true
removed() {
    local p
    for p in "${packages[@]}"; do echo "  $p: $(status_of "$p")"; done
    [ "$(status_of zuzavadi)" = not-installed ] && [ "$(status_of zuzavadi-sim)" = not-installed ] &&
        [ "$(status_of zuzavadi-log)" = config-files ] &&
        [ -f /etc/zuzavadi/log.conf ] &&
        left_behind zuzavadi '^$' && left_behind zuzavadi-sim '^$' &&
        left_behind zuzavadi-log '^/etc/zuzavadi(/log\.conf)?$'
}
check "after remove only /etc/zuzavadi/log.conf is left" removed
echo "== dpkg --purge zuzavadi-log"
$sudo dpkg --purge zuzavadi-log 2>&1 | grep -E '^(Purging|Removing)' || true
purged() {
    echo "  zuzavadi-log: $(status_of zuzavadi-log)"
    [ "$(status_of zuzavadi-log)" = not-installed ] && left_behind zuzavadi-log '^$' &&
        [ ! -e /etc/zuzavadi ] && [ ! -e /var/lib/zuzavadi ]
}
check "after purge nothing is left" purged

echo "package_test: $passed passed, $failed failed"
[ "$failed" = 0 ]
