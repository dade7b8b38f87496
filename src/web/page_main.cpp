// The entry of the program in a web page. The page has no command line: the program
// starts as on the PC, with the start-up dialogue, in the folder the page keeps in the
// browser's storage, on one thread.
#include "host/host_options.h"
#include "web/page_host.h"

int main() {
  vexa::host::HostOptions options;
  options.threads = 1;
  return vexa::web::RunPage(options);
}
