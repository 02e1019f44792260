// epsconv's standard streams in binary mode on Windows, set before main
// runs: the C runtime would otherwise turn every LF of the info output and
// the messages into CR LF (and cut an input read from a pipe at its first
// Ctrl-Z), and the tool's bytes must be the same on every platform.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

__attribute__((constructor)) void setBinaryStreams(void) {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace
