// SHA-256 of a byte string, as lower-case hex: the outbox of
// `velkaris-sim submit` names each kept replay by it, so the same game is
// kept once whatever file it came from.
#pragma once

#include <string>

std::string Sha256Hex(const std::string& bytes);
