#pragma once

#include <cairo.h>

#include <string>

namespace host::vectorgraphics {

// The text a CairoException carries for `status`: cairo's own text, except for
// running out of memory, which names the operating system's error code
// (`systemError`, errno here) as well.
std::string cairoErrorMessage(cairo_status_t status, int systemError);

} // namespace host::vectorgraphics
