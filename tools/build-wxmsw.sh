#!/bin/bash
# Builds the static wxMSW 3.2 that Tolvane.exe links against, cross-compiled with
# mingw-w64 on Debian 12, and prints the installed prefix (its bin/wx-config is what
# CMake is pointed at) as the only line on standard output.
#
# wxMSW records its install prefix in the library (wxGetInstallPrefix()), so it is
# configured for the fixed prefix /wxmsw and installed with DESTDIR into the cache;
# its wx-config is then made to find the prefix from where it lies. The library holds
# no path of the build machine, and a copy of the prefix elsewhere (cp -a) works alike.
#
# The build takes about 11 minutes on 2 cores, so the installed prefix is cached
# outside the repository:
#   ${TOLVANE_CACHE:-$HOME/.cache/tolvane}/wxmsw-<key>
# where <key> is made from the wxWidgets source version, the configure flags, and the
# package versions of the compilers, binutils and the mingw-w64 run time (a Debian
# update of any of them, even one that keeps the compiler's own version, rebuilds). A lock file beside it keeps two runs
# from building into the same prefix at once; the marker file inside the prefix is
# written last, so a prefix without it (an interrupted build) is built again from
# scratch.
#
# The source comes from Debian's source package wxwidgets3.2. The deb-src entry it
# needs is given to apt through a private sources list and list directory for that
# one download, so the machine's own apt configuration is never changed.
#
# Options: --force rebuilds even when the cache holds a complete build.
# Environment: TOLVANE_JOBS, the parallel make jobs (default: the number of CPUs).
set -euo pipefail

# Everything but the prefix goes to standard error.
exec 3>&1 1>&2

force=0
for a in "$@"; do
    case "$a" in
        --force) force=1 ;;
        *) echo "usage: $0 [--force]"; exit 2 ;;
    esac
done

HOST=x86_64-w64-mingw32
# The posix threads model of mingw-w64's gcc: its libstdc++ has std::thread and
# std::mutex (the win32 model of gcc 12 has not), which GoogleTest wants when the unit
# tests are cross-compiled too. Everything of ours uses the same compilers.
CC_MINGW=${HOST}-gcc-posix
CXX_MINGW=${HOST}-g++-posix
PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
          mingw-w64-x86-64-dev dpkg-dev xz-utils make)

. "$(dirname "$0")/lib/apt-install.sh"
apt_install "${PACKAGES[@]}"

# The source version: that of Debian's binary packages built from wxwidgets3.2.
WX_DEB_VERSION=$(apt-cache policy wx3.2-headers | sed -n 's/^ *Candidate: *//p')
if [ -z "$WX_DEB_VERSION" ] || [ "$WX_DEB_VERSION" = "(none)" ]; then
    apt-get update -qq
    WX_DEB_VERSION=$(apt-cache policy wx3.2-headers | sed -n 's/^ *Candidate: *//p')
fi
case "$WX_DEB_VERSION" in
    3.2.2+*) ;;
    *) echo "!! expected wxWidgets 3.2.2 from Debian, found '$WX_DEB_VERSION'"; exit 1 ;;
esac

# Debian's tarball has no bundled zlib, png, jpeg, tiff or expat, so every image and
# XML library is left out; the program needs none of them. HTML (and with it the
# HTML help) is left out too: the compiled-HTML help controller is part of core.
CONFIGURE_FLAGS=(
    --host=$HOST --build=x86_64-pc-linux-gnu --with-msw
    --disable-shared
    --without-zlib --without-libpng --without-libjpeg --without-libtiff --without-expat
    --without-liblzma --without-libcurl --without-opengl --with-regex=builtin
    --disable-html --disable-htmlhelp --disable-xrc --disable-aui --disable-propgrid
    --disable-ribbon --disable-stc --disable-richtext --disable-webview --disable-mediactrl
    --disable-sockets --disable-webrequest --disable-svg
)

# The prefix wxMSW is configured for: what it records (wxINSTALL_PREFIX) and what
# its wx-config falls back to. The files are installed into the cache below.
WX_FIXED_PREFIX=/wxmsw
# The build directory is mapped to one fixed name in what the compiler records (the
# source file names in wx's assertion texts), so the libraries do not depend on where
# the cache lives.
BUILD_FLAGS="-O2 -ffile-prefix-map=@WORK@=/wxmsw-build"

toolchain_id="$($CXX_MINGW --version | head -n1)"
for p in g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
         mingw-w64-x86-64-dev; do
    toolchain_id+=" / $p $(dpkg-query -W -f='${Version}' "$p")"
done
key_text="wxwidgets3.2 $WX_DEB_VERSION | ${CONFIGURE_FLAGS[*]} --prefix=$WX_FIXED_PREFIX | $BUILD_FLAGS | $toolchain_id | recipe 3"
key=$(printf '%s' "$key_text" | sha256sum | cut -c1-16)

CACHE=${TOLVANE_CACHE:-$HOME/.cache/tolvane}
PREFIX=$CACHE/wxmsw-3.2.2-$key
WORK=$PREFIX.work
MARKER=$PREFIX/.tolvane-complete
mkdir -p "$CACHE"

exec 9>"$PREFIX.lock"
if ! flock -n 9; then
    echo "== waiting for another build of $PREFIX"
    flock 9
fi

