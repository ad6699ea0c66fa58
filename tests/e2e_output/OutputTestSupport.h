// Helpers of the output tests: tdclient started with its standard output on
// a pipe or on a pseudo-terminal and read while it runs, and a loopback relay
// that can hold a transfer in the middle. POSIX only (fork, openpty).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace outputtest {

// tdclient running with its standard output on a pipe, or on a terminal of
// the given width; ended by its process id when the object goes.
class LiveClient {
 public:
  // terminalWidth 0: a pipe; otherwise a pseudo-terminal with that many columns
  // that passes the bytes through unchanged.
  LiveClient(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
             const std::string& cwd, int terminalWidth = 0);
  ~LiveClient();
  LiveClient(const LiveClient&) = delete;
  LiveClient& operator=(const LiveClient&) = delete;

  // Reads until the output so far contains text (true) or ends (false).
  bool ReadUntil(const std::string& text);
  // Takes what the program has written so far, without waiting.
  void ReadAvailable();
  // Reads to the end of the output and waits for the exit; the exit code
  // (-1 when the program did not exit normally).
  int Finish();
  // True while the process has not ended.
  bool Running();
  const std::string& output() const { return output_; }

 private:
  bool ReadSome(int waitMs);
  pid_t pid_ = -1;
  int fd_ = -1;
  int exitCode_ = -1;
  bool reaped_ = false;
  std::string output_;
};

// A relay on 127.0.0.1 in front of a server port. Bytes from the client to
// the server pass until holdAfter of them have passed; then that direction
// stops until Open().
class GateRelay {
 public:
  GateRelay(int serverPort, int64_t holdAfter);
  ~GateRelay();
  GateRelay(const GateRelay&) = delete;
  GateRelay& operator=(const GateRelay&) = delete;
  int port() const { return port_; }
  // Waits until the gate stops bytes from the client; false when it never
  // does (the connection ended first, or nothing moved for two minutes).
  bool WaitUntilHolding();
  void Open();

 private:
  void AcceptLoop();
  void Pump(int from, int to, bool gated);

  int serverPort_;
  int64_t holdAfter_;
  int listenFd_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t passed_ = 0;
  bool holding_ = false;
  bool open_ = false;
  std::atomic<bool> stopping_{false};
  int pumpsEnded_ = 0;
  std::vector<int> sockets_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace outputtest
