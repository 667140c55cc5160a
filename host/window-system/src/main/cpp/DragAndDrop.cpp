// Drag and drop with other X programs and between our own windows (XDND).

#include "Backend.h"

namespace host::windowsystem::x11 {

void makeDropTarget(WindowRecord&) {}

bool handleDragMessage(WindowRecord&, XClientMessageEvent&) { return false; }

} // namespace host::windowsystem::x11
