/*
 * Reads input files under a size limit and writes output files with each failure reported on
 * standard error. A writer goes through OpenOutput and CloseOutput, or WriteOutputFile for a block
 * of bytes, and must heed the result of the close, since buffered data may fail only then.
 * OutputPathUsable and OutputFolderExists test a path without creating anything.
 */
#include "sim_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Call it before the process changes its directory, since getcwd gives the current one. An empty
// path stays empty, and a failing getcwd leaves the path relative.
std::string AbsolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

bool ReadWholeFile(const std::string& path, size_t limit, std::string* text, std::string* reason) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *reason = std::strerror(errno);
        return false;
    }
    // A folder or a disk is never a script; a pipe or a character device
    // is read, but never past the limit (/dev/zero would not end).
    struct stat st;
    std::string why;
    if (fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        why = std::strerror(EISDIR);
    else if (S_ISBLK(st.st_mode))
        why = "a block device is not a file to read";
    else if (S_ISREG(st.st_mode) && (unsigned long long)st.st_size > limit)
        why = "larger than " + std::to_string(limit) + " bytes";
    text->clear();
    char buffer[65536];
    // The total is tested on every read, because a pipe has no size beforehand and a file can
    // grow: with a limit of 10, ten bytes pass and an eleventh fails.
    while (why.empty()) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) why = std::strerror(errno);
        if (n <= 0) break;
        if (text->size() + (size_t)n > limit) why = "larger than " + std::to_string(limit) + " bytes";
        else text->append(buffer, (size_t)n);
    }
    close(fd);
    // No partial text is handed out with a failure.
    if (!why.empty()) {
        text->clear();
        *reason = why;
        return false;
    }
    return true;
}

void ReportUnwritable(const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "velkaris-sim: cannot write %s: %s\n", path.c_str(), reason.c_str());
}

FILE* OpenOutput(const std::string& path, const char* mode) {
    FILE* out = std::fopen(path.c_str(), mode);
    if (!out) ReportUnwritable(path, std::strerror(errno));
    return out;
}

bool CloseOutput(FILE* out, const std::string& path) {
    // A failed write sets the stream's error flag; the flush below writes
    // what is still buffered again and gives the reason.
    const bool failed_before = std::ferror(out) != 0;
    errno = 0;
    const bool flushed = std::fflush(out) == 0;
    // Kept before fclose can change errno, so the flush's reason wins over the close's.
    int error = errno;
    const bool closed = out == stdout || std::fclose(out) == 0;
    if (error == 0) error = errno;
    if (failed_before || !flushed || !closed) {
        ReportUnwritable(path, error != 0 ? std::strerror(error) : "a write failed");
        return false;
    }
    return true;
}

bool WriteOutputFile(const std::string& path, const void* data, size_t size) {
    FILE* out = OpenOutput(path, "wb");
    if (!out) return false;
    // A write this large bypasses the buffer: its own failure has the reason.
    errno = 0;
    if (std::fwrite(data, 1, size, out) != size) {
        // Saved first, since fclose may change errno.
        const int error = errno;
        std::fclose(out);
        ReportUnwritable(path, error != 0 ? std::strerror(error) : "a write failed");
        return false;
    }
    return CloseOutput(out, path);
}

bool OutputPathUsable(const std::string& path) {
    struct stat st;
    // A path that does not exist yet is fine: stat fails and only its folder is left to check.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        ReportUnwritable(path, std::strerror(EISDIR));
        return false;
    }
    return OutputFolderExists(path);
}

bool OutputFolderExists(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "out.txt" gives ".", "/out.txt" gives "/" and "a/b.txt" gives "a"; without the middle case
    // the root would come out as an empty name.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        ReportUnwritable(path, std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        ReportUnwritable(path, std::strerror(ENOTDIR));
        return false;
    }
    return true;
}
