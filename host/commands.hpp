// The application's own commands, callable from the page by exact name.
// Registered on the GUI thread; the MultiViewer and radio commands run
// synchronously inside dispatch, model downloads as background tasks.
#pragma once

#include <functional>
#include <stop_token>
#include <string_view>

#include "host/bridge.hpp"
#include "mv/detect.hpp"
#if VANTOR_WITH_RADIO
#include "radio/model/downloader.hpp"
#include "radio/service.hpp"
#include "radio/voice.hpp"
#endif

namespace vantor::commands {

// mv_status, mv_launch, mv_installed.
void register_mv_commands(bridge::Dispatcher& commands, mv::Detector detector);

// Runs a blocking task away from the GUI thread; the token asks it to give up
// (the application is closing).
using RunTask = std::function<void(std::function<void(std::stop_token)>)>;

#if VANTOR_WITH_RADIO
// radio_status, radio_start, radio_stop; radio_download_model as a task.
// `radio` and `downloads` must outlive every task `run_task` starts.
void register_radio_commands(bridge::Dispatcher& commands, radio::RadioState& radio,
                             radio::model::Downloader& downloads, RunTask run_task);

// voice_status, voice_start, voice_stop: listening for voice questions, inside
// dispatch (none of them waits for a recognition).
void register_voice_commands(bridge::Dispatcher& commands, radio::VoiceState& voice);
#endif

// The same four commands, and the three voice ones, for a build without the radio:
// each answers `radio_unavailable`, so the page says why instead of finding them missing.
inline constexpr std::string_view radio_unavailable = "radio is not available in this build";
void register_radio_unavailable(bridge::Dispatcher& commands);

}  // namespace vantor::commands