if [ "$force" = 0 ] && [ -f "$MARKER" ] && [ -x "$PREFIX/bin/wx-config" ] &&
   [ "$(cd "$PREFIX" && pwd -P)" = "$(sh "$PREFIX/bin/wx-config" --prefix 2>/dev/null)" ]; then
    echo "== wxMSW cached in $PREFIX"
    echo "$PREFIX" >&3
    exit 0
fi

echo "== building wxMSW into $PREFIX"
echo "   key: $key_text"
rm -rf "$PREFIX" "$WORK"
mkdir -p "$WORK"

# --- the source, through a private apt configuration --------------------------------
APT_DIR=$WORK/apt
mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/parts.d" "$APT_DIR/archives/partial"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
opt=""
[ -f "$keyring" ] && opt="[signed-by=$keyring] "
# A deb-src line for every Debian suite the machine gets its packages from, whatever
# name its sources give it (bookworm, stable, oldstable, bookworm-updates...): the
# version pinned below picks the right one. A suite whose Release file apt has not
# fetched yet has no origin; it is taken too.
apt-get indextargets --format '$(TARGET_OF)|$(REPO_URI)|$(RELEASE)|$(COMPONENT)|$(ORIGIN)' |
    awk -F'|' '$1 == "deb" && $4 == "main" && ($5 == "Debian" || $5 == "") {print $2, $3}' | sort -u |
    while read -r uri suite; do echo "deb-src ${opt}$uri $suite main"; done >"$APT_DIR/sources.list"
if ! [ -s "$APT_DIR/sources.list" ]; then
    echo "!! no Debian suite with a main component among apt's sources"
    exit 1
fi
APT_OPTS=(-o "Dir::Etc::SourceList=$APT_DIR/sources.list" -o "Dir::Etc::SourceParts=$APT_DIR/parts.d"
          -o "Dir::State::Lists=$APT_DIR/lists" -o "Dir::Cache::Archives=$APT_DIR/archives"
          -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=" -o "APT::Sandbox::User=root")
apt-get "${APT_OPTS[@]}" -qq update
(cd "$WORK" && apt-get "${APT_OPTS[@]}" -q --download-only source "wxwidgets3.2=$WX_DEB_VERSION")
dsc=$(ls "$WORK"/wxwidgets3.2_*.dsc)
# Unpacked without Debian's patches: they concern wxGTK and the Linux packaging.
(cd "$WORK" && dpkg-source --no-check --skip-patches -x "$dsc" src >/dev/null)
rm -rf "$APT_DIR"

# --- configure, build, install ---------------------------------------------------
mkdir -p "$WORK/build"
cd "$WORK/build"
../src/configure "${CONFIGURE_FLAGS[@]}" --prefix="$WX_FIXED_PREFIX" \
    CC="$CC_MINGW" CXX="$CXX_MINGW" \
    CFLAGS="${BUILD_FLAGS//@WORK@/$WORK}" CXXFLAGS="${BUILD_FLAGS//@WORK@/$WORK}" \
    AR=$HOST-ar RANLIB=$HOST-ranlib WINDRES=$HOST-windres STRIP=$HOST-strip \
    >configure.log 2>&1 || { tail -n 40 configure.log; exit 1; }
jobs=${TOLVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}
make -j"$jobs" >make.log 2>&1 || { tail -n 60 make.log; exit 1; }
STAGE=$WORK/stage
make install DESTDIR="$STAGE" >install.log 2>&1 || { tail -n 40 install.log; exit 1; }
mv "$STAGE$WX_FIXED_PREFIX" "$PREFIX"

# wx-config as installed looks for everything under /wxmsw (and bin/wx-config is a
# link to /wxmsw/lib/wx/config/...): it is made to take its prefix from where the
# script itself lies, lib/wx/config/ under the prefix, and the link made relative.
config_name=$(cd "$PREFIX/lib/wx/config" && ls)
case "$config_name" in
    *$'\n'*|"") echo "!! expected one wx-config in $PREFIX/lib/wx/config, found: $config_name"; exit 1 ;;
esac
config=$PREFIX/lib/wx/config/$config_name
default_line="prefix=\${input_option_prefix-\${this_prefix:-$WX_FIXED_PREFIX}}"
if [ "$(grep -cxF "$default_line" "$config")" != 1 ]; then
    echo "!! $config has no line $default_line"
    exit 1
fi
relocated=$(cat <<'EOS'
# Relocated: the prefix is three directories above this script (lib/wx/config/).
wx_own_prefix=$(cd "$(dirname "$(readlink -f "$0")")/../../.." && pwd -P)
prefix=${input_option_prefix-${this_prefix:-$wx_own_prefix}}
EOS
)
line="$default_line" relocated="$relocated" \
    awk '$0 == ENVIRON["line"] { print ENVIRON["relocated"]; next } { print }' "$config" >"$config.new"
chmod 755 "$config.new"
mv "$config.new" "$config"
ln -sfn "../lib/wx/config/$config_name" "$PREFIX/bin/wx-config"
got=$(sh "$PREFIX/bin/wx-config" --prefix)
want=$(cd "$PREFIX" && pwd -P)
if [ "$got" != "$want" ] || ! sh "$PREFIX/bin/wx-config" --cxxflags | grep -qF -- "-I$want/include/wx-3.2"; then
    echo "!! the relocated wx-config gives the prefix '$got', not '$want'"
    exit 1
fi

cd "$CACHE"
rm -rf "$WORK"
printf '%s\n' "$key_text" >"$MARKER"
echo "== wxMSW built in $PREFIX"
echo "$PREFIX" >&3
