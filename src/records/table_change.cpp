#include "records/table_change.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "core/safe_file.h"

namespace {

const char kJournalMagic[] = "velkaris table change\n";

std::string staged_path(const std::string& prefix, int rank) { return TableEntryPath(prefix, rank) + ".new"; }

std::string journal_path(const std::string& prefix) { return prefix + ".journal"; }

bool copy_into(const std::string& source, const std::string& destination) {
    FILE* in = std::fopen(source.c_str(), "rb");
    if (!in) return false;
    FILE* out = CreateFresh(destination.c_str());
    if (!out) {
        std::fclose(in);
        return false;
    }
    bool ok = true;
    char buffer[8192];
    size_t n;
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) ok = std::fwrite(buffer, 1, n, out) == n;
    ok = ok && !std::ferror(in);
    std::fclose(in);
    ok = ok && !std::ferror(out) && std::fflush(out) == 0 && fsync(fileno(out)) == 0;
    ok = std::fclose(out) == 0 && ok;
    if (!ok) unlink(destination.c_str());
    return ok;
}

bool valid_changes(const char* changes) {
    for (int i = 0; i < 5; ++i)
        if (changes[i] != RANK_KEEPS && changes[i] != RANK_STAGED && changes[i] != RANK_EMPTIES) return false;
    return true;
}

// Carries out a committed change.  Each step can be repeated: a staged file
// that is gone was renamed already, and an entry removed twice is absent.
// Returns false when a step failed; the journal must then stay.
bool carry_out(const std::string& prefix, const char changes[5]) {
    bool ok = true;
    for (int rank = 1; rank <= 5; ++rank) {
        const std::string entry = TableEntryPath(prefix, rank);
        if (changes[rank - 1] == RANK_STAGED) {
            const std::string staged = staged_path(prefix, rank);
            if (std::rename(staged.c_str(), entry.c_str()) != 0 && errno != ENOENT) ok = false;
            // rename leaves both names when they are links to one file.
            if (ok) unlink(staged.c_str());
        } else if (changes[rank - 1] == RANK_EMPTIES) {
            if (unlink(entry.c_str()) != 0 && errno != ENOENT) ok = false;
        }
    }
    // The renames reach storage before the journal that repeats them goes.
    return SyncFolderOf(journal_path(prefix).c_str()) && ok;
}

// Reads a journal: true with changes filled when it is whole.
bool read_journal(const std::string& path, char changes[5]) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char text[64] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    const size_t magic = sizeof kJournalMagic - 1;
    if (n != magic + 6 || std::memcmp(text, kJournalMagic, magic) != 0 || text[magic + 5] != '\n') return false;
    std::memcpy(changes, text + magic, 5);
    return valid_changes(changes);
}

}  // namespace

std::string TableEntryPath(const std::string& prefix, int rank) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02d", rank);
    return prefix + digits;
}

bool TableStage(const std::string& prefix, int rank, const std::string& source) {
    const std::string staged = staged_path(prefix, rank);
    if (unlink(staged.c_str()) != 0 && errno != ENOENT) return false;
    // Every kept file is replaced by a rename, never rewritten in place, so
    // a link shares nothing that can change under it.
    if (link(source.c_str(), staged.c_str()) == 0) return true;
    return copy_into(source, staged);
}

void TableDropStaged(const std::string& prefix) {
    for (int rank = 1; rank <= 5; ++rank) unlink(staged_path(prefix, rank).c_str());
}

bool TableCommit(const std::string& prefix, const char changes[5]) {
    const std::string journal = journal_path(prefix);
    std::string text = kJournalMagic;
    text.append(changes, 5);
    text += '\n';
    // The staged links and copies are in the folder before the journal
    // that names them; its rename is the moment the change is made.
    if (!valid_changes(changes) || !SyncFolderOf(journal.c_str()) ||
        !WriteFileAtomically(journal.c_str(), text.data(), text.size())) {
        TableDropStaged(prefix);
        return false;
    }
    // Should a step fail here, the journal stays for the next start.
    if (carry_out(prefix, changes)) {
        unlink(journal.c_str());
        SyncFolderOf(journal.c_str());
    }
    return true;
}

void TableRecover(const std::string& prefix) {
    const std::string journal = journal_path(prefix);
    char changes[5];
    if (read_journal(journal, changes)) {
        // A change that still cannot be carried out waits for the next start.
        if (!carry_out(prefix, changes)) return;
    }
    // Without a whole journal the change was never made: its staged files
    // go, and the table is the old one.
    TableDropStaged(prefix);
    unlink(journal.c_str());
    unlink((journal + ".tmp").c_str());
    for (int rank = 1; rank <= 5; ++rank) unlink((TableEntryPath(prefix, rank) + ".tmp").c_str());
    SyncFolderOf(journal.c_str());
}
