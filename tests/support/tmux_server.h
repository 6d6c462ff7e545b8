// A tmux server of a test's own: its socket lies in a directory of its own,
// and the server is ended and the directory removed with the object, also
// when an assertion fails. Should the test process itself be killed (a
// ctest time limit), a watchdog session ends the server, and every program
// running in it, within a second of the process's end.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/setup_runner.h"

class TmuxServer {
 public:
  TmuxServer() : socket_(dir_.File("tmux.sock")) {}
  ~TmuxServer() { Run({"kill-server"}); }  // TempDir then takes the socket away
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  // tmux with the server's socket and no user configuration (the user's
  // own must not change what the test sees).
  ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-f", "/dev/null", "-S", socket_});
    return RunProcess(args, "", 10);
  }

  // A detached session running `command` under sh, in a terminal of the
  // given size; the first one starts the server and its watchdog.
  bool NewSession(const std::string& name, int cols, int rows, const std::string& command) {
    if (!watched_) {
      std::string watch = "while kill -0 " + std::to_string(::getpid()) +
                          " 2>/dev/null; do sleep 1; done; tmux -S '" + socket_ + "' kill-server";
      if (Run({"new-session", "-d", "-s", "qm-watchdog", "sh", "-c", watch}).status != 0) return false;
      watched_ = true;
    }
    return Run({"new-session", "-d", "-x", std::to_string(cols), "-y", std::to_string(rows), "-s",
                name, "sh", "-c", command})
               .status == 0;
  }

 private:
  TempDir dir_;
  std::string socket_;
  bool watched_ = false;
};
