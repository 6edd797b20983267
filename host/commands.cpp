#include "host/commands.hpp"

#include <memory>

namespace vantor::commands {

void register_mv_commands(bridge::Dispatcher& commands, mv::Detector detector) {
    auto d = std::make_shared<const mv::Detector>(std::move(detector));
    commands.add_sync("mv_status", {}, [d](const bridge::Json&) -> bridge::Result { return d->status().to_json(); });
    commands.add_sync("mv_launch", {}, [d](const bridge::Json&) -> bridge::Result { return d->launch().to_json(); });
    commands.add_sync("mv_installed", {},
                      [d](const bridge::Json&) -> bridge::Result { return bridge::Json(d->installed()); });
}

}  // namespace vantor::commands
