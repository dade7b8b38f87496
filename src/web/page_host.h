#pragma once

#include "host/host_options.h"

namespace vexa::web {

// Runs the program in the web page to its end and returns its exit status. The page's
// script (web/vexaplot_page.js) must have set Module.vexaPage up before.
int RunPage(const host::HostOptions& options);

}  // namespace vexa::web
