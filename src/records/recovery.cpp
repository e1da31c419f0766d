#include "records/recovery.h"

#include <unistd.h>

#include "core/safe_file.h"
#include "records/replay.h"
#include "records/table_change.h"

void RecoverRecords() {
    static const char* const kTables[6] = {"HiScore/cle", "HiScore/clh", "HiScore/are",
                                           "HiScore/arh", "HiScore/ade", "HiScore/adh"};
    for (const char* table : kTables) TableRecover(table);
    // A game stopped before its end: its recording was never a replay.
    HostRemoveLeftoverRecordings();
    // The settings files are written aside and renamed in; a stop before
    // the rename leaves the old file whole and this one behind.
    unlink("Velkaris.cfg.tmp");
    unlink("desktop.cfg.tmp");
    SyncFolderOf("Velkaris.cfg");
}
