// tdserver's file methods on the method table: existence, upload, download,
// listing, removal, clean, links and ClearResources, each with exactly the
// catalogue's parameter list, forwarding to TFileMethods (one per
// connection). A failure leaves its text and code for GetLastError.
#pragma once

#include "server/MethodTable.h"

namespace srv {

void RegisterFileMethods(MethodTable& table);

}  // namespace srv
