#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds the README's embedding example
# against the install alone (once with pkg-config, once with find_package), and checks
# that both print the categories the installed CLI prints for the same file name; and a
# host of the module's ABI headers alone, with either.
# Usage: embedding_test.sh BUILD_DIR SOURCE_DIR CXX [EXTRA_CXXFLAGS]
set -euo pipefail
build=$1 source=$2 cxx=$3 extra=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
# Nothing of the source or build tree may be reachable from the install.
if grep -rlF -e "$source" -e "$build" "$prefix"/lib/pkgconfig "$prefix"/lib/cmake; then
    echo "install names the source or build tree" >&2
    exit 1
fi

mkdir "$work/src"
# The first C++ block after the embedding heading is the example.
awk '/^## Embedding the module/ {inside = 1}
     inside && /^```cpp$/ {code = 1; next}
     code && /^```$/ {exit}
     code {print}' "$source/README.md" >"$work/src/agent.cpp"
[ -s "$work/src/agent.cpp" ] || { echo "no example in README.md" >&2; exit 1; }

export PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name fcat.pc)")
read -r -a cflags <<<"$(pkg-config --cflags fcat-host)"
read -r -a libs <<<"$(pkg-config --libs fcat-host)"
module=$(pkg-config --variable=module fcat)
[ "$(pkg-config --modversion fcat)" = "$(pkg-config --variable=moduleversion fcat)" ]
[ -f "$module" ] || { echo "pkg-config names a missing module: $module" >&2; exit 1; }
# shellcheck disable=SC2086
"$cxx" $extra "${cflags[@]}" -DFCAT_MODULE="\"$module\"" "$work/src/agent.cpp" \
    -o "$work/agent-pkg-config" "${libs[@]}"

# The module's headers alone (no library) serve a host with services of its own.
cat >"$work/src/headers_only.cpp" <<'CPP'
#include <cstdio>
#include "fc/fc.h"
int main() { std::puts(oqa::GetResultCodeMessage(oqa::eModuleNotFound).data()); }
CPP
read -r -a header_flags <<<"$(pkg-config --cflags --libs fcat)"
# shellcheck disable=SC2086
"$cxx" $extra "$work/src/headers_only.cpp" "${header_flags[@]}" -o "$work/headers-only"
[ "$("$work/headers-only")" = "Module not found" ] || { echo "headers-only host failed" >&2; exit 1; }

cat >"$work/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(agent CXX)
find_package(fcat 0.1 REQUIRED)
add_executable(agent agent.cpp)
target_link_libraries(agent PRIVATE fcat::host)
target_compile_definitions(agent PRIVATE FCAT_MODULE="${fcat_MODULE}")
# The module's ABI headers alone: a target that brings no library.
get_target_property(header_libraries fcat::headers INTERFACE_LINK_LIBRARIES)
if(header_libraries)
  message(FATAL_ERROR "fcat::headers brings libraries: ${header_libraries}")
endif()
add_executable(headers_only headers_only.cpp)
target_link_libraries(headers_only PRIVATE fcat::headers)
CMAKE
cmake -S "$work/src" -B "$work/cmake-build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_CXX_FLAGS="$extra" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
[ "$("$work/cmake-build/headers_only")" = "Module not found" ] ||
    { echo "headers-only host built by find_package failed" >&2; exit 1; }

package=$prefix/share/fcat/packages/linux/index.xml
fcat=$prefix/bin/fcat
for name in cmake ssh; do
    expected=$("$fcat" --package "$package" --cache "$work/cli.cache" match --name "$name" --json |
        grep -o '"id": *"[0-9a-f-]*"' | grep -o '[0-9a-f-]\{36\}')
    [ -n "$expected" ] || { echo "the CLI matched nothing for $name" >&2; exit 1; }
    for agent in agent-pkg-config cmake-build/agent; do
        actual=$("$work/$agent" "$package" "$work/$name.${agent%%/*}.cache" "$name" | cut -d' ' -f1)
        if [ "$actual" != "$expected" ]; then
            printf '%s on %s printed\n%s\nexpected\n%s\n' "$agent" "$name" "$actual" "$expected" >&2
            exit 1
        fi
    done
done
# A failure is reported with the module's message, and the status says so.
status=0
"$work/agent-pkg-config" "$work/missing/index.xml" "$work/x.cache" cmake 2>"$work/err" || status=$?
[ "$status" -eq 2 ] && grep -q "open package: 0x" "$work/err" ||
    { echo "missing package: status $status, $(cat "$work/err")" >&2; exit 1; }
echo "embedding example built and run with pkg-config and find_package"
