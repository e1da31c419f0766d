// One game at a time in a player's folder.
//
// Two copies of the game writing one folder would interleave their replays
// and high score entries (one archives the replay the other is rewriting).
// The first copy holds an exclusive lock on a file in the folder for as long
// as it runs; the system drops the lock when the process ends, however it
// ends, so a crash never leaves the folder locked.  A lock that cannot be
// taken at all (a folder that cannot be written, something other than a
// plain file in the lock file's place) keeps the game out just as a busy
// one does: without the lock no second copy could be kept out.
#pragma once

#include <string>

// The lock file, in the working directory.
extern const char* const kFolderLockFile;

enum FolderLockResult {
    FOLDER_LOCKED,  // taken: this process has the folder until it exits
    FOLDER_BUSY,    // another process holds it
    FOLDER_ERROR,   // the lock file could not be opened or locked
};

// Takes the lock of the working directory.  The lock file is made when it
// is missing; a symbolic link in its place is never followed, and a
// directory, link or other non-regular file there is FOLDER_ERROR.  On
// FOLDER_ERROR, `error` says why, and on anything but FOLDER_LOCKED the
// folder is left as it was found.  Taking it again in the process that
// holds it is FOLDER_LOCKED.
FolderLockResult LockWorkingFolder(std::string* error);
// Lets the lock go (the tests use it; a program simply exits).
void UnlockWorkingFolder();
