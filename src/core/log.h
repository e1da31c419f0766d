// Start-up notes for whoever is looking into a problem: which level picture
// a script names, how many colours it has, that start-up got this far.  A
// player never sees them: they are printed on standard output only when the
// game was started with --verbose.  Errors are not notes and are printed
// whatever this says.
#pragma once

extern bool LogVerbose;

// printf to standard output when LogVerbose is set; nothing otherwise.
void LogNote(const char* format, ...) __attribute__((format(printf, 1, 2)));
