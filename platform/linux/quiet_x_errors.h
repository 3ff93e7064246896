#pragma once

typedef struct _XDisplay Display;

namespace platform::linux {

// Xlib's own error handler ends the process. A window or device that goes
// away between being named and being used gives an error on our
// connections; the call that caused it simply reads nothing. Errors on
// other connections go to whoever handled them before. Any thread.
void quietXErrors(Display* display);
// Before the connection closes.
void loudXErrors(Display* display);

}  // namespace platform::linux
