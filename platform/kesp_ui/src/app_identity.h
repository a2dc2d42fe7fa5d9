// What the running platform calls the application: its name and its application id, as the desktop and
// screen readers see them. Private to the toolkit; absent values are empty texts.
#pragma once

#include <string>

namespace kesp_ui::qt {

struct AppIdentity {
  std::string name;
  std::string app_id;
};

AppIdentity current_application_identity();

}  // namespace kesp_ui::qt
