#include "mv/detect.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using vantor::mv::Detector;
using vantor::mv::Flavour;
using vantor::mv::Seams;
using vantor::mv::Status;
namespace fs = std::filesystem;

const char* no_tasks = "INFO: No tasks are running which match the specified criteria.\r\n";

// A pretend Windows machine: environment, files, and what tasklist prints.
struct FakeWindows {
    std::map<std::string, std::string> env;
    std::set<std::string> files;
    std::map<std::string, std::string> tasklist;  // image name → output
    bool tasklist_missing = false;
    std::vector<std::vector<std::string>> tasklist_calls;
    std::vector<std::string> spawned;
    std::optional<std::string> spawn_error;

    Seams seams() {
        Seams s;
        s.run_capture = [this](const std::string& program,
                               const std::vector<std::string>& args) -> std::optional<std::string> {
            EXPECT_EQ(program, "tasklist");
            tasklist_calls.push_back(args);
            if (tasklist_missing) return std::nullopt;
            const std::string filter = args.size() > 1 ? args[1] : "";
            for (const auto& [image, out] : tasklist) {
                if (filter == "IMAGENAME eq " + image) return out;
            }
            return std::string(no_tasks);
        };
        s.is_regular_file = [this](const fs::path& p) { return files.contains(p.string()); };
        s.get_env = [this](const std::string& name) -> std::optional<std::string> {
            auto it = env.find(name);
            if (it == env.end()) return std::nullopt;
            return it->second;
        };
        s.process_names = [] { return std::vector<std::string>{}; };
        s.spawn_detached = [this](const fs::path& p) {
            spawned.push_back(p.string());
            return spawn_error;
        };
        return s;
    }
    Detector detector() { return Detector(seams(), Flavour::windows); }
};

TEST(WindowsCandidates, OrderWithAndWithoutVariables) {
    FakeWindows w;
    auto paths = [&] {
        std::vector<std::string> out;
        for (const auto& p : vantor::mv::windows_candidates(w.seams())) out.push_back(p.string());
        return out;
    };
    EXPECT_EQ(paths(), (std::vector<std::string>{
                           "C:\\Program Files\\MultiViewer\\MultiViewer.exe",
                           "C:\\Program Files\\MultiViewer for F1\\MultiViewer for F1.exe",
                           "C:\\Program Files (x86)\\MultiViewer for F1\\MultiViewer for F1.exe",
                       }));
    w.env["LOCALAPPDATA"] = "C:\\Users\\ana\\AppData\\Local";
    w.env["VANTOR_MV_EXE"] = "D:\\Tools\\mv.exe";
    EXPECT_EQ(paths(), (std::vector<std::string>{
                           "D:\\Tools\\mv.exe",
                           "C:\\Users\\ana\\AppData\\Local\\multiviewer\\MultiViewer.exe",
                           "C:\\Users\\ana\\AppData\\Local\\MultiViewerForF1\\MultiViewer for F1.exe",
                           "C:\\Users\\ana\\AppData\\Local\\Programs\\multiviewer-for-f1\\MultiViewer for F1.exe",
                           "C:\\Program Files\\MultiViewer\\MultiViewer.exe",
                           "C:\\Program Files\\MultiViewer for F1\\MultiViewer for F1.exe",
                           "C:\\Program Files (x86)\\MultiViewer for F1\\MultiViewer for F1.exe",
                       }));
}

