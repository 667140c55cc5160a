// A library the "needs a library" test module depends on; the module is
// built without a search path for it, so loading the module finds it missing.

extern "C" __attribute__((visibility("default"))) int quontaTestDependency()
{
    return 7;
}
