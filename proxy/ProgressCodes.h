// The progress callback that Run and StartAndroidEmulator hand to the server:
// each call carries an array whose first element is its kind.
#pragma once

namespace progresscode {
constexpr int kAskCancel = 2;  // [2]: cancel? An answer of kGoOn goes on; any other cancels.
constexpr int kCompleted = 3;  // [3]: the operation ended
constexpr int kGoOn = 1;
}  // namespace progresscode
