// A file that breaks the layering rules (for scripts/check-layers.sh).
#include "client/RAClientBase.h"
#include "proxy/RAClientProxy.h"
#include "ServerLocal.h"
#include <nlohmann/json.hpp>
#include <local/RALocalUtils.h>
