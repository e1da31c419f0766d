/*
 * Reads the process's resident size from /proc and samples it when a playback ends and again when
 * the report is written.
 */
#include "sim_memory.h"

#include <unistd.h>

long ResidentKiB() {
    // statm gives sizes in pages: total program size, then resident.
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long size = 0, resident = -1;
    if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = -1;
    std::fclose(f);
    if (resident < 0) return -1;
    // With pages of 4096 bytes, 500 pages give 2000 KiB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void PlaybackMemoryWatch::AfterFrame(int playMode) {
    const bool playing = playMode == 2;
    // Counts the change from playing to not playing, so a playback still running at the end is not
    // included.
    if (playing_ && !playing) {
        ++playbacks_;
        if (firstKiB_ < 0) firstKiB_ = ResidentKiB();
    }
    playing_ = playing;
}

void PlaybackMemoryWatch::Write(FILE* out) const {
    std::fprintf(out, "playbacks %ld\n", playbacks_);
    std::fprintf(out, "rssAfterFirstPlaybackKiB %ld\n", firstKiB_);
    std::fprintf(out, "rssAfterLastFrameKiB %ld\n", ResidentKiB());
}
