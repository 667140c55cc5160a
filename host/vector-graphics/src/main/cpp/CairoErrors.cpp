#include "host/vectorgraphics/CairoErrors.h"

#include <cstdio>

namespace host::vectorgraphics {

std::string cairoErrorMessage(cairo_status_t status, int systemError)
{
    if (status == CAIRO_STATUS_NO_MEMORY) {
        // The Java side matches on this text; its wording names the platform
        // the library came from, and the code is errno here.
        char message[1024];
        std::snprintf(message, sizeof message, "CAIRO_STATUS_NO_MEMORY umbrella win32 error code: %i", systemError);
        return message;
    }
    return cairo_status_to_string(status);
}

} // namespace host::vectorgraphics
