// The native half of the local file system, on POSIX calls. The virtual root
// is the file-system root, so a path converts by putting "/" in front of it.

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PosixSupport.h"
#include "base/core/Exception.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/String.h"
#include "base/core/StringBuilder.h"

namespace base::core {

using posix::errorText;
using posix::fromUtf8;
using posix::toUtf8;

namespace {

bool statPath(const String& path, struct stat& st) {
    const std::string native = toUtf8(LocalFileSystem::toNativePath(path));
    return ::stat(native.c_str(), &st) == 0;
}

String failure(const char* what, const String& nativePath, int error) {
    return (StringBuilder() << what << nativePath << ": " << errorText(error)).toString();
}

// Removes the entry at path with remove (unlink or rmdir); the root is never removed.
void removeEntry(const String& path, int (*remove)(const char*), const char* failureText) {
    if (path.length() == 0) {
        throw IOException("Cannot delete root of file system");
    }
    const String nativePath = LocalFileSystem::toNativePath(path);
    if (remove(toUtf8(nativePath).c_str()) != 0) {
        throw IOException(failure(failureText, nativePath, errno));
    }
}

} // namespace

String LocalFileSystem::toNativePath(const String& path) {
    return (StringBuilder() << "/" << path).toString();
}

String LocalFileSystem::fromNativePath(const String& nativePath) {
    if (nativePath.length() == 0 || nativePath.charAt(0) != U'/') {
        return String();
    }
    return normalizePath(appendNativePathComponents(String(), nativePath, 1));
}

String LocalFileSystem::appendNativePathComponents(const String& path, const String& nativePath, int start) {
    std::vector<String> components;
    if (path.length() > 0) {
        path.split(U'/', 0, components);
    }
    const int n = nativePath.length();
    int i = start;
    while (i < n) {
        int end = i;
        while (end < n && nativePath.charAt(end) != U'/') {
            ++end;
        }
        const String component = nativePath.substring(i, end);
        if (component.length() == 0 || component.compareTo(".") == 0) {
            // skipped
        } else if (component.compareTo("..") == 0) {
            if (!components.empty()) {
                components.pop_back();
            }
        } else {
            components.push_back(component);
        }
        i = end + 1;
    }
    StringBuilder b;
    for (const String& component : components) {
        if (b.length() > 0) {
            b.append(U'/');
        }
        b << component;
    }
    return b.toString();
}

void LocalFileSystem::listChildren(const String& path, std::vector<String>& out) {
    const std::string native = toUtf8(toNativePath(path));
    DIR* dir = ::opendir(native.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        out.push_back(fromUtf8(name));
    }
    ::closedir(dir);
}

bool LocalFileSystem::exists(const String& path) {
    struct stat st {};
    return statPath(path, st);
}

bool LocalFileSystem::isFile(const String& path) {
    struct stat st {};
    return statPath(path, st) && S_ISREG(st.st_mode);
}

bool LocalFileSystem::isDirectory(const String& path) {
    struct stat st {};
    return statPath(path, st) && S_ISDIR(st.st_mode);
}

bool LocalFileSystem::isDirectoryNotFollowingLinks(const String& nativePath) {
    struct stat st {};
    return ::lstat(toUtf8(nativePath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool LocalFileSystem::isSymbolicLink(const String& nativePath) {
    struct stat st {};
    return ::lstat(toUtf8(nativePath).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

uint64_t LocalFileSystem::getFileLength(const String& path) {
    if (path.length() == 0) {
        throw IOException((StringBuilder() << "Cannot get file length for path" << path).toString());
    }
    const String nativePath = toNativePath(path);
    struct stat st {};
    if (::stat(toUtf8(nativePath).c_str(), &st) != 0) {
        throw IOException(failure("Could not determine size of file ", nativePath, errno));
    }
    return uint64_t(st.st_size);
}

void LocalFileSystem::createDirectory(const String& path) {
    if (path.length() == 0) {
        return;
    }
    const String nativePath = toNativePath(path);
    if (::mkdir(toUtf8(nativePath).c_str(), 0777) == 0) {
        return;
    }
    const int error = errno;
    if (error == EEXIST && isDirectory(path)) {
        return;
    }
    throw IOException(failure("Could not create directory ", nativePath, error));
}

void LocalFileSystem::deleteFile(const String& path) {
    removeEntry(path, ::unlink, "Could not delete file ");
}

void LocalFileSystem::deleteDirectory(const String& path) {
    removeEntry(path, ::rmdir, "Could not delete directory ");
}

} // namespace base::core
