# Sourced by tools/test and tools/run: the one set of options of the build in
# build/, so that what one of them built the other reuses instead of
# configuring the same folder differently. RelWithDebInfo also keeps GCC 12's
# false -Wrestrict alarms inside std::string, which only -O3 raises, out of a
# user's first build.
build_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_WERROR=ON -DTAVRIN_QUEUE_CHECKS=ON -DTAVRIN_LINE_TABLES=ON)

source tools/lib/ccache.sh
build_options+=("${ccache_options[@]}")
