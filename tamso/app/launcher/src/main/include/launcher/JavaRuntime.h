#pragma once

// The Java virtual machine inside the launcher's process: the runtime library
// loaded by path, one virtual machine created with our options, the user
// interface's main class run on the calling thread.
//
// Life cycle: load -> create (once per process: the runtime allows no second
// machine) -> runMain -> destroy. Not thread-safe; the launcher drives it from
// one thread.

#include <string>
#include <vector>

#include "base/core/DynamicLibrary.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

struct JavaVM_;
struct JNIEnv_;

namespace launcher {

using base::core::String;

class JavaRuntime {
public:
    // JNI's "not enough memory" result.
    static constexpr int RESULT_NO_MEMORY = -4;

    enum class LoadResult { loaded, notLoaded, noEntryPoint };
    // Loads the library and finds "JNI_CreateJavaVM"; reason receives the
    // loader's text on failure.
    LoadResult load(const String& libraryPath, String& reason);

    // Creates the machine with these options and our output hook (last, so
    // the machine's messages are captured for a failure report). Answers the
    // runtime's result; 0 and both pointers set is success.
    int create(const std::vector<std::string>& options);
    bool hasMachine() const { return machine != nullptr; }
    bool hasEnvironment() const { return environment != nullptr; }

    // Runs className.main(String[]) with the arguments. Answers the failure
    // text the launcher reports (empty on success); a pending Java exception
    // is described on standard error and answered as "Java Exception calling void".
    String runMain(const char* className, const std::vector<String>& arguments);

    // Waits for the remaining non-daemon Java threads and ends the machine.
    void destroy();

    // What the machine printed through the output hook so far.
    static std::string capturedOutput();

private:
    base::core::SmartPtr<base::core::DynamicLibrary> library;
    using CreateFunction = int (*)(JavaVM_**, void**, void*);
    CreateFunction createFunction = nullptr;
    JavaVM_* machine = nullptr;
    JNIEnv_* environment = nullptr;
};

} // namespace launcher
