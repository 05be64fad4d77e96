// Runs a program and writes the most memory it held, in KiB, to a file:
//
//     peak-rss OUTPUT PROGRAM [ARG...]
//
// A process's peak as wait4 gives it includes the memory of the process it
// was started from (the kernel counts the image it replaced at exec), so a
// test process that held hundreds of MiB cannot measure a child directly.
// This small program starts the child itself, so that the child's peak is
// its own. Standard input, output and error pass through; the exit status
// is the child's (128 + the signal when a signal ended it).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: peak-rss OUTPUT PROGRAM [ARG...]\n");
    return 2;
  }
  const pid_t pid = fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 127;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) return 127;
  std::fprintf(out, "%ld\n", usage.ru_maxrss);
  std::fclose(out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
