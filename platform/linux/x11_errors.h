#pragma once

#include <X11/Xlib.h>

namespace platform::linux {

// Xlib's own error handler ends the process. The capture's connections meet
// errors in the normal run of things (a monitor that shrinks under a grab, a
// window destroyed while it is being composed), so their errors are noted per
// thread instead, and the call that caused them checks.
//
// Installs that handler once for the process.
void noteXErrors();
// The code of the last X error read on this thread since `clearXError`; 0
// when there was none.
int lastXError();
void clearXError();

}  // namespace platform::linux
