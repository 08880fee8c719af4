#!/usr/bin/env bash
# The Debian package as an operator installs it: built by CPack from BUILD_DIR, installed with
# dpkg -i into a throw-away copy of this machine (overlays in a private mount namespace, so that
# nothing of the real system changes), its unit checked by systemd-analyze and its programs run.
set -euo pipefail
build=$1
# Skipped (77) where it cannot run, as the namespace tests are.
if [[ $EUID -ne 0 ]]; then
    echo "skipped: the package test needs root for its mount namespace"
    exit 77
fi
for program in cpack dpkg-shlibdeps systemd-analyze unshare; do
    command -v "$program" >/dev/null ||
        { echo "skipped: $program is missing (scripts/install-deps test)"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB -B "$work/pkg" --config "$build/CPackConfig.cmake" >"$work/cpack.log" ||
    { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$work"/pkg/orvane-reportsvr_*.deb)

unshare -m --propagation private bash -euo pipefail -s "$deb" <<'INSIDE'
deb=$1
scratch=$(mktemp -d)
mount -t tmpfs tmpfs "$scratch"
for d in usr etc var srv; do
    mkdir -p "$scratch/$d-up" "$scratch/$d-work"
    mount -t overlay overlay -o "lowerdir=/$d,upperdir=$scratch/$d-up,workdir=$scratch/$d-work" "/$d"
done
# No systemd runs here, and none must be told of the package.
mount -t tmpfs tmpfs /run
dpkg -i "$deb" >/dev/null
grep -qx /etc/orvane/reportsvr.conf /var/lib/dpkg/info/orvane-reportsvr.conffiles
systemd-analyze verify /usr/lib/systemd/system/orvane-reportsvr.service
# Exposure on systemd's scale of 0 (locked down) to 10; 2.0 or less is "OK".
systemd-analyze security --offline=yes --threshold=20 \
    /usr/lib/systemd/system/orvane-reportsvr.service >/dev/null
orvane-tool --help >/dev/null
# The packaged configuration, with a folder of lists where it says.
mkdir -p /srv/orvane/lists
echo '{"stamp": {"year": 2026, "month": 12, "day": 18}}' >/srv/orvane/lists/default.json
orvane-reportsvr --check --config /etc/orvane/reportsvr.conf 2>/dev/null
dpkg -r orvane-reportsvr >/dev/null
test ! -e /usr/bin/orvane-reportsvr
INSIDE
echo "package installed, checked and removed"
