// The program's entry: hands the launch configuration to the toolkit's launcher, which runs the window
// or takes a screenshot and returns when it is done.
#include <crdt/parts.h>
#include <kesp_ui/launch.h>
#include <support/memory.h>
#include <support/thread.h>

#include "app/launch_config.h"
#include "formula/evaluator.h"

#if defined(__SANITIZE_ADDRESS__)
#define SHEETS_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SHEETS_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef SHEETS_ADDRESS_SANITIZER
// libxkbcommon-x11 copies each keymap atom name with strndup from a reply buffer that holds the name
// without a terminating zero; the sanitizer's strndup looks for the zero past the buffer and stops a
// sanitized build at its first window on some X servers. The copy itself stays within the length given,
// so the check of that one call is switched off; everything else stays checked.
extern "C" const char* __asan_default_options() { return "intercept_strndup=0"; }
#endif

int main() {
  // The engine makes no system calls and starts no threads itself; the program lets its large evaluation
  // arrays use huge pages, and a large sheet's formulas and the document's cells be read in parts at once.
  sheets::formula::set_large_array_advice(&support::advise_huge_pages);
  sheets::formula::set_parts_runner(&support::run_parts);
  crdt::set_parts_runner(&support::run_parts);
  kesp_ui::launch::run_or_exit(sheets::app::sheets_launch_config());
  return 0;
}
