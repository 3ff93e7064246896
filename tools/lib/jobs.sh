# Sourced by tools/test, tools/run, tools/screenshots and tools/fuzz: how many
# compilers (and tests, and fuzz targets) run at once, one rule for all. One
# per core this process may use: nproc follows taskset and a container's CPU
# set, so a 2-core CI machine runs two.
jobs=$(nproc)
