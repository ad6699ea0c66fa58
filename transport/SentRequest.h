// A request already sent whose answer is still to be read: an execution
// sent ahead, or the next piece of a result stream asked for ahead. The
// connection reads such answers in the order the requests left, before any
// other request, so the answers stay in step.
#pragma once

#include <exception>

#include "transport/RemoteError.h"

class SentRequest {
 public:
  virtual ~SentRequest() = default;
  bool InFlight() const { return inFlight_; }

  // Set by the connection when the request is queued, cleared when its
  // answer is read or nobody waits for it any more.
  void SetInFlight(bool inFlight) { inFlight_ = inFlight; }
  // Reads the answer for the connection: the error is kept (RaiseAnswerError
  // hands it out later); false when the stream is out of step afterwards
  // (anything but a whole error answer from the server).
  bool ReadAnswerAhead() {
    try {
      ReadAnswer();
      return true;
    } catch (const ServerErrorAnswer&) {
      answerError_ = std::current_exception();
      return true;
    } catch (...) {
      answerError_ = std::current_exception();
      return false;
    }
  }
  // The error another request's broken answer left for this one.
  void KeepAnswerError(std::exception_ptr error) { answerError_ = std::move(error); }
  std::exception_ptr AnswerError() const { return answerError_; }

 protected:
  // Reads the answer from the connection's reader; raises its error.
  virtual void ReadAnswer() = 0;
  // Raises (and forgets) the kept error.
  void RaiseAnswerError() {
    if (!answerError_) return;
    std::exception_ptr error = answerError_;
    answerError_ = nullptr;
    std::rethrow_exception(error);
  }
  void ForgetAnswerError() { answerError_ = nullptr; }

 private:
  bool inFlight_ = false;           // sent, answer not read yet
  std::exception_ptr answerError_;  // the error of an answer read ahead
};
