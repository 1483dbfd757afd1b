#!/usr/bin/env bash
# Checks the Debian packages: builds them from BUILD_DIR with CPack (or takes the .debs in
# DEBS_DIR), checks what each holds and what it depends on, unpacks them into a temporary
# root (nothing is installed on the machine) and runs the CLI, man and the completion from
# there, then runs lintian when it is installed and fails on its errors.
# Usage: deb_test.sh BUILD_DIR [DEBS_DIR]
set -euo pipefail
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "deb_test: $*" >&2; exit 1; }

debs=${2:-}
if [ -z "$debs" ]; then
    debs=$work/debs
    # gzip: the test checks the contents, not the compression (xz of a debug build is slow).
    cpack --config "$build/CPackConfig.cmake" -B "$debs" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip \
        >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
fi
runtime=$(ls "$debs"/fcat_*.deb)
dev=$(ls "$debs"/libfcat-dev_*.deb)

prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")

contents() { dpkg-deb --contents "$1" | awk '{print $6}' | sed 's|^\./|/|'; }
expect_files() {
    local deb=$1; shift
    local listing pattern
    listing=$(contents "$deb")
    for pattern in "$@"; do
        grep -qE "^$pattern\$" <<<"$listing" || fail "$(basename "$deb") lacks $pattern"
    done
}
expect_files "$runtime" /usr/bin/fcat '/usr/lib/(.*/)?libfcat\.so\.[0-9]+' \
    /usr/share/man/man1/fcat.1.gz /usr/share/man/man5/fcat-package.5.gz \
    /usr/share/bash-completion/completions/fcat /usr/share/zsh/vendor-completions/_fcat \
    /usr/share/fcat/packages/linux/index.xml /usr/share/doc/fcat/copyright
expect_files "$dev" /usr/include/fcat/fc/fc.h /usr/include/fcat/oqa/result.h \
    /usr/include/fcat/framework/object_model.h /usr/include/fcat/host/host.h \
    '/usr/lib/(.*/)?libfcat-host\.a' '/usr/lib/(.*/)?libfcat-oqa\.a' '/usr/lib/(.*/)?libfcat\.so' \
    '/usr/lib/(.*/)?pkgconfig/fcat\.pc' '/usr/lib/(.*/)?pkgconfig/fcat-host\.pc' \
    '/usr/lib/(.*/)?cmake/fcat/fcatConfig\.cmake' /usr/share/doc/libfcat-dev/copyright
# The packages split without overlap: dpkg refuses two packages owning one file.
overlap=$(comm -12 <(contents "$runtime" | grep -v '/$' | sort) <(contents "$dev" | grep -v '/$' | sort))
[ -z "$overlap" ] || fail "files in both packages: $overlap"

# dpkg-shlibdeps found the libraries the binaries link; the dev package names what a host
# built on the static reference host links.
depends=$(dpkg-deb --field "$runtime" Depends)
for library in libc6 libstdc++6 libexpat1 libzstd1 libssl; do
    grep -q "$library" <<<"$depends" || fail "fcat does not depend on $library: $depends"
done
dev_depends=$(dpkg-deb --field "$dev" Depends)
version=$(dpkg-deb --field "$runtime" Version)
for dependency in "fcat (= $version)" libexpat1-dev libzstd-dev libssl-dev; do
    grep -qF "$dependency" <<<"$dev_depends" || fail "libfcat-dev lacks $dependency: $dev_depends"
done
dpkg-deb --ctrl-tarfile "$runtime" | tar -t | grep -qx './triggers' || fail "fcat has no ldconfig trigger"

root=$work/root
dpkg-deb -x "$runtime" "$root"
dpkg-deb -x "$dev" "$root"
fcat=$root/usr/bin/fcat
export XDG_CACHE_HOME=$work/cache
unset FCAT_MODULE
"$fcat" --version >"$work/version"
grep -qx "fcat $version" <(head -1 "$work/version") || fail "--version: $(cat "$work/version")"
grep -q "^module: $root/usr/lib/" "$work/version" || fail "module not found in the package: $(cat "$work/version")"
# The unpacked CLI uses its own module and example package.
mkdir "$work/files"
cp "$fcat" "$work/files/"
"$fcat" scan --summary "$work/files" >"$work/scan" || fail "scan failed: $(cat "$work/scan")"
[ "$(MANPATH=$root/usr/share/man man -w fcat)" = "$root/usr/share/man/man1/fcat.1.gz" ] ||
    fail "man -w fcat does not find the page"
