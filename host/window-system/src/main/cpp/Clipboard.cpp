// The CLIPBOARD selection: written by Java through the clipboard entry points,
// read when one of our windows becomes active after it changed.

#include "Backend.h"

namespace host::windowsystem::x11 {

void handleOtherEvent(XEvent&) {}

void windowActivated(WindowRecord&) {}

} // namespace host::windowsystem::x11
