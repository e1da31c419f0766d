#include "core/folder_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const kFolderLockFile = "velkaris.lock";

namespace {

int lockFd = -1;

FolderLockResult fail(std::string* error, const char* what, int why) {
    *error = std::string("cannot ") + what + " " + kFolderLockFile + ": " + std::strerror(why);
    return FOLDER_ERROR;
}

}  // namespace

FolderLockResult LockWorkingFolder(std::string* error) {
    if (lockFd >= 0) return FOLDER_LOCKED;
    // Opening an existing lock file changes nothing in the folder, so a
    // copy that finds the folder busy leaves it exactly as it was.  A link
    // in its place is never followed (a dangling one would otherwise have
    // the file made wherever it points), and only a file this process
    // made itself is taken away again when the lock cannot be had.
    const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    bool created = false;
    int fd = open(kFolderLockFile, flags);
    if (fd < 0 && errno == ENOENT) {
        fd = open(kFolderLockFile, flags | O_CREAT | O_EXCL, 0600);
        created = fd >= 0;
        // Another copy made it in between: open that one.
        if (fd < 0 && errno == EEXIST) fd = open(kFolderLockFile, flags);
    }
    if (fd < 0 && errno == ELOOP) {
        *error = std::string("cannot lock ") + kFolderLockFile + ": it is a symbolic link";
        return FOLDER_ERROR;
    }
    if (fd < 0) return fail(error, "open", errno);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int why = errno;
        close(fd);
        return fail(error, "lock", why);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        *error = std::string("cannot lock ") + kFolderLockFile + ": it is not a regular file";
        return FOLDER_ERROR;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        // A busy lock is another copy's, even on a file made just now.
        if (why == EWOULDBLOCK) {
            close(fd);
            return FOLDER_BUSY;
        }
        if (created) unlink(kFolderLockFile);
        close(fd);
        return fail(error, "lock", why);
    }
    lockFd = fd;
    return FOLDER_LOCKED;
}

void UnlockWorkingFolder() {
    if (lockFd < 0) return;
    close(lockFd);  // closing the only descriptor drops the lock
    lockFd = -1;
}
