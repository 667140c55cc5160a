// The open and save dialogs: "zenity" started as a child with an argument
// vector (no shell: titles, folders and names are single arguments), while the
// event loop keeps dispatching. Its answer comes back on a pipe; a dialog that
// cannot start, fails or is cancelled answers handleCancel.

#include "Backend.h"

#include "host/jni/JavaStrings.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

using namespace host::windowsystem;
using namespace host::windowsystem::x11;
using namespace host::windowsystem::jni;

namespace {

// A dialog answers with a few paths; more than this is not read.
constexpr std::size_t MAX_ANSWER = 1 << 20;

std::string utf8(JNIEnv* env, jstring text) { return host::jni::stringOf(env, text).toStdString(); }

struct DialogRequest {
    std::string title;
    bool save = false;
    bool overwritePrompt = false;
    bool multiple = false;
    bool pickFolders = false;
    std::string initialFolder;
    std::string fileName;
    std::string defaultExtension;
    std::vector<std::pair<std::string, std::string>> filters; // name, patterns
};

std::vector<std::string> zenityArguments(const DialogRequest& r)
{
    std::vector<std::string> args = {"zenity", "--file-selection"};
    if (!r.title.empty()) {
        args.push_back("--title=" + r.title);
    }
    if (r.save) {
        args.push_back("--save");
        if (r.overwritePrompt) {
            args.push_back("--confirm-overwrite");
        }
    } else if (r.pickFolders) {
        args.push_back("--directory"); // picking folders ignores multiple selection
    } else if (r.multiple) {
        args.push_back("--multiple");
        args.push_back("--separator=\n");
    }
    std::string start = r.initialFolder;
    if (!start.empty() && start.back() != '/') {
        start.push_back('/');
    }
    if (r.save) {
        start += r.fileName;
    }
    if (!start.empty()) {
        args.push_back("--filename=" + start);
    }
    for (const auto& [name, patterns] : r.filters) {
        // The patterns come separated by semicolons; the dialog wants blanks.
        std::string spaced = patterns;
        for (char& c : spaced) {
            c = c == ';' ? ' ' : c;
        }
        args.push_back("--file-filter=" + name + " | " + spaced);
    }
    return args;
}

// Runs the dialog while the loop dispatches; its printed lines, or false when
// it was cancelled or failed.
bool runDialog(Backend& b, const std::vector<std::string>& arguments, std::vector<std::string>& lines)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return false;
    }
    std::string answer;
    bool running = true;
    while (running) {
        if (!b.record->loop.runUntilReadable([](XEvent& event) { dispatchEvent(event); }, out[0])) {
            ::kill(pid, SIGTERM);
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0) {
            if (answer.size() < MAX_ANSWER) {
                answer.append(buffer, static_cast<std::size_t>(n));
            }
        } else if (n == 0 || errno != EINTR) {
            running = false;
        }
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return false;
    }
    std::size_t start = 0;
    while (start < answer.size()) {
        std::size_t end = answer.find('\n', start);
        if (end == std::string::npos) {
            end = answer.size();
        }
        if (end > start) {
            lines.push_back(answer.substr(start, end - start));
        }
        start = end + 1;
    }
    return !lines.empty();
}

// A saved name the user typed without an extension gets the default one.
void addDefaultExtension(std::string& path, const std::string& extension)
{
    if (extension.empty()) {
        return;
    }
    const std::size_t slash = path.rfind('/');
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.find('.') == std::string::npos) {
        path += "." + extension;
    }
}

} // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_quonta_window_1system_Win32FileDialog_showNative(
    JNIEnv* env, jobject self, jlong, jlong, jstring title, jboolean save, jboolean overwritePrompt,
    jboolean multiple, jboolean pickFolders, jstring initialFolder, jstring fileName, jstring defaultExtension,
    jobjectArray filters, jobjectArray)
{
    // The places list has no counterpart in the dialog used here.
    Backend* b = backend();
    jobject receiver = env->NewGlobalRef(self);
    DialogRequest request;
    request.title = utf8(env, title);
    request.save = save != JNI_FALSE;
    request.overwritePrompt = overwritePrompt != JNI_FALSE;
    request.multiple = multiple != JNI_FALSE;
    request.pickFolders = pickFolders != JNI_FALSE;
    request.initialFolder = utf8(env, initialFolder);
    request.fileName = utf8(env, fileName);
    request.defaultExtension = utf8(env, defaultExtension);
    if (filters != nullptr) {
        const jsize count = env->GetArrayLength(filters);
        // Element 2i names filter i, 2i + 1 holds its patterns; an odd last one is ignored.
        for (jsize i = 0; i + 1 < count; i += 2) {
            auto name = static_cast<jstring>(env->GetObjectArrayElement(filters, i));
            auto patterns = static_cast<jstring>(env->GetObjectArrayElement(filters, i + 1));
            request.filters.emplace_back(utf8(env, name), utf8(env, patterns));
            env->DeleteLocalRef(name);
            env->DeleteLocalRef(patterns);
        }
    }
    std::vector<std::string> paths;
    const bool chosen = b != nullptr && runDialog(*b, zenityArguments(request), paths);
    if (chosen && request.save) {
        paths.resize(1);
        addDefaultExtension(paths[0], request.defaultExtension);
    }
    jclass cls = env->GetObjectClass(receiver);
    if (chosen) {
        jclass stringClass = env->FindClass("java/lang/String");
        jobjectArray array = env->NewObjectArray(static_cast<jsize>(paths.size()), stringClass, nullptr);
        if (array != nullptr) {
            for (std::size_t i = 0; i < paths.size(); ++i) {
                jstring path = host::jni::newJavaString(env, base::core::String(paths[i]));
                env->SetObjectArrayElement(array, static_cast<jsize>(i), path);
                env->DeleteLocalRef(path);
            }
            env->CallVoidMethod(receiver, env->GetMethodID(cls, "handleFileSelection", "([Ljava/lang/String;)V"),
                                array);
        }
    } else {
        env->CallVoidMethod(receiver, env->GetMethodID(cls, "handleCancel", "()V"));
    }
    // A Java exception of the callback is described and left for the caller.
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
    }
    env->DeleteGlobalRef(receiver);
}

} // extern "C"
