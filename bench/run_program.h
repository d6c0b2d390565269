#pragma once
// Runs the archivers that make the benchmark's packs (arc, arj, jlha, 7z),
// found on PATH, never through a shell.
#include <filesystem>
#include <string>
#include <vector>

namespace qx::bench {

// Runs argv in dir with its output (both streams) to log: its exit status
// (128 + the signal when one ended it), or -1 when it cannot be started.
int RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& dir,
               const std::filesystem::path& log);

// The same, and on failure lines naming the program with what it said
// added to problem.
bool RunOrSay(const std::vector<std::string>& argv, const std::filesystem::path& dir, const std::filesystem::path& log,
              std::string* problem);

}  // namespace qx::bench
