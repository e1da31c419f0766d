/* dup, dup2 and close for the runner under Node (emscripten's NODERAWFS).
 *
 * The runner's `verify` sends the game's messages to standard error while
 * it plays, with dup and dup2 on standard output, as on Linux.  emscripten
 * 3.1.6 cannot duplicate the standard streams on Node's file system (dup
 * fails, and closing a duplicate closes the file itself), so here a
 * duplicate is a second entry for the same open file, and closing it only
 * drops that entry. */
#include <emscripten.h>
#include <errno.h>

EM_JS(int, node_dup_to, (int from, int to), {
  var stream = FS.getStream(from);
  if (!stream) return -1;
  if (to >= 0 && FS.getStream(to)) FS.closeStream(to);
  var copy = FS.createStream(stream, to < 0 ? 0 : to, to < 0 ? 4096 : to);
  copy.duplicate = true;
  return copy.fd;
});

EM_JS(int, node_is_open, (int fd), { return FS.getStream(fd) ? 1 : 0; });

EM_JS(int, node_close, (int fd), {
  var stream = FS.getStream(fd);
  if (!stream) return -1;
  if (stream.duplicate) FS.closeStream(fd);
  else FS.close(stream);
  return 0;
});

static int checked(int result)
{
    if (result < 0) errno = EBADF;
    return result;
}

int dup(int fd) { return checked(node_dup_to(fd, -1)); }

int dup2(int from, int to)
{
    if (from == to) return checked(node_is_open(from) ? to : -1);
    return checked(to < 0 ? -1 : node_dup_to(from, to));
}

int close(int fd) { return checked(node_close(fd)); }
