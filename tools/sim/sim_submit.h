// velkaris-sim submit: sends replays to the public score server and waits
// for its verdicts.  Replays that could not be sent wait in the player
// folder's outbox/ and go first on the next call; the player's token, which
// holds the names they claimed, is kept in the folder's public-token.
#pragma once

#include <map>
#include <string>

#include "sim_options.h"

// Exit statuses of submit; of several results the highest in this order
// decides: unreachable, then refused, then still queued, then verified.
enum SubmitStatus {
    SUBMIT_ALL_VERIFIED = 0,
    SUBMIT_REFUSED = 1,     // a verdict or answer against a game, or a local refusal
    SUBMIT_UNREACHABLE = 2, // a game was kept in the outbox
    SUBMIT_QUEUED = 3,      // the server still had a game queued when the wait ran out
};

// Runs the command; returns its exit status.
int RunSubmit(const SimOptions& options);

// velkaris-sim token: prints the player's token (made as submit makes it
// when the folder has none), or with options.importToken takes that one in
// its place (the one replaced kept as public-token.previous).  0 when done,
// 1 when the token cannot be read or written, 2 for a text that is not a
// token.
int RunToken(const SimOptions& options);

// Reads a JSON object of plain members (strings, numbers, true, false,
// null) into name -> value, strings unescaped.  False when the text is not
// such an object.
bool ParseFlatJson(const std::string& text, std::map<std::string, std::string>* out);

// A text from the server made fit for one line of a terminal: control
// characters become spaces, and it is cut at 200 characters.
std::string OneLine(const std::string& text);
