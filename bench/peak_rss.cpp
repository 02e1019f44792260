// peak_rss COMMAND [ARGS...]: runs the command and prints its peak
// resident set size in kilobytes on stderr as "peak_rss_kb N", for
// machines without /usr/bin/time. The command's own exit status is
// passed on (127 when it could not be started).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  int status = 0;
  struct rusage usage = {};
  pid_t child;
  if (argc < 2) {
    std::fprintf(stderr, "usage: peak_rss COMMAND [ARGS...]\n");
    return 2;
  }
  child = fork();
  if (child < 0) return 127;
  if (child == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  if (wait4(child, &status, 0, &usage) < 0) return 127;
  std::fprintf(stderr, "peak_rss_kb %ld\n", long(usage.ru_maxrss));
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
