// The run operation: builds the host (single instance, page facilities, the
// start-up hook, the command dispatcher) and shows the one window until it closes.
// GUI thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "host/bridge.hpp"
#include "platform/shell.hpp"
#if VANTOR_WITH_RADIO
#include "radio/model/downloader.hpp"
#include "radio/service.hpp"
#endif

namespace vantor::app {

struct Options {
    // Tests open other pages and run several hosts at once; the product uses the defaults.
    std::string start_path = "/";
    bool single_instance = true;
    // Copies the page's console to standard output (tests read it).
    bool echo_console = false;
    // Called once the first page has loaded, with the shell and the event hub.
    std::function<void(platform::Shell&, bridge::EventHub&)> on_first_load;
#if VANTOR_WITH_RADIO
    // Where speech models come from; tests serve them on the loopback address.
    std::optional<radio::model::Source> model_source;
    // How the radio loads a speech model; tests wrap the real loader to see each window.
    std::optional<radio::LoadModel> load_model;
#endif
};

// Answers the process exit code. Failures print "error while running Vantor" with
// the cause on standard error.
int run(const Options& options = {});

// The per-user data folder; nothing when the system does not say where it is.
std::optional<std::filesystem::path> data_dir();

// Creates "<data folder>/whisper"; failures are ignored (downloads create it again).
void ensure_model_folder();

}  // namespace vantor::app
