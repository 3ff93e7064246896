# Sourced by the tools that build (through build-options.sh, and by
# tools/fuzz): every checkout compiles through one ccache where it is
# installed (tools/install-deps installs it), so a clean clone of a tree that
# another checkout already built compiles almost nothing. Paths below the
# checkout are hashed relative to it and the build folder is left out of the
# hash, so two clones in different folders share their objects; the fuzz
# build's precompiled headers are cached too. Sets ccache_options to the
# CMake options that turn it on (none without ccache).
ccache_options=()
if command -v ccache >/dev/null 2>&1; then
  ccache_options=(-DTAVRIN_CCACHE=ON)
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
fi
