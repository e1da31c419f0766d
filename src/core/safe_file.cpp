#include "core/safe_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

FILE* CreateFresh(const char* path, int mode) {
    // unlink removes a link itself, never what it points at.
    if (unlink(path) != 0 && errno != ENOENT) return nullptr;
    // O_EXCL fails on any name that exists, a link included, so a name
    // planted between the unlink and here is refused rather than followed.
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, (mode_t)mode);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        const int why = errno;
        close(fd);
        unlink(path);
        errno = why;
    }
    return f;
}

bool SyncFolderOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const std::string folder = !slash ? "." : slash == path ? "/" : std::string(path, (size_t)(slash - path));
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // Some file systems cannot sync a folder (EINVAL); their renames are
    // as durable as they get.
    const bool ok = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return ok;
}

// Closes f whole, then gives the file its final name: by rename, or (keep)
// by a link that fails with EEXIST where the destination already exists.
static bool commit(FILE* f, const char* temporary, const char* destination, bool keep) {
    bool ok = std::ferror(f) == 0;
    ok = std::fflush(f) == 0 && ok;
    ok = ok && fsync(fileno(f)) == 0;
    ok = std::fclose(f) == 0 && ok;
    ok = ok && (keep ? link(temporary, destination) : std::rename(temporary, destination)) == 0;
    if (!ok || keep) {
        const int why = errno;
        unlink(temporary);
        errno = why;
        if (!ok) return false;
    }
    // The new file is whole under its name from here; a folder that cannot
    // be synced can at worst bring back the old whole file after a power cut.
    SyncFolderOf(destination);
    return true;
}

bool CommitFresh(FILE* f, const char* temporary, const char* destination) {
    return commit(f, temporary, destination, false);
}

bool CommitFreshNew(FILE* f, const char* temporary, const char* destination) {
    return commit(f, temporary, destination, true);
}

void DiscardFresh(FILE* f, const char* temporary) {
    if (f) std::fclose(f);
    unlink(temporary);
}

bool WriteFileAtomically(const char* path, const void* data, size_t size, int mode) {
    const std::string temporary = std::string(path) + ".tmp";
    FILE* f = CreateFresh(temporary.c_str(), mode);
    if (!f) return false;
    if (size > 0 && std::fwrite(data, 1, size, f) != size) {
        DiscardFresh(f, temporary.c_str());
        return false;
    }
    return CommitFresh(f, temporary.c_str(), path);
}
