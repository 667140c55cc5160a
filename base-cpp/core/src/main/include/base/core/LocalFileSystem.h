#pragma once

#include "base/core/FileSystem.h"

namespace base::core {

class StringBuilder;

// The file system of this machine. The root of the path syntax is the root of
// the native file system: "home/u/x" is "/home/u/x". Converting a native path
// back drops "." and resolves "..", and a relative native path maps to the root.
//
// Recursive deletion never follows symbolic links: a link is removed itself,
// whatever it points to.
class LocalFileSystem : public FileSystem {
public:
    // The process-wide instance, made on first use and kept to exit.
    static LocalFileSystem* getInstance();

    void listChildren(const String& path, std::vector<String>& out) override;
    std::vector<String> listChildren(const String& path) override;
    std::vector<String> listChildPaths(const String& path) override;
    void listChildPaths(const String& path, std::vector<String>& out) override;
    bool exists(const String& path) override;
    bool isFile(const String& path) override;
    void deleteFile(const String& path) override;
    uint64_t getFileLength(const String& path) override;
    bool isDirectory(const String& path) override;
    void createDirectory(const String& path) override;
    void createDirectories(const String& path) override;
    void deleteDirectory(const String& path) override;
    void deleteRecursively(const String& path) override;
    void deleteContents(const String& path) override;
    String getNativePath(const String& path) override;
    SmartPtr<InputStream> createInputStream(const String& path, const TextEncoding* encoding) override;
    SmartPtr<OutputStream> createOutputStream(const String& path, const TextEncoding* encoding) override;
    void writeText(const String& path, const String& text, const TextEncoding* encoding) override;

    // The collecting forms: every entry is attempted, each failure appended to
    // errors on a line of its own; true when everything was deleted.
    bool deleteRecursively(const String& path, StringBuilder& errors);
    bool deleteContents(const String& path, StringBuilder& errors);

    // Drops leading, doubled and trailing '/'; a path without '/' is unchanged.
    static String normalizePath(const String& path);
    // The part before the last '/'; the root when there is none.
    static String removeLastPathComponent(const String& path);
    // path + "/" + name (just name at the root); an empty name changes nothing.
    static String appendPathComponent(const String& path, const String& name);
    // "/" followed by the path; the path is not normalised first.
    static String toNativePath(const String& path);
    // The file-system path of an absolute native path, normalised; the root
    // for a relative one.
    static String fromNativePath(const String& nativePath);
    // path followed by the components of nativePath from index start on,
    // skipping empty ones and ".", each ".." removing the last component.
    static String appendNativePathComponents(const String& path, const String& nativePath, int start);

private:
    // True for a directory itself, false for a link to one (decided by lstat).
    static bool isDirectoryNotFollowingLinks(const String& nativePath);
    static bool isSymbolicLink(const String& nativePath);
};

} // namespace base::core
