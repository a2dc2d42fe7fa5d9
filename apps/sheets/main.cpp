// The program's entry: hands the launch configuration to the toolkit's launcher, which runs the window
// or takes a screenshot and returns when it is done.
#include <kesp_ui/launch.h>

#include "app/launch_config.h"

int main() {
  kesp_ui::launch::run_or_exit(sheets::app::sheets_launch_config());
  return 0;
}
