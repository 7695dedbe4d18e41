/*
 * Joins the build's support directory and a program name, unchecked.
 */
#include "tests/support/tray/test_processes.h"

namespace lumeko::testing {

std::string support_program(const std::string& name) {
  return std::string(LUMEKO_TRAY_SUPPORT_DIR) + "/" + name;
}

}  // namespace lumeko::testing
