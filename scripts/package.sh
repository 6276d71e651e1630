#!/usr/bin/env bash
# Builds the Debian package with CPack and checks it as Debian would: the desktop entry, the
# AppStream metainfo, lintian on the .deb, and the packaged program answering --version.
# It shares the build directory of the run and test commands; the package lands there.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_packages
install_packages "${ZERUD_PACKAGING_PACKAGES[@]}"
build_viewer -DZERUD_WERROR=ON

build=$ZERUD_BUILD
stage=$build/package-stage
echo "== packaging"
rm -rf "$stage" "$build"/zerud_*.deb
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/zerud_*.deb)

echo "== checking $deb"
desktop-file-validate "$stage/usr/share/applications/org.zerud.Zerud.desktop"
appstreamcli validate --pedantic --no-net "$stage/usr/share/metainfo/org.zerud.Zerud.metainfo.xml"
lintian --fail-on error "$deb"
version=$("$stage/usr/bin/zerud" --version)
[ "$version" = "ZERUD 1.4" ] || { echo "zerud --version said: $version" >&2; exit 1; }
dpkg-deb --field "$deb" Package Version Section Maintainer Depends Recommends
echo "== package ready: $deb"
