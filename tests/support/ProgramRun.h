#pragma once
// One run of a built program as a shell runs it, for the tests of the command-line programs: its
// words quoted for the shell, standard input empty, standard output and error into files of the
// caller's choosing (read back whole), the exit status as main() returned it.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace sondrix::test {

struct RunResult {
  int status;  // the exit status; -1 when the program did not exit by itself (a signal)
  std::string out;
  std::string err;
};

// `word` as one shell word, whatever it holds.
inline std::string Quoted(const std::string& word) {
  std::string q = "'";
  for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Bytes exactly as on disk ("<missing>" when the file cannot be opened, "<folder>" for a folder).
inline std::string ReadBytes(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return "<folder>";
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// `env` goes before the program as it is (e.g. "env -u LC_ALL LANG=C VAR=value"; may be empty).
inline RunResult RunProgram(const std::string& env, const std::string& program, const std::vector<std::string>& words,
                            const std::string& outPath, const std::string& errPath) {
  std::string command = env.empty() ? Quoted(program) : env + " " + Quoted(program);
  for (const std::string& w : words) command += " " + Quoted(w);
  command += " </dev/null >" + Quoted(outPath) + " 2>" + Quoted(errPath);
  const int raw = std::system(command.c_str());
  const int status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return {status, ReadBytes(outPath), ReadBytes(errPath)};
}

}  // namespace sondrix::test
