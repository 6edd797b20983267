// Fixed host configuration: identity, the one window and what the page may reach.
// Everything here is decided at build time; a user changes nothing of it.
#pragma once

#include <array>
#include <string_view>

namespace vantor::config {

inline constexpr std::string_view product_name = "Vantor";
// From project(VERSION) in CMakeLists.txt.
inline constexpr std::string_view version = VANTOR_VERSION;
// Also names the per-user data folder and the single-instance guard.
inline constexpr std::string_view app_id = "com.vantor.dashboard";
// The scheme the embedded interface is served on; the page may not leave it.
inline constexpr std::string_view app_scheme = "app";
inline constexpr std::string_view app_origin = "app://localhost";

// The one window: resizable, decorated, shown and focused at start, placed by the
// system; these sizes are in logical pixels.
struct WindowConfig {
    std::string_view title;
    int width;
    int height;
    int min_width;
    int min_height;
};

inline constexpr WindowConfig main_window{
    .title = "Vantor",
    .width = 1920,
    .height = 1080,
    .min_width = 1280,
    .min_height = 720,
};

// The page's HTTP fetch facility reaches MultiViewer's API and nothing else.
inline constexpr std::string_view fetch_scheme = "http";
inline constexpr std::array<std::string_view, 2> fetch_hosts{"127.0.0.1", "localhost"};
inline constexpr int fetch_port = 10101;

// Links the interface may open in the user's default browser (https only).
inline constexpr std::array<std::string_view, 4> open_hosts{
    "console.anthropic.com",
    "docs.anthropic.com",
    "multiviewer.app",
    "huggingface.co",
};

// Where speech models are downloaded from ("<repository>/resolve/main/<file>").
inline constexpr std::string_view model_repository = "https://huggingface.co/ggerganov/whisper.cpp";

// Credentials the page may keep in the system's credential store.
inline constexpr std::array<std::string_view, 2> credential_names{"aiByoKey", "aiSharedToken"};

}  // namespace vantor::config
