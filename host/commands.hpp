// The application's own commands, callable from the page by exact name.
// Registered on the GUI thread; the MultiViewer commands run synchronously
// inside dispatch.
#pragma once

#include "host/bridge.hpp"
#include "mv/detect.hpp"

namespace vantor::commands {

// mv_status, mv_launch, mv_installed.
void register_mv_commands(bridge::Dispatcher& commands, mv::Detector detector);

}  // namespace vantor::commands
