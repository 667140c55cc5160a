// The library's one export: the descriptor of its one plug-in, built by the plug-in SDK's adapter, which
// lives from load to unload and makes an OnsetDetector for each instance a host asks for.

#include "onset/OnsetDetector.h"

#include <vamp-sdk/PluginAdapter.h>
#include <vamp/vamp.h>

namespace {

Vamp::PluginAdapter<OnsetDetector> onsetDetectorAdapter;

} // namespace

extern "C" const VampPluginDescriptor* vampGetPluginDescriptor(unsigned int version, unsigned int index) {
    if (version < 1 || index != 0)
        return nullptr;
    return onsetDetectorAdapter.getDescriptor();
}
