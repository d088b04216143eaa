#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and builds a consumer
# against it twice: through find_package(FcoeAgent) and through pkg-config.
set -euo pipefail
build=$1 source=$2 flags_extra=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
# The installed programs find the installed library through their own run
# path, with no folder of the build tree in their dynamic section.
for program in fcoeagent tovreg; do
  dynamic=$(readelf -d "$work/prefix/bin/$program")
  grep -q 'R.*PATH.*\[\$ORIGIN/\.\./lib\]' <<<"$dynamic" || { echo "$program: no run path \$ORIGIN/../lib" >&2; exit 1; }
  ! grep -qF "$build" <<<"$dynamic" || { echo "$program: a build folder in its dynamic section" >&2; exit 1; }
done
version=$("$work/prefix/bin/fcoeagent" --version)
used=$(ldd "$work/prefix/bin/fcoeagent" | awk '/libFcoeAgnt/ {print $3}')
[ "$(realpath "$used")" = "$(realpath "$work/prefix/lib/libFcoeAgnt.so.0")" ] || {
  echo "installed fcoeagent does not use the installed library" >&2
  exit 1
}
[[ $version == "fcoeagent "[0-9]*.[0-9]*.[0-9]* ]] || { echo "fcoeagent --version: $version" >&2; exit 1; }
cmake -S "$source/tests/install/consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_CXX_FLAGS="$flags_extra" -DCMAKE_EXE_LINKER_FLAGS="$flags_extra" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/consumer"
flags=$(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs fcoeagent)
c++ -std=c++20 $flags_extra "$source/tests/install/consumer/main.cpp" $flags -Wl,-rpath,"$work/prefix/lib" -o "$work/pc-consumer"
"$work/pc-consumer"
echo "installed tree serves both consumers"
