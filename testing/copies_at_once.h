#pragma once
// Copies of the program, as separate processes, each doing its turn at the same moment
// round after round: as two copies saving one settings file together. Each copy is a
// child forked before it builds anything, so no thread of the test program is copied.

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace qarn::test {

// A copy's turn in round `round` (from 0); it throws to say it failed.
using CopyTurn = std::function<void(int round)>;

// Forks `copies` children; child `copy` calls `start(copy)` once and then, each round,
// the turn it returned, all copies released together. After each round `check(round)`
// runs in this process, and a false stops the rounds. The children end (their objects
// destroyed, as a close destroys them) when the rounds do. Returns what went wrong: a
// child that failed a turn, died or did not end well; empty when nothing did.
inline std::string RunCopiesAtOnce(int copies, int rounds, const std::function<CopyTurn(int copy)>& start,
                                   const std::function<bool(int round)>& check) {
  struct Child {
    pid_t pid = -1;
    int go = -1;    // a byte per round; closed: end
    int done = -1;  // 'y' or 'n' per round
  };
  std::vector<Child> children;
  std::string problem;
  for (int copy = 0; copy < copies; ++copy) {
    int go[2];
    int done[2];
    if (::pipe(go) != 0 || ::pipe(done) != 0)
      return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      ::close(done[0]);
      for (const Child& earlier : children) {
        ::close(earlier.go);
        ::close(earlier.done);
      }
      int status = 0;
      {
        CopyTurn turn;
        try {
          turn = start(copy);
        } catch (...) {
          ::_exit(3);
        }
        char byte = 0;
        for (int round = 0; ::read(go[0], &byte, 1) == 1; ++round) {
          char result = 'y';
          try {
            turn(round);
          } catch (...) {
            result = 'n';
            status = 1;
          }
          if (::write(done[1], &result, 1) != 1)
            ::_exit(4);
        }
      }
      ::_exit(status);
    }
    ::close(go[0]);
    ::close(done[1]);
    children.push_back({pid, go[1], done[0]});
    if (pid < 0)
      return "no fork";
  }
  for (int round = 0; round < rounds && problem.empty(); ++round) {
    for (const Child& child : children) {
      const char byte = 'g';
      if (::write(child.go, &byte, 1) != 1)
        problem = "a copy is gone before round " + std::to_string(round);
    }
    for (const Child& child : children) {
      char result = 0;
      pollfd waiting{child.done, POLLIN, 0};
      if (::poll(&waiting, 1, 120000) != 1 || ::read(child.done, &result, 1) != 1)
        problem = "a copy did not finish round " + std::to_string(round);
      else if (result != 'y')
        problem = "a copy's turn failed in round " + std::to_string(round);
    }
    if (problem.empty() && !check(round))
      problem = "the check failed in round " + std::to_string(round);
  }
  for (Child& child : children) {
    ::close(child.go);
    ::close(child.done);
    int status = 0;
    if (::waitpid(child.pid, &status, 0) != child.pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      if (problem.empty())
        problem = "a copy ended with status " + std::to_string(status);
    }
  }
  return problem;
}

}  // namespace qarn::test
