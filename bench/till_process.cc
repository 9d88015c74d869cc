// Starting and stopping the till; see till_process.h.
#include "bench/till_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace quorel::bench {
namespace {

// Five minutes, as the limit for the first line to arrive.
constexpr int kStartTimeoutMs = 300000;

// Variables that would change where the till keeps its data, whether it
// syncs, or whether it opens a window.
bool Replaced(std::string_view entry) {
  for (std::string_view name :
       {"LOCALAPPDATA=", "XDG_RUNTIME_DIR=", "QUOREL_HEADLESS=", "QUOREL_TOKEN=", "QUOREL_SERVER=",
        "DISPLAY=", "WAYLAND_DISPLAY=", "WINEPREFIX="}) {
    // Matches by prefix, so "DISPLAY=:0" is dropped but a variable that only ends in one of these
    // names is kept.
    if (entry.substr(0, name.size()) == name) return true;
  }
  return false;
}

}  // namespace

TillProcess::TillProcess(std::string program, std::string folder, std::string launcher)
    : program_(std::move(program)), folder_(std::move(folder)), launcher_(std::move(launcher)) {}

TillProcess::~TillProcess() { Stop(); }

void TillProcess::Start() {
  const std::string runtime = folder_ + "/runtime";
  mkdir(runtime.c_str(), 0700);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    // The token, server and display variables are dropped and never re-added, so the till starts
    // with none of them.
    if (!Replaced(*e)) env.emplace_back(*e);
  }
  if (launcher_.empty()) {
    env.push_back("LOCALAPPDATA=" + folder_);
  } else {
    env.push_back("WINEPREFIX=" + folder_ + "/wineprefix");
  }
  env.push_back("XDG_RUNTIME_DIR=" + runtime);
  env.push_back("QUOREL_HEADLESS=1");
  std::vector<char*> envp;
  // envp points into the strings of env, so env must stay unchanged until execve.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string log = folder_ + "/till.log";
  const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  std::vector<char*> argv;
  if (!launcher_.empty()) argv.push_back(const_cast<char*>(launcher_.c_str()));
  argv.push_back(const_cast<char*>(program_.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // Only calls that are safe after fork until exec. The till ends with
    // the benchmark, however the benchmark ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent ended before prctl ran, the death signal would never come, so the child gives
    // up.
    if (getppid() != parent) _exit(127);
    dup2(out[1], 1);
    if (logFd >= 0) dup2(logFd, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // Saved before close, which may overwrite errno.
  const int error = errno;
  ::close(out[1]);
  if (logFd >= 0) ::close(logFd);
  if (pid_ < 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start " + program_ + ": " + std::strerror(error));
  }
  stdoutFd_ = out[0];

  std::string line;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  while (line.empty() || line.back() != '\n') {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{stdoutFd_, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) == 0) {
      Stop();
      throw std::runtime_error("the till printed no address in time (see " + log + ")");
    }
    char c;
    // Reads one byte at a time so that nothing after the first line is taken from the pipe.
    ssize_t n = read(stdoutFd_, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Stop();
      throw std::runtime_error("the till ended before printing its address (see " + log + ")");
    }
    line.push_back(c);
  }
  size_t colon = line.rfind(':');
  port_ = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
  if (port_ <= 0) {
    Stop();
    throw std::runtime_error("the till printed no address: " + line);
  }
}

void TillProcess::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // waitpid returns 0 while the child still runs. The loop polls every 5 ms for up to 10
    // seconds.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Reset so that a second Stop, such as the one in the destructor, sends no signal.
    pid_ = -1;
  }
  if (stdoutFd_ >= 0) ::close(stdoutFd_);
  stdoutFd_ = -1;
  port_ = 0;
}

size_t TillProcess::ResidentBytes() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // "VmRSS:   12345 kB": stoull skips the spaces and stops at " kB", giving 12345 × 1024 bytes.
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  throw std::runtime_error("no VmRSS for the till");
}

double TillProcess::CpuSeconds() const {
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The name in parentheses may hold spaces: the fields are counted after it.
  const size_t nameEnd = line.rfind(')');
  if (nameEnd == std::string::npos) throw std::runtime_error("no processor times for the till");
  std::istringstream fields(line.substr(nameEnd + 1));
  std::string field;
  unsigned long long user = 0, system = 0;
  // The first field after ')' is field 3. Fields 14 and 15 are user and system time in clock
  // ticks. A shorter line fails the stream and throws.
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) user = std::stoull(field);
    if (n == 15) system = std::stoull(field);
  }
  if (!fields) throw std::runtime_error("no processor times for the till");
  // For example, 250 ticks at 100 ticks per second gives 2.5 seconds.
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace quorel::bench
