// Runs code that must fail with a RemoteError and hands the error back, so
// a test can look at its code and text. Header only. Test code only.
#pragma once

#include <gtest/gtest.h>

#include "transport/RemoteError.h"

namespace testsupport {

// The RemoteError f raised; when it raised none, a failure of the test and
// an error with code -1 and no text.
template <typename F>
RemoteError CatchRemote(F f) {
  try {
    f();
  } catch (const RemoteError& e) {
    return e;
  }
  ADD_FAILURE() << "no RemoteError";
  return RemoteError(-1, "");
}

}  // namespace testsupport
