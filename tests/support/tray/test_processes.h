// Child processes for the X tests (a private Xvfb server, a private D-Bus bus)
// and the paths of the tray's test tools: the tray host, the notification
// service and the second program start.
#pragma once

#include <string>

#include "tests/support/child.h"

namespace lumeko::testing {

using testing_support::Bus;
using testing_support::Child;
using testing_support::display_shell;
using testing_support::ErrorOutput;
using testing_support::run;
using testing_support::start_bus;
using testing_support::start_xvfb;
using testing_support::XServer;

// Path of a program built beside the tests.
std::string support_program(const std::string& name);

}  // namespace lumeko::testing