MANPATH=$root/usr/share/man man -w 5 fcat-package >/dev/null || fail "no fcat-package(5)"
if [ -e "$root/usr/sbin/fcatd" ]; then
    MANPATH=$root/usr/share/man man -w 8 fcatd >/dev/null || fail "no fcatd(8)"
    expect_files "$runtime" '(/usr)?/lib/systemd/system/fcatd\.service' '/(usr/local/)?etc/fcat/fcatd\.toml'
    if [ "$prefix" = /usr ]; then
        dpkg-deb --ctrl-tarfile "$runtime" | tar -xO ./conffiles | grep -qx /etc/fcat/fcatd.toml ||
            fail "fcatd's policy is not a conffile"
    fi
fi
# Every command of the CLI has its section in fcat(1).
page=$(zcat "$root/usr/share/man/man1/fcat.1.gz")
subcommands() { awk '/^Subcommands:/ {list = 1; next} list && /^$/ {exit} list && NF {print $1}'; }
for command in $("$fcat" --help | subcommands); do
    grep -qx ".SS \"$command\"" <<<"$page" || fail "fcat(1) has no section for $command"
    for subcommand in $("$fcat" "$command" --help | subcommands); do
        grep -qx ".SS \"$command $subcommand\"" <<<"$page" ||
            fail "fcat(1) has no section for $command $subcommand"
    done
done

# The Python package, when the build has the bindings: it finds the module and the example
# package from where it lies.
python_deb=$(ls "$debs"/python3-fcat_*.deb 2>/dev/null || true)
if [ -n "$python_deb" ]; then
    # /usr/lib/python3/dist-packages from ./dev package; builds for /usr/local name the
    # Python version.
    site=/usr/lib/python3/dist-packages
    [ "$prefix" = /usr ] || site=$(contents "$python_deb" | sed -n 's|/fcat/__init__\.py$||p')
    expect_files "$python_deb" "$site/fcat/__init__.py" "$site/fcat/dask.py" \
        "$site/fcat/_fcat\.cpython-.*\.so" /usr/share/doc/python3-fcat/copyright
    grep -qF "fcat (= $version)" <<<"$(dpkg-deb --field "$python_deb" Depends)" ||
        fail "python3-fcat does not depend on fcat"
    dpkg-deb -x "$python_deb" "$root"
    LD_PRELOAD=${FCAT_PYTHON_PRELOAD:-} PYTHONPATH=$root$site \
        /usr/bin/python3 -c '
import sys, fcat
categorizer = fcat.Categorizer(cache=sys.argv[2])
assert categorizer.package.startswith(sys.argv[1]), categorizer.package
assert fcat.__file__.startswith(sys.argv[1]), fcat.__file__
print(categorizer.match({"name": "cmake"})[0]["name"])' "$root" "$work/python.cache" >"$work/python" ||
        fail "the packaged Python module does not work"
    [ "$(cat "$work/python")" = "Build tools" ] || fail "python3-fcat matched $(cat "$work/python")"
fi

if command -v lintian >/dev/null; then
    # Root is fine here: lintian only reads the files.
    lintian --no-tag-display-limit "$runtime" "$dev" $python_deb >"$work/lintian" 2>&1 || true
    # A build for another prefix than /usr places fcatd's policy under <prefix>/etc; only
    # the packages of ./dev package (prefix /usr) are checked for it.
    if [ "$prefix" != /usr ]; then
        sed -i -E '/^E: fcat: (dir|file)-in-usr-local /d' "$work/lintian"
    fi
    if grep -q '^E:' "$work/lintian"; then
        cat "$work/lintian" >&2
        fail "lintian reports errors"
    fi
fi
echo "packages checked:" "$(basename "$runtime")" "$(basename "$dev")" ${python_deb:+"$(basename "$python_deb")"}
