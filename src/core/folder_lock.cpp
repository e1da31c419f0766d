#include "core/folder_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

const char* const kFolderLockFile = "velkaris.lock";

namespace {

int lockFd = -1;

}  // namespace

FolderLockResult LockWorkingFolder(std::string* error) {
    if (lockFd >= 0) return FOLDER_LOCKED;
    // Opening an existing lock file changes nothing in the folder, so a
    // copy that finds the folder busy leaves it exactly as it was.
    int fd = open(kFolderLockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = std::string("cannot open ") + kFolderLockFile + ": " + std::strerror(errno);
        return FOLDER_ERROR;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        close(fd);
        if (why == EWOULDBLOCK) return FOLDER_BUSY;
        *error = std::string("cannot lock ") + kFolderLockFile + ": " + std::strerror(why);
        return FOLDER_ERROR;
    }
    lockFd = fd;
    return FOLDER_LOCKED;
}

void UnlockWorkingFolder() {
    if (lockFd < 0) return;
    close(lockFd);  // closing the only descriptor drops the lock
    lockFd = -1;
}
