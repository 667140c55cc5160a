// The plug-in host program with the test plug-in format registered: the
// program the tests start as the engine's plug-in host.

#include "plugin/FakePluginApi.h"
#include "pluginhost/PluginHostMain.h"

int main(int argc, char** argv)
{
    plugin::fake::registerFakePluginApi();
    return pluginhost::pluginHostMain(argc, argv);
}
