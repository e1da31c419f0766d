// Changing a high score table in one step.
//
// A table is five entry files (HiScore/cle01..cle05 for Classic Easy), and
// an insertion changes several of them.  So that a stop at any point
// leaves either the old table or the new one, never a mix:
//   1. every rank that gets other contents has them staged beside it as
//      "<entry>.new" (a hard link to the entry moving there, or a copy
//      where the file system has no links), synced;
//   2. the change is committed by writing the table's journal,
//      "<table>.journal" (written aside and renamed in), which names what
//      each rank becomes;
//   3. the journal is carried out: each staged file is renamed over its
//      rank, ranks that become empty are removed, and the journal goes.
// A stop before 2 leaves the old table (start-up removes the staged
// files); a stop after it leaves a journal that start-up carries out
// again.  Every step of 3 can be repeated, so carrying it out twice is
// harmless.
//
// The journal is 28 bytes of text: the line "velkaris table change", then
// a line of five letters, one per rank from 1 to 5, each a TableRankChange.
// Anything else is no journal: the change it would name was never made.
#pragma once

#include <string>

// What a rank becomes.
enum TableRankChange : char {
    RANK_KEEPS = 'k',   // stays as it is
    RANK_STAGED = 'n',  // takes its staged "<entry>.new"
    RANK_EMPTIES = 'e', // its entry is removed
};

// The path of rank 1..5 of the table whose file names begin with prefix
// ("HiScore/cle" for Classic Easy).
std::string TableEntryPath(const std::string& prefix, int rank);

// Stages source as the next contents of rank: a hard link when the file
// system has them, else a synced copy.  Returns false when it could not.
bool TableStage(const std::string& prefix, int rank, const std::string& source);

// Commits and carries out a change whose staged files are all in place:
// changes[0..4] for ranks 1..5.  Returns false, with the table as it was
// and the staged files removed, when the commit could not be written.
// Once it is committed the change happens, now or at the next start.
bool TableCommit(const std::string& prefix, const char changes[5]);

// Removes whatever staged files a change that was never committed left.
void TableDropStaged(const std::string& prefix);

// At start: carries out a committed change of the table that a stop
// interrupted, then removes leftover staged and temporary files.
void TableRecover(const std::string& prefix);
