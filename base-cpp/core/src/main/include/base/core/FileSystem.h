#pragma once

#include <cstdint>
#include <vector>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

namespace base::core {

class InputStream;
class OutputStream;
class TextEncoding;

// The system's one view of files: forward-slash paths without leading or
// trailing '/', the empty path being the root. LocalFileSystem is the only
// implementation. Every operation takes file-system paths; FileInputStream and
// FileOutputStream take native paths. Failures are IOExceptions; exists, isFile
// and isDirectory never throw. Safe from any thread (no state of its own).
class FileSystem : public Object {
public:
    // Appends the names of the directory's entries ("." and ".." never); a
    // directory that cannot be listed appends nothing.
    virtual void listChildren(const String& path, std::vector<String>& out) = 0;
    virtual std::vector<String> listChildren(const String& path) = 0;
    // As listChildren, each name joined to path.
    virtual std::vector<String> listChildPaths(const String& path) = 0;
    virtual void listChildPaths(const String& path, std::vector<String>& out) = 0;
    virtual bool exists(const String& path) = 0;
    virtual bool isFile(const String& path) = 0;
    virtual void deleteFile(const String& path) = 0;
    virtual uint64_t getFileLength(const String& path) = 0;
    virtual bool isDirectory(const String& path) = 0;
    // Nothing when the directory exists already.
    virtual void createDirectory(const String& path) = 0;
    // Creates the missing parents too.
    virtual void createDirectories(const String& path) = 0;
    // Removes an empty directory.
    virtual void deleteDirectory(const String& path) = 0;
    // Deletes the directory and everything below it; attempts every entry and
    // throws one IOException with all failures, one per line.
    virtual void deleteRecursively(const String& path) = 0;
    // As deleteRecursively, keeping the directory itself.
    virtual void deleteContents(const String& path) = 0;
    // The native path of a file-system path.
    virtual String getNativePath(const String& path) = 0;
    // An open stream on the file; encoding null means UTF-8.
    virtual SmartPtr<InputStream> createInputStream(const String& path, const TextEncoding* encoding) = 0;
    // Creates the parent directories, then the file anew, behind a 4096-byte
    // buffer that the caller must flush or close.
    virtual SmartPtr<OutputStream> createOutputStream(const String& path, const TextEncoding* encoding) = 0;
    // Writes the text through the encoding (UTF-8 when null) into a new file.
    virtual void writeText(const String& path, const String& text, const TextEncoding* encoding) = 0;
};

} // namespace base::core
