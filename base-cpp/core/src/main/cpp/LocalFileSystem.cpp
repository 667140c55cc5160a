// The platform-neutral part of the local file system: path syntax, recursive
// deletion and stream creation. The native calls are in LocalFileSystemPosix.cpp.

#include "base/core/LocalFileSystem.h"

#include "base/core/Exception.h"
#include "base/core/FileInputStream.h"
#include "base/core/FileOutputStream.h"
#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/String.h"
#include "base/core/StringBuilder.h"

namespace base::core {

namespace {

int lastIndexOf(const String& text, char32_t c) {
    for (int i = text.length() - 1; i >= 0; --i) {
        if (text.charAt(i) == c) {
            return i;
        }
    }
    return -1;
}

void appendError(StringBuilder& errors, const String& message) {
    if (errors.length() > 0) {
        errors.append(U'\n');
    }
    errors << message;
}

} // namespace

LocalFileSystem* LocalFileSystem::getInstance() {
    // Held for the life of the process, never released.
    static LocalFileSystem* const instance = [] {
        auto* fs = new LocalFileSystem();
        fs->incrementRefCount();
        return fs;
    }();
    return instance;
}

String LocalFileSystem::normalizePath(const String& path) {
    if (lastIndexOf(path, U'/') < 0) {
        return path;
    }
    StringBuilder b;
    bool lastWasSlash = true; // drops every '/' before the first other character
    for (int i = 0; i < path.length(); ++i) {
        const char32_t c = path.charAt(i);
        if (c == U'/') {
            if (!lastWasSlash) {
                b.append(c);
            }
            lastWasSlash = true;
        } else {
            b.append(c);
            lastWasSlash = false;
        }
    }
    String result = b.toString();
    if (result.length() > 0 && result.charAt(result.length() - 1) == U'/') {
        result = result.substring(0, result.length() - 1);
    }
    return result;
}

String LocalFileSystem::removeLastPathComponent(const String& path) {
    const int slash = lastIndexOf(path, U'/');
    return slash < 0 ? String() : path.substring(0, slash);
}

String LocalFileSystem::appendPathComponent(const String& path, const String& name) {
    if (name.length() == 0) {
        return path;
    }
    if (path.length() == 0) {
        return name;
    }
    return (StringBuilder() << path << "/" << name).toString();
}

std::vector<String> LocalFileSystem::listChildren(const String& path) {
    std::vector<String> out;
    listChildren(path, out);
    return out;
}

std::vector<String> LocalFileSystem::listChildPaths(const String& path) {
    std::vector<String> out;
    listChildPaths(path, out);
    return out;
}

void LocalFileSystem::listChildPaths(const String& path, std::vector<String>& out) {
    std::vector<String> names;
    listChildren(path, names);
    for (const String& name : names) {
        out.push_back(appendPathComponent(path, name));
    }
}

void LocalFileSystem::createDirectories(const String& path) {
    if (path.length() == 0 || isDirectory(path)) {
        return;
    }
    createDirectories(removeLastPathComponent(path));
    createDirectory(path);
}

bool LocalFileSystem::deleteContents(const String& path, StringBuilder& errors) {
    std::vector<String> children;
    try {
        listChildPaths(path, children);
    } catch (const IOException& e) {
        appendError(errors, (StringBuilder() << "Could not list contentns of " << path << ": " << e.getMessage())
                                .toString());
        return false;
    }
    bool allDeleted = true;
    for (const String& child : children) {
        // A link to a directory is not descended into: it is removed itself.
        if (isDirectoryNotFollowingLinks(toNativePath(child))) {
            allDeleted = deleteRecursively(child, errors) && allDeleted;
        } else {
            try {
                deleteFile(child);
            } catch (const IOException& e) {
                appendError(errors,
                            (StringBuilder() << "Could not delete file " << child << ": " << e.getMessage()).toString());
                allDeleted = false;
            }
        }
    }
    return allDeleted;
}

bool LocalFileSystem::deleteRecursively(const String& path, StringBuilder& errors) {
    if (path.length() > 0 && isSymbolicLink(toNativePath(path))) {
        try {
            deleteFile(path);
            return true;
        } catch (const IOException& e) {
            appendError(errors,
                        (StringBuilder() << "Could not delete file " << path << ": " << e.getMessage()).toString());
            return false;
        }
    }
    if (!deleteContents(path, errors)) {
        return false;
    }
    try {
        deleteDirectory(path);
    } catch (const IOException& e) {
        appendError(errors,
                    (StringBuilder() << "Could not delete directory " << path << ": " << e.getMessage()).toString());
        return false;
    }
    return true;
}

void LocalFileSystem::deleteRecursively(const String& path) {
    StringBuilder errors;
    if (!deleteRecursively(path, errors)) {
        throw IOException(errors.toString());
    }
}

void LocalFileSystem::deleteContents(const String& path) {
    StringBuilder errors;
    if (!deleteContents(path, errors)) {
        throw IOException(errors.toString());
    }
}

String LocalFileSystem::getNativePath(const String& path) {
    return toNativePath(path);
}

SmartPtr<InputStream> LocalFileSystem::createInputStream(const String& path, const TextEncoding* encoding) {
    if (path.length() == 0) {
        throw IOException("Cannot create input stream for file system root");
    }
    const String nativePath = toNativePath(path);
    SmartPtr<FileInputStream> stream(new FileInputStream(nativePath, encoding, EndianMode::BigEndian));
    stream->open();
    return SmartPtr<InputStream>(stream.get());
}

SmartPtr<OutputStream> LocalFileSystem::createOutputStream(const String& path, const TextEncoding* encoding) {
    if (path.length() == 0) {
        throw IOException("Cannot create output stream for file system root");
    }
    const String nativePath = toNativePath(path);
    createDirectories(removeLastPathComponent(path));
    return FileOutputStream::create(nativePath, encoding, 4096);
}

void LocalFileSystem::writeText(const String& path, const String& text, const TextEncoding* encoding) {
    SmartPtr<OutputStream> stream = createOutputStream(path, encoding);
    stream->print(text);
    stream->close();
}

} // namespace base::core
