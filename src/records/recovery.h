// Putting the player's records back in order after a stop.
//
// Every save (a finished recording, a high score table change, the
// settings) is written aside and switched in by a rename, or, for a table,
// committed by a small journal.  A save that was stopped part way leaves
// its temporary files and perhaps a committed journal behind; this puts
// the folder back to the last whole state.
#pragma once

// Finishes a committed table change, then removes every temporary file a
// stopped save left in the working folder and in HiScore/ (the names the
// game itself writes; nothing else is touched).  Only the
// process that holds the folder's lock may call it: another copy's save
// may be in progress.
void RecoverRecords();
