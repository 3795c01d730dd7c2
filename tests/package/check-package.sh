#!/bin/sh
# Builds the Debian package and checks it in a temporary root: its files, its Depends, that its
# desktop entry, AppStream data and man page are sound, and that the binary in it runs. As root,
# it is also installed into and removed from a private dpkg root; the system's own is not touched.
# Exit status 77 (skipped) where dpkg-deb is missing.
set -eu
build=$1
command -v dpkg-deb >/dev/null 2>&1 || { echo "dpkg-deb fehlt: Paketprüfung übersprungen"; exit 77; }

fail() { echo "FEHLER: $*" >&2; exit 1; }

cmake --build "$build" --target package >"$build/package.log" 2>&1 || { cat "$build/package.log" >&2; fail "make package"; }
deb=$(ls -t "$build"/quenlor-toolbox_*.deb | head -n 1)
[ -f "$deb" ] || fail "kein Paket in $build"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
dpkg -x "$deb" "$root"

# The prefix the build was configured with: /usr unless CMAKE_INSTALL_PREFIX says otherwise.
program=$(cd "$root" && find . -path '*/bin/quenlor-toolbox' | head -n 1)
[ -n "$program" ] || fail "quenlor-toolbox fehlt im Paket"
prefix=$(dirname "$(dirname "${program#.}")")
for file in \
    bin/quenlor-toolbox \
    bin/quenlor-codesign \
    share/applications/de.quenlor.toolbox.desktop \
    share/icons/hicolor/scalable/apps/quenlor-toolbox.svg \
    share/metainfo/de.quenlor.toolbox.metainfo.xml \
    share/man/man1/quenlor-toolbox.1.gz \
    share/bash-completion/completions/quenlor-toolbox \
    share/zsh/vendor-completions/_quenlor-toolbox \
    share/fish/vendor_completions.d/quenlor-toolbox.fish \
    lib/systemd/user/quenlor-toolbox-update.service \
    lib/systemd/user/quenlor-toolbox-update.timer \
    lib/tmpfiles.d/quenlor-toolbox.conf \
    share/doc/quenlor-toolbox/copyright; do
    [ -f "$root$prefix/$file" ] || fail "$prefix/$file fehlt im Paket"
done
# The modules that the command loads on demand.
for module in quenlor-toolbox-commands.so quenlor-toolbox-tray.so quenlor-toolbox-panel.so quenlor-toolbox-pictures.so; do
    [ -f "$root$prefix/lib/quenlor-toolbox/$module" ] || [ -n "$(find "$root$prefix/lib" -path "*/quenlor-toolbox/$module")" ] ||
        fail "$module fehlt im Paket"
done
# Nothing from the build machine's folders, nothing outside /usr.
[ "$(ls "$root")" = usr ] || fail "Paket enthält mehr als /usr: $(ls "$root")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libqt6core6 libqt6gui6 libqt6quick6 libqt6network6 libarchive13 libssl3 libplist libc6 \
    qml6-module-qtquick-controls qt6-image-formats-plugins; do
    echo "$depends" | grep -q "$needed" || fail "Depends nennt $needed nicht"
done
# Native Wayland needs Qt's Wayland plugin; an X11 session runs without it.
dpkg-deb -f "$deb" Recommends | grep -q qt6-wayland || fail "Recommends nennt qt6-wayland nicht"
[ "$(dpkg-deb -f "$deb" Package)" = quenlor-toolbox ] || fail "Paketname"
# The summary once, in the first line; the long text after it, without list separators.
description=$(dpkg-deb -f "$deb" Description)
[ "$(echo "$description" | head -n 1)" = "Installiert, aktualisiert und startet die Quenlor-Apps" ] || fail "Kurzbeschreibung: $description"
[ "$(echo "$description" | grep -c 'Installiert, aktualisiert')" -eq 1 ] || fail "Zusammenfassung doppelt: $description"
echo "$description" | grep -q '^ ;\|^;' && fail "Beschreibung mit ;: $description"
grep -qx 'Categories=Utility;' "$root$prefix/share/applications/de.quenlor.toolbox.desktop" || fail "Kategorien"

if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$root$prefix/share/applications/de.quenlor.toolbox.desktop" | grep -v '^.*: hint: ' | grep . && fail "Desktop-Eintrag"
fi
if command -v appstreamcli >/dev/null 2>&1; then
    appstreamcli validate --no-net "$root$prefix/share/metainfo/de.quenlor.toolbox.metainfo.xml" || fail "AppStream-Daten"
fi
zcat "$root$prefix/share/man/man1/quenlor-toolbox.1.gz" | grep -q 'ADMINISTRATION' || fail "Handbuchseite"
zcat "$root$prefix/share/man/man1/quenlor-toolbox.1.gz" | grep -q '^\.SH BEZEICHNUNG' || fail "Handbuchseite ohne BEZEICHNUNG"
grep -qx 'd /Applications 2775 root sudo -' "$root$prefix/lib/tmpfiles.d/quenlor-toolbox.conf" || fail "tmpfiles.d"
grep -qx "ExecStart=$prefix/bin/quenlor-toolbox update --all --unattended --json" \
    "$root$prefix/lib/systemd/user/quenlor-toolbox-update.service" || fail "systemd-Dienst"
bash -n "$root$prefix/share/bash-completion/completions/quenlor-toolbox" || fail "bash-Vervollständigung"

# The packaged program runs with the system's libraries, in a private home.
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share" \
    XDG_CONFIG_DIRS="$scratch/xdg" TOOLBOX_SYSTEM_APPLICATIONS="$scratch/Applications"
"$root$prefix/bin/quenlor-toolbox" --version | grep -q '^Quenlor Toolbox ' || fail "quenlor-toolbox --version"

if [ "$(id -u)" -eq 0 ] && command -v dpkg >/dev/null 2>&1; then
    # A private dpkg root: its own database, dependencies taken as given.
    target=$scratch/target
    mkdir -p "$target/var/lib/dpkg/info" "$target/var/lib/dpkg/updates" "$target/etc"
    touch "$target/var/lib/dpkg/status" "$target/var/lib/dpkg/available"
    # The users and groups the postinst names, as a real system has them.
    getent passwd root >"$target/etc/passwd"
    printf 'root:x:0:\nsudo:x:27:\n' >"$target/etc/group"
    dpkg --root="$target" --force-depends --force-script-chrootless -i "$deb" >/dev/null || fail "dpkg -i"
    [ -x "$target$prefix/bin/quenlor-toolbox" ] || fail "nach dpkg -i fehlt das Programm"
    # postinst made the administrators' applications folder.
    [ "$(stat -c '%a %U %g' "$target/Applications")" = "2775 root 27" ] ||
        fail "/Applications nach dpkg -i: $(stat -c '%a %U %g' "$target/Applications" 2>&1)"
    dpkg --root="$target" --force-script-chrootless -r quenlor-toolbox >/dev/null || fail "dpkg -r"
    left=$(find "$target/usr" -type f | head -n 5)
    [ -z "$left" ] || fail "nach dpkg -r bleibt: $left"
fi
echo "Paket in Ordnung: $deb"