TEST(FindExecutable, FirstExistingCandidateWins) {
    const std::string local = "C:\\Users\\ana\\AppData\\Local";
    const std::string per_user = local + "\\multiviewer\\MultiViewer.exe";
    const std::string program_files = "C:\\Program Files\\MultiViewer\\MultiViewer.exe";
    const std::string older = "C:\\Program Files (x86)\\MultiViewer for F1\\MultiViewer for F1.exe";
    const struct {
        const char* name;
        std::optional<std::string> env_exe;
        std::set<std::string> files;
        std::optional<std::string> found;
    } cases[] = {
        {"per-user before Program Files", std::nullopt, {per_user, program_files}, per_user},
        {"variable wins over an install", "D:\\mv.exe", {"D:\\mv.exe", per_user}, "D:\\mv.exe"},
        {"variable naming a missing file is skipped", "D:\\gone.exe", {program_files}, program_files},
        {"older generation only", std::nullopt, {older}, older},
        {"nothing installed", "D:\\gone.exe", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        FakeWindows w;
        w.env["LOCALAPPDATA"] = local;
        if (c.env_exe) w.env["VANTOR_MV_EXE"] = *c.env_exe;
        w.files = c.files;
        auto found = w.detector().find_executable();
        EXPECT_EQ(found ? std::optional(found->string()) : std::nullopt, c.found) << c.name;
        EXPECT_EQ(w.detector().installed(), c.found.has_value()) << c.name;
    }
}

TEST(Tasklist, QueriesEachGenerationAndReadsTheOutput) {
    const struct {
        const char* name;
        std::map<std::string, std::string> outputs;
        bool missing;
        bool running;
        std::size_t calls;
    } cases[] = {
        {"current running",
         {{"MultiViewer.exe", "\r\nMultiViewer.exe   4242 Console  1  150,000 K\r\n"}},
         false,
         true,
         1},
        {"only older running",
         {{"MultiViewer for F1.exe", "MultiViewer for F1.exe  77 Console  1  90,000 K\r\n"}},
         false,
         true,
         2},
        {"none running", {}, false, false, 2},
        {"tasklist missing", {}, true, false, 2},
        // The name must appear as written; another image's output does not count.
        {"case differs", {{"MultiViewer.exe", "multiviewer.exe 1 Console\r\n"}}, false, false, 2},
        {"invalid bytes are tolerated",
         {{"MultiViewer.exe", std::string("\xff\xfe MultiViewer.exe 12 Console\r\n")}},
         false,
         true,
         1},
    };
    for (const auto& c : cases) {
        FakeWindows w;
        w.tasklist = c.outputs;
        w.tasklist_missing = c.missing;
        EXPECT_EQ(w.detector().is_running(), c.running) << c.name;
        ASSERT_EQ(w.tasklist_calls.size(), c.calls) << c.name;
        EXPECT_EQ(w.tasklist_calls[0], (std::vector<std::string>{"/FI", "IMAGENAME eq MultiViewer.exe", "/NH"}));
        if (c.calls == 2) {
            EXPECT_EQ(w.tasklist_calls[1],
                      (std::vector<std::string>{"/FI", "IMAGENAME eq MultiViewer for F1.exe", "/NH"}));
        }
    }
}

TEST(Launch, StatusNeverStartsAndLaunchStartsTheFoundExecutable) {
    FakeWindows w;
    w.files = {"C:\\Program Files\\MultiViewer\\MultiViewer.exe"};
    EXPECT_EQ(w.detector().status(),
              (Status{Status::Kind::started, "C:\\Program Files\\MultiViewer\\MultiViewer.exe", ""}));
    EXPECT_TRUE(w.spawned.empty());
    EXPECT_EQ(w.detector().launch().kind, Status::Kind::started);
    EXPECT_EQ(w.spawned, std::vector<std::string>{"C:\\Program Files\\MultiViewer\\MultiViewer.exe"});

    w.spawn_error = "Access is denied.";
    EXPECT_EQ(w.detector().launch(), (Status{Status::Kind::spawn_failed,
                                             "C:\\Program Files\\MultiViewer\\MultiViewer.exe", "Access is denied."}));

    w.tasklist["MultiViewer.exe"] = "MultiViewer.exe 1 Console";
    w.spawned.clear();
    EXPECT_EQ(w.detector().launch().kind, Status::Kind::already_running);
    EXPECT_TRUE(w.spawned.empty());
}

TEST(Linux, RunningByProcessNameAndCandidatesAfterTheVariable) {
    std::vector<std::string> procs{"bash", "MultiViewer"};
    Seams s;
    s.process_names = [&] { return procs; };
    s.get_env = [](const std::string& n) -> std::optional<std::string> {
        if (n == "VANTOR_MV_EXE") return "/custom/mv";
        if (n == "HOME") return "/home/ana";
        return std::nullopt;
    };
    s.is_regular_file = [](const fs::path& p) { return p == "/usr/bin/multiviewer"; };
    s.run_capture = [](const std::string&, const std::vector<std::string>&) { return std::optional<std::string>{}; };
    Detector d(s, Flavour::linux);
    EXPECT_TRUE(d.is_running());
    procs = {"bash", "multiviewer-helper", "MultiViewer.ex"};
    EXPECT_FALSE(d.is_running());
    const auto candidates = vantor::mv::linux_candidates(s);
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates.front(), "/custom/mv");
    EXPECT_EQ(d.find_executable().value(), "/usr/bin/multiviewer");
}

TEST(Text, PathsWithInvalidUnicodeAreShownWithReplacements) {
    EXPECT_EQ(vantor::mv::path_text(fs::path(u8"/opt/caf\u00e9/mv")), "/opt/caf\xc3\xa9/mv");
#ifdef _WIN32
    // Windows paths are UTF-16: what cannot be shown is an unpaired surrogate.
    const wchar_t invalid[] = {L'C', L':', L'\\', 0xD800, L'z', 0};
    EXPECT_EQ(vantor::mv::path_text(fs::path(invalid)), "C:\\\xEF\xBF\xBDz");
#else
    EXPECT_EQ(vantor::mv::path_text("/opt/a\xffz/mv"), "/opt/a\xEF\xBF\xBDz/mv");
#endif
}

}  // namespace
