// The state file velkaris-sim writes when a run ends: one "name value" line
// per value.
#pragma once

#include <cstdio>

void WriteSimState(FILE* out, long frames);
