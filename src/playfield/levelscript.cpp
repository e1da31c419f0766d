#include "playfield/levelscript.h"

#include <SDL.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <strings.h>

#include "core/log.h"
#include "core/paths.h"
#include "core/screen.h"

char snames[kMaxScripts][kScriptNameSize];
int32_t NumBackLevels = 0;
LevelScript ObjBack;

// Counts above this are refused as damaged files rather than allocated.
static const int32_t kMaxListLength = 65536;

void loadScripts() {
    NumBackLevels = 0;
    DIR* dir = opendir(DataPath("bscript"));
    if (!dir) return;
    while (NumBackLevels < kMaxScripts) {
        struct dirent* entry = readdir(dir);
        if (!entry) break;
        const char* dot = std::strrchr(entry->d_name, '.');
        if (!dot || strcasecmp(dot, ".lev") != 0) continue;
        // "bscript/" plus the name must fit an entry with its terminator.
        if (std::strlen(entry->d_name) > kScriptNameSize - 1 - 8) continue;
        std::snprintf(snames[NumBackLevels], kScriptNameSize, "bscript/%s", entry->d_name);
        ++NumBackLevels;
    }
    closedir(dir);
}

void FreeLevelScript() {
    std::free(ObjBack.edgeColours);
    std::free(ObjBack.fillColours);
    std::free(ObjBack.shipColourList);
    ObjBack.edgeColours = nullptr;
    ObjBack.fillColours = nullptr;
    ObjBack.shipColourList = nullptr;
    // No count may promise entries of a released list.
    ObjBack.numColourPairs = 0;
    ObjBack.numShipColours = 0;
}

// Reads the next data line: skips blank lines and # comments.  Returns a
// pointer to the line's first non-blank character, or null at end of file.
// A line longer than 254 characters is read as several lines.
static char* next_data_line(FILE* f, char* buf, int size) {
    while (std::fgets(buf, size, f)) {
        char* p = buf;
        while (*p && std::isspace((unsigned char)*p)) ++p;
        if (*p == 0 || *p == '#') continue;
        return p;
    }
    return nullptr;
}

// Splits up to max white-space separated tokens and converts each like atoi;
// missing tokens count as 0.
static void read_numbers(const char* line, int* out, int max) {
    char copy[256];
    std::snprintf(copy, sizeof copy, "%s", line);
    char* save = nullptr;
    char* tok = strtok_r(copy, " \t\r\n\v\f", &save);
    for (int i = 0; i < max; ++i) {
        out[i] = tok ? std::atoi(tok) : 0;
        if (tok) tok = strtok_r(nullptr, " \t\r\n\v\f", &save);
    }
}

static uint16_t map_colour(int r, int g, int b) {
    // Each component keeps its low 8 bits: 256 becomes 0, -1 becomes 255.
    return (uint16_t)SDL_MapRGB(screenBufferH->format, (Uint8)(r & 0xFF), (Uint8)(g & 0xFF),
                                (Uint8)(b & 0xFF));
}

static int32_t first_number(const char* line) {
    int v = 0;
    read_numbers(line, &v, 1);
    return v;
}

// Allocates a zeroed list for count entries; counts of 0 or less need none.
static bool allocate_list(int32_t count, uint16_t** list) {
    *list = nullptr;
    if (count <= 0) return true;
    if (count > kMaxListLength) return false;
    *list = (uint16_t*)std::calloc((size_t)count, sizeof(uint16_t));
    return *list != nullptr;
}

static int fail(FILE* f, const char* path, const char* what) {
    std::printf("LEV file error with file %s (%s).", path, what);
    std::fclose(f);
    return 0;
}

int loadscript_background(const char* path) {
    FreeLevelScript();
    FILE* f = std::fopen(DataPath(path), "r");
    if (!f) {
        std::printf("Couldn't open LEV file %s.", path);
        return 0;
    }
    char buf[256];

    char* line = next_data_line(f, buf, 255);
    if (!line) return fail(f, path, "invalid background filename");
    LogNote("Background Image: %s", line);
    std::sscanf(line, "%255s", ObjBack.backgroundFile);

    line = next_data_line(f, buf, 255);
    if (!line) return fail(f, path, "invalid foreground colour number");
    LogNote("number of colours: %s", line);
    int32_t pairs = first_number(line);
    ObjBack.numColourPairs = 0;
    if (!allocate_list(pairs, &ObjBack.edgeColours) || !allocate_list(pairs, &ObjBack.fillColours)) {
        FreeLevelScript();
        return fail(f, path, "invalid foreground colour number");
    }
    for (int32_t i = 0; i < pairs; ++i) {
        line = next_data_line(f, buf, 255);
        if (!line) return fail(f, path, "invalid colour pair triplet");
        int v[6];
        read_numbers(line, v, 6);
        ObjBack.edgeColours[i] = map_colour(v[0], v[1], v[2]);
        ObjBack.fillColours[i] = map_colour(v[3], v[4], v[5]);
        ObjBack.numColourPairs = i + 1;
    }

    line = next_data_line(f, buf, 255);
    if (!line) return fail(f, path, "invalid ship colour num");
    int32_t ships = first_number(line);
    ObjBack.numShipColours = 0;
    if (!allocate_list(ships, &ObjBack.shipColourList)) return fail(f, path, "invalid ship colour num");
    for (int32_t i = 0; i < ships; ++i) {
        line = next_data_line(f, buf, 255);
        if (!line) return fail(f, path, "invalid colour triplet");
        int v[3];
        read_numbers(line, v, 3);
        ObjBack.shipColourList[i] = map_colour(v[0], v[1], v[2]);
        ObjBack.numShipColours = i + 1;
    }
    std::fclose(f);
    return 1;
}
