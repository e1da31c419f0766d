// Structured logs: one JSON object a line on standard error, so that a
// collector can read them without parsing prose.  Never give a token here.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace server {

// Adds "time" (ISO-8601 UTC) and writes the line whole, under a lock, so
// the lines of several threads never interleave.
void LogLine(nlohmann::json fields);

// Milliseconds since 1970 as "2027-01-15T12:00:00.000Z".
std::string IsoTime(int64_t ms);
int64_t NowMs();

}  // namespace server
