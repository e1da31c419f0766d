// The files velkaris-sim reads and writes.  Every write and every close is
// checked, so that a full disk or a folder that is not there is reported
// ("velkaris-sim: cannot write FILE: REASON") instead of leaving an empty or
// short file behind a run that says it succeeded.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// `path` taken relative to the folder the runner was started in (it enters
// the game's directory later); an absolute path as it is.
std::string AbsolutePath(const std::string& path);

// Reads the whole file at `path`, at most `limit` bytes; false with the
// reason (a missing file, a folder or a disk, more than `limit` bytes, a
// read error) when it cannot.  A pipe or a device is read up to the limit.
bool ReadWholeFile(const std::string& path, size_t limit, std::string* text, std::string* reason);

// Says "velkaris-sim: cannot write PATH: REASON" on standard error.
void ReportUnwritable(const std::string& path, const std::string& reason);

// Opens `path` for writing; null, with the message above, when it cannot.
FILE* OpenOutput(const std::string& path, const char* mode = "w");

// Flushes and closes `out` (standard output is flushed and left open).
// False, with the message above naming `path`, when any write to it since
// it was opened, the flush or the close failed.
bool CloseOutput(FILE* out, const std::string& path);

// Writes `size` bytes as the whole file at `path`, checked as above.
bool WriteOutputFile(const std::string& path, const void* data, size_t size);

// True when the folder `path` would be created in exists; otherwise false
// with the message above, before anything has been written anywhere.
bool OutputFolderExists(const std::string& path);
// The same, and `path` itself is not a folder: an output written only at
// the end of a run is checked with it before the run starts.
bool OutputPathUsable(const std::string& path);
