// How long the real program takes to end with a mute tester and a line server that cannot be
// reached: from the close request (SIGTERM, which closes the window as its close button does) to
// the process's exit. The budget is the tester's time-out plus 3 s (the line server's grace).
//
// Usage: exit_bench [SONDRIX] [--timeout MS] [--line URL] [--runs N] [--settle MS]
// Defaults: the sondrix built beside this program, 1000 ms, three line servers that cannot be used:
// a silent one (a local port that takes the connection and never answers, so the login hangs until
// the connect time-out, 5 s by default), a blackholed address (10.255.255.1) and a closed local port;
// 3 runs each, 4000 ms settle (the window is up, the link is polling the mute tester, the uploader
// is in its connect).
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Figure {
  double ms = -1;  // close request to exit; -1: the program ended before it was asked to
  int status = 0;
};

Figure OneExit(const std::string& program, const std::filesystem::path& dir, int timeoutMs,
               const std::string& line, int settleMs) {
  const std::filesystem::path state = dir / "mute.ini";
  std::ofstream(state) << "[sim:0]\nmuted=1\n";
  const std::string records = (dir / "records.sqlite").string();
  const std::string stateText = state.string();
  const std::string timeout = std::to_string(timeoutMs);
  std::vector<std::string> args{program, "--simulate", "--sim-state", stateText, "--timeout", timeout,
                                "--records", records, "--line", line};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The program's own words (the runs left for the line server) are not the figure.
    std::freopen("/dev/null", "w", stderr);
    ::execv(argv[0], argv.data());
    std::_Exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
  Figure f;
  if (::waitpid(pid, &f.status, WNOHANG) == pid) return f;
  const Clock::time_point asked = Clock::now();
  ::kill(pid, SIGTERM);
  ::waitpid(pid, &f.status, 0);
  f.ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
  return f;
}

// A listening socket that never accepts: the kernel completes the handshake, nobody answers the
// login. Returns its port (0 when none could be made); the socket stays open for the whole bench.
int SilentServerPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return 0;
  return ntohs(addr.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = SONDRIX_PROGRAM;
  int timeoutMs = 1000;
  int runs = 3;
  int settleMs = 4000;
  std::vector<std::string> lines;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--timeout") timeoutMs = std::atoi(next().c_str());
    else if (a == "--line") lines.push_back(next());
    else if (a == "--runs") runs = std::atoi(next().c_str());
    else if (a == "--settle") settleMs = std::atoi(next().c_str());
    else program = a;
  }
  if (lines.empty()) {
    if (const int port = SilentServerPort(); port != 0)
      lines.push_back("postgresql://sondrix@127.0.0.1:" + std::to_string(port) + "/line");
    lines.push_back("postgresql://sondrix@10.255.255.1:5432/line");
    lines.push_back("postgresql://sondrix@127.0.0.1:1/line");
  }

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("sondrix-exit-bench-" + std::to_string(::getpid()));
  std::printf("program      %s\ntester       mute, --timeout %d ms\nbudget       %d ms (time-out + 3000)\n",
              program.c_str(), timeoutMs, timeoutMs + 3000);
  int worst = 0;
  bool failed = false;
  for (const std::string& line : lines) {
    for (int r = 0; r < runs; ++r) {
      std::filesystem::remove_all(dir);
      std::filesystem::create_directories(dir);
      const Figure f = OneExit(program, dir, timeoutMs, line, settleMs);
      if (f.ms < 0) {
        std::printf("%-44s run %d: ended before the close request (status %d)\n", line.c_str(), r + 1, f.status);
        failed = true;
        continue;
      }
      const int code = WIFEXITED(f.status) ? WEXITSTATUS(f.status) : 128 + WTERMSIG(f.status);
      std::printf("%-44s run %d: exit after %7.0f ms (exit code %d)\n", line.c_str(), r + 1, f.ms, code);
      worst = std::max(worst, static_cast<int>(f.ms));
    }
  }
  std::filesystem::remove_all(dir);
  std::printf("worst        %d ms of %d ms budget\n", worst, timeoutMs + 3000);
  return failed ? 1 : 0;
}
