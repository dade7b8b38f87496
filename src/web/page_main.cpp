// The entry of the program in a web page. The page has no command line: the program
// starts as on the PC, with the start-up dialogue, in the folder the page keeps in the
// browser's storage; on one thread, or with a thread per core in the build for pages
// that are cross-origin isolated.
#include "host/host_options.h"
#include "web/page_host.h"

int main() {
  vexa::host::HostOptions options;
  options.threads = VEXAPLOT_PAGE_THREADS ? 0 : 1;
  return vexa::web::RunPage(options);
}
