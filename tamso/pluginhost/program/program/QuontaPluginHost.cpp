// QuontaPluginHost-X64-SSE41: loads and runs plug-ins for the engine in a
// process of their own, so that a crashing plug-in cannot take the engine down.

#include "pluginhost/PluginHostMain.h"

int main(int argc, char** argv)
{
    return pluginhost::pluginHostMain(argc, argv);
}
