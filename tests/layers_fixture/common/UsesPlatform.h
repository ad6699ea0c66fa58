// A file that breaks the include directions (for scripts/check-layers.sh).
#include "common/Text.h"
#include "platform/Clock.h"
