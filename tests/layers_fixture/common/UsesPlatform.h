// A file that breaks the layering rules (for scripts/check-layers.sh).
#include "common/Text.h"
#include "platform/Clock.h"
#ifdef _WIN32
#endif
