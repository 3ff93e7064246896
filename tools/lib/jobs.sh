# Sourced by tools/test, tools/run, tools/screenshots and tools/fuzz: how many
# compilers (and fuzz targets, and tests) run at once, one rule for all. One
# per core this process may use: nproc follows taskset and a container's CPU
# set, so a 2-core CI machine runs two.
jobs=$(nproc)
# Tests mostly wait (for a server to start, a deadline, another process):
# the suite's processor time is about a third of its tests' times added up,
# so tools/test runs twice as many tests as cores, which keeps them busy. Its
# sanitizer build computes two to three times as much and runs one a core.
test_jobs=$((jobs * 2))
