# Sourced by ./run and ./test: installs the Debian packages the build needs, and only
# when one of them is missing (no apt call on a machine that has them all).
# libmosquitto is the MQTT client; the broker, its clients and openssl serve the MQTT tests.
# The last line is what the window needs at run time besides Qt: fonts, and Qt's own texts in
# the user's language.
ZUZ_PACKAGES=(build-essential cmake ninja-build pkg-config libgtest-dev libbenchmark-dev
              libsystemd-dev qt6-base-dev libqcustomplot-dev
              libmosquitto-dev mosquitto mosquitto-clients openssl prometheus-cpp-dev curl nlohmann-json3-dev libtomlplusplus-dev
              fonts-wqy-microhei fonts-dejavu-core qt6-translations-l10n)

zuz_missing_packages() {
    local p missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$p")
    done
    echo "${missing[@]}"
}

zuz_install_packages() {
    local missing
    missing=$(zuz_missing_packages "$@")
    [ -z "$missing" ] && return 0
    echo "Installing missing packages: $missing"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "Please install as root: $missing" >&2; return 1; }
        sudo="sudo"
    fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    # shellcheck disable=SC2086
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
}

zuz_configure_and_build() {  # $1 build dir, rest: extra cmake arguments
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)"
}

# Generates a UTF-8 locale (e.g. zh_CN.UTF-8) that tests of translated system messages use;
# without root it says how, and those tests skip.
zuz_generate_locale() {
    local name=$1 lang=${1%%.*}
    locale -a 2>/dev/null | grep -qix "$lang.utf8" && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Tests in $name will skip; to run them: sudo localedef -i $lang -f UTF-8 $name" >&2
        return 0
    fi
    localedef -i "$lang" -f UTF-8 "$name"
}

# What ./package needs besides the build set: man pages from --help (help2man), the icons
# from the SVG (rsvg-convert), CPack's file and dpkg-shlibdeps checks (file, dpkg-dev), the
# checks of the packages (lintian, desktop-file-validate, appstreamcli).
ZUZ_PACKAGING_PACKAGES=(help2man librsvg2-bin file dpkg-dev lintian desktop-file-utils appstream)

# What scripts/package_test.sh and scripts/service_test.sh need besides the build set: an X
# server and its tools to look at the installed window's class, systemd in a container
# (systemd-nspawn) to run the packaged service under, python3 to find a free port.
ZUZ_PACKAGE_TEST_PACKAGES=(xvfb xauth xdotool x11-utils systemd-container python3
                           mosquitto mosquitto-clients)
