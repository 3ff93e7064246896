#pragma once

#include <signal.h>
#include <sys/prctl.h>

// A peer ends with the test that started it, also with one that dies without
// ending it (a crash, a sanitizer's report): the peer holds the test's
// standard error, which CTest waits to see closed until its time-out. The
// test starts its peers from its main thread, which lives as long as it.
inline void endWithTheTest() { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }
