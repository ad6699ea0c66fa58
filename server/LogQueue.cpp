/*
 * Lines passed to Add are queued under one mutex and written by a detached thread, which calls
 * write outside the lock so a slow writer never holds up Add. The queue state lives in a
 * shared_ptr held by both the LogQueue and the thread, so the thread can keep running after the
 * destructor returns. When the queue is full, Add only counts the line as dropped, and the writer
 * reports that count after it has written the lines ahead of it. The destructor waits for the
 * writer to go idle, then sets stopping so the thread ends once nothing is left.
 */
#include "server/LogQueue.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

struct LogQueue::State {
  std::function<void(const std::string&)> write;
  size_t maxLines = 0;
  std::mutex mutex;
  std::condition_variable wake;     // lines, or stopping
  std::condition_variable drained;  // the queue ran empty
  std::deque<std::string> lines;
  size_t dropped = 0;
  bool stopping = false;
  bool idle = true;

  void Drain() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      // idle is true only when there is nothing to write, and the destructor waits on exactly this
      // flag.
      idle = lines.empty() && dropped == 0;
      if (idle) drained.notify_all();
      wake.wait(lock, [this] { return stopping || !lines.empty() || dropped > 0; });
      // stopping alone does not end the loop: lines queued before the stop are still written
      // first.
      if (lines.empty() && dropped == 0) return;  // stopping with nothing left
      std::string line;
      if (!lines.empty()) {
        line = std::move(lines.front());
        lines.pop_front();
      } else {
        // For example, with maxLines 1000 and five Adds while the queue is full, dropped is 5, and
        // once the queue runs empty this line reads "5 log lines dropped: ...".
        line = std::to_string(dropped) + " log lines dropped: the log was not read in time";
        dropped = 0;
      }
      // Without this, the destructor's predicate could pass while the last line taken is still
      // being written.
      idle = false;
      // The lock is released during write, so Add and the destructor never wait on the stream
      // itself.
      lock.unlock();
      write(line);
      lock.lock();
    }
  }
};

LogQueue::LogQueue(std::function<void(const std::string&)> write, size_t maxLines)
    : state_(std::make_shared<State>()) {
  state_->write = std::move(write);
  state_->maxLines = maxLines;
  // The thread holds its own copy of the shared_ptr, which keeps State alive for as long as Drain
  // runs.
  std::thread([state = state_] { state->Drain(); }).detach();
}

LogQueue::~LogQueue() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->drained.wait_for(lock, std::chrono::seconds(1),
                           [this] { return state_->idle && state_->lines.empty() && state_->dropped == 0; });
  // stopping is set whether the wait succeeded or timed out after one second.
  state_->stopping = true;
  state_->wake.notify_one();
}

void LogQueue::Add(std::string line) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // With maxLines 0, every line is counted as dropped and only the count is ever written.
    if (state_->lines.size() >= state_->maxLines) {
      ++state_->dropped;
      return;
    }
    state_->lines.push_back(std::move(line));
  }
  state_->wake.notify_one();
}

std::string LogExcerpt(const std::string& text, size_t maxBytes) {
  std::string out;
  for (char ch : text) {
    if (ch == '\n' || ch == '\r') break;
    // This check runs only when another character remains, so a text of exactly maxBytes gets no
    // "...". An escape can push the output past maxBytes, for example "ab\x01" with maxBytes 3.
    if (out.size() >= maxBytes) {
      out += "...";
      break;
    }
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 32 && c < 127) {
      out += ch;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}
