// Starts a program with a signal that has already come: the signal is given its default
// action, blocked, raised and left pending across the start of the program. Only a
// program that takes the signal from its first instant (and lets it through) sees it,
// the earliest moment any signal can reach a program.
//
//   pending_signal_start SIGNAL PROGRAM [ARGUMENTS...]   SIGNAL: TERM, INT, HUP, QUIT or USR1
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
  const struct {
    const char* name;
    int number;
  } known[] = {{"TERM", SIGTERM}, {"INT", SIGINT}, {"HUP", SIGHUP}, {"QUIT", SIGQUIT}, {"USR1", SIGUSR1}};
  int chosen = 0;
  for (const auto& entry : known) {
    if (argc >= 3 && std::strcmp(argv[1], entry.name) == 0) {
      chosen = entry.number;
    }
  }
  if (chosen == 0) {
    std::fprintf(stderr, "usage: pending_signal_start TERM|INT|HUP|QUIT|USR1 PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  // A script's background job starts with SIGINT and SIGQUIT ignored; the program is to
  // meet the signal as one started from a terminal would.
  signal(chosen, SIG_DFL);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, chosen);
  sigprocmask(SIG_BLOCK, &blocked, nullptr);
  raise(chosen);
  execv(argv[2], argv + 2);
  std::perror(argv[2]);
  return 127;
}
