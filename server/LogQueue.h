// Log lines handed to a writer thread, so a session never waits on a slow or
// stalled log (a stderr nobody reads). Past a bound, lines are dropped and
// their number is logged once the writer catches up.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class LogQueue {
 public:
  // write receives each line on the writer thread.
  explicit LogQueue(std::function<void(const std::string&)> write, size_t maxLines = 1000);
  // Gives the writer up to a second to write what is queued; a writer stuck
  // on a stalled stream is left behind.
  ~LogQueue();
  LogQueue(const LogQueue&) = delete;
  LogQueue& operator=(const LogQueue&) = delete;

  // Never blocks on the writer.
  void Add(std::string line);

 private:
  struct State;
  std::shared_ptr<State> state_;  // shared with the writer thread, which may outlive this
};

// A client-supplied text made fit for a log line: the first line only,
// non-printable bytes as "\xNN", at most maxBytes of it.
std::string LogExcerpt(const std::string& text, size_t maxBytes = 200);
