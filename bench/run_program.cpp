#include "run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace qx::bench {

int RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& dir,
               const std::filesystem::path& log) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  // posix_spawnp reports a missing program as the child's exit 127.
  return WEXITSTATUS(status);
}

bool RunOrSay(const std::vector<std::string>& argv, const std::filesystem::path& dir, const std::filesystem::path& log,
              std::string* problem) {
  const int status = RunProgram(argv, dir, log);
  if (status == 0) return true;
  std::ostringstream said;
  said << std::ifstream(log).rdbuf();
  std::string command;
  for (const std::string& a : argv) command += (command.empty() ? "" : " ") + a;
  *problem += command +
              (status == -1 || status == 127 ? ": cannot be run (is it installed?)"
                                             : ": failed (status " + std::to_string(status) + ")") +
              (said.str().empty() ? "" : ":\n" + said.str()) + "\n";
  return false;
}

}  // namespace qx::bench
