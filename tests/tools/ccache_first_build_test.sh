#!/usr/bin/env bash
# On a machine without the compiler cache, tools/run and tools/test install
# it (tools/install-deps) before they choose the build's options, so the
# first build already compiles through it. Runs copies of the tools in a
# folder of the test's own, where install-deps only puts a ccache on PATH
# and cmake records its arguments and fails.
#   ccache_first_build_test.sh <source folder>
set -euo pipefail
source_dir=${1:-$(dirname "$0")/../..}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "$*"
  failures=$((failures + 1))
}

# Every program of this machine but ccache and cmake, then the stand-ins.
system=$work/system
mkdir -p "$system" "$work/stand-ins" "$work/tree/tools/lib"
for program in /usr/bin/* /bin/*; do
  name=$(basename "$program")
  [[ $name == ccache || $name == cmake || -e $system/$name ]] && continue
  ln -s "$program" "$system/$name"
done
cat >"$work/stand-ins/cmake" <<'STANDIN'
#!/bin/sh
echo "$*" >>"$CMAKE_CALLS"
exit 1
STANDIN
cp "$source_dir/tools/run" "$source_dir/tools/test" "$work/tree/tools/"
cp "$source_dir"/tools/lib/*.sh "$work/tree/tools/lib/"
cat >"$work/tree/tools/install-deps" <<STANDIN
#!/bin/sh
printf '#!/bin/sh\nexec "\$@"\n' >"$work/stand-ins/ccache"
chmod +x "$work/stand-ins/ccache"
STANDIN
chmod +x "$work/stand-ins/cmake" "$work/tree/tools/install-deps"

for tool in run test; do
  rm -f "$work/stand-ins/ccache" "$work/calls"
  PATH=$work/stand-ins:$system CMAKE_CALLS=$work/calls TAVRIN_PORT=0 \
    "$work/tree/tools/$tool" >/dev/null 2>&1 || true
  [[ -x $work/stand-ins/ccache ]] || fail "tools/$tool did not run install-deps"
  calls=$(cat "$work/calls" 2>/dev/null || true)
  [[ -n $calls ]] || fail "tools/$tool never configured the build"
  [[ $calls == *-DTAVRIN_CCACHE=ON* ]] || fail "tools/$tool configured its first build without ccache: $calls"
done

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "tools/run and tools/test: the first build compiles through the cache install-deps installs"
