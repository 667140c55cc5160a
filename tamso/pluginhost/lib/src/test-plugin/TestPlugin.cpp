// A tiny shared library that stands for a plug-in library in tests: the fake
// plug-in format loads it and takes its gain from it.

extern "C" __attribute__((visibility("default"))) float quontaTestPluginGain()
{
    return 2.0f;
}
