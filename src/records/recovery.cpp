#include "records/recovery.h"

#include "records/replay.h"

void RecoverRecords() { HostRemoveLeftoverRecordings(); }
