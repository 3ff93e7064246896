# Sourced by tools/test and tools/run: the one set of options of the build in
# build/, so that what one of them built the other reuses instead of
# configuring the same folder differently. RelWithDebInfo also keeps GCC 12's
# false -Wrestrict alarms inside std::string, which only -O3 raises, out of a
# user's first build.
build_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_WERROR=ON -DTAVRIN_QUEUE_CHECKS=ON -DTAVRIN_LINE_TABLES=ON)

# Every checkout compiles through one ccache where it is installed
# (tools/install-deps installs it): a clean clone of a tree that another
# checkout already built then compiles almost nothing. Paths below the
# checkout are hashed relative to it and the build folder is left out of the
# hash, so two clones in different folders share their objects.
if command -v ccache >/dev/null 2>&1; then
  build_options+=(-DTAVRIN_CCACHE=ON)
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi
