#pragma once

#include <X11/Xlib.h>

namespace platform::linux {

// Xlib's own error handler ends the process. Our connections meet errors in
// the normal run of things (a monitor that shrinks under a grab, a window
// destroyed while it is being composed, an input device unplugged between
// being listed and being switched), so errors are noted per thread instead,
// and a call that cares checks.
//
// Installs that handler once for the process.
void noteXErrors();
// The code of the last X error read on this thread since `clearXError`; 0
// when there was none.
int lastXError();
void clearXError();

}  // namespace platform::linux
