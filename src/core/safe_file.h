// Files that are written whole or not at all.
//
// Every file the game keeps is written under a temporary name beside its
// final one and switched in by a rename once it is whole on storage.  The
// temporary file is always created new: a leftover of that name, or a link
// someone planted there, is removed first, and the creation neither
// follows a link nor opens a file that is already there, so nothing
// outside the player's folder is ever written through it.
#pragma once

#include <cstddef>
#include <cstdio>

// Creates path for writing, new and exclusive, with permissions `mode`
// (less the umask): a file or link of that name is removed first.  Returns
// null when it cannot, with errno set.
FILE* CreateFresh(const char* path, int mode = 0644);

// Finishes a file made by CreateFresh and gives it its final name: every
// write must have succeeded (the stream's error flag is checked, since
// stdio drops a buffer whose write failed), then the file is flushed,
// synced and closed, renamed over destination and the folder synced.  On
// any failure before the rename the temporary file is removed and false
// comes back; the destination is then as it was.  f is closed either way.
bool CommitFresh(FILE* f, const char* temporary, const char* destination);

// The same, except that an existing destination is never replaced: then
// false comes back with errno EEXIST, the temporary file removed.  Two
// writers racing to make a file thus agree on the first one's.
bool CommitFreshNew(FILE* f, const char* temporary, const char* destination);

// Closes a file made by CreateFresh and removes it, keeping nothing.
void DiscardFresh(FILE* f, const char* temporary);

// Writes size bytes to path through "path.tmp" with the two above; a
// secret is written with mode 0600, so it is never readable by others.
bool WriteFileAtomically(const char* path, const void* data, size_t size, int mode = 0644);

// Syncs the folder that holds path, so that renames and removals in it
// reach storage.  Returns false when it cannot be synced.
bool SyncFolderOf(const char* path);
