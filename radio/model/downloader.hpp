// Fetches a speech model over HTTPS into the model folder: the body streams into
// "<file>.part", progress is broadcast as "radio:model-progress", and the finished
// file replaces the old one in one rename, so an installed model stays usable
// until the new one is complete.
//
// Threads: download() blocks and runs on a background thread; any number may run
// at once, but never two of the same model.
#pragma once

#include <expected>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

#include "radio/model/catalog.hpp"
#include "radio/worker.hpp"

namespace vantor::radio::model {

struct Source {
    // The model repository; files are under "<base>/resolve/main/".
    std::string base_url;
    // Schemes a request and its redirects may use. The product allows https only;
    // tests serve plain http on the loopback address.
    std::string protocols = "https";
};

// More than this many bytes since the last progress event brings the next one.
inline constexpr std::uint64_t progress_step = 1'000'000;

// "404 Not Found"; codes without a standard phrase read "<code> <unknown status code>".
std::string status_line(long code);

class Downloader {
public:
    Downloader(DataDir data_dir, Source source, Emit emit);

    // `stop` abandons the transfer (the partial file stays, as after any failure).
    std::expected<ModelInfo, std::string> download(std::string_view label, const std::stop_token& stop = {});

private:
    std::expected<ModelInfo, std::string> fetch(const Entry& entry, const std::filesystem::path& data_dir,
                                                const std::stop_token& stop);

    DataDir m_data_dir;
    Source m_source;
    Emit m_emit;
    std::mutex m_mutex;
    std::set<std::string, std::less<>> m_active;  // labels being downloaded
};

}  // namespace vantor::radio::model
