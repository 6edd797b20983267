// The Windows system services against the real system (run under Wine in CI).
// The other Windows headers need its types.
#include <windows.h>

#include <gtest/gtest.h>
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "mv/detect.hpp"
#include "platform/system.hpp"
#include "platform/windows/wide.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantor::platform;
using namespace std::chrono_literals;

// The full path of the running test program, which the tests copy or start again as a child.
// GetModuleFileNameW returns the length without the closing null, so the resize cuts the buffer
// down to the path itself.
fs::path own_exe() {
    std::wstring buf(32768, L'\0');
    buf.resize(GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size())));
    return fs::path(buf);
}

// Changes this process's environment, which a child copies when it starts. A role therefore has to
// be set before the child is started and can be cleared right after; a null value removes the
// variable.
void set_env(const wchar_t* name, const wchar_t* value) {
    SetEnvironmentVariableW(name, value);
}

struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() /
               ("vantor-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()));
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Polls the condition every 20 ms. It is tested before the clock, so it gets at least one try even
// with a limit of zero.
template <typename Pred>
bool wait_for(Pred pred, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s;
}

// A copy of this test program that runs as a stand-in process until the test
// releases it: it reports its process id and waits for the "release" file.
struct StandIn {
    fs::path dir;
    explicit StandIn(fs::path d) : dir(std::move(d)) {}
    // Releasing here too lets the child end when a failed ASSERT leaves the test early. A second
    // release just writes the same file again.
    ~StandIn() { release(); }
    void release() { std::ofstream(dir / "release") << "go"; }
    bool started() const { return fs::exists(dir / "child.pid"); }
    // Call this after started() has returned true: without the file the text is empty and
    // std::stoul throws.
    DWORD pid() const { return static_cast<DWORD>(std::stoul(read_text(dir / "child.pid"))); }
};

// A wait of zero milliseconds times out while the process runs and succeeds once it has ended. A
// process that cannot be opened counts as not alive.
bool process_alive(DWORD pid) {
    win::Handle p(OpenProcess(SYNCHRONIZE, FALSE, pid));
    return p && WaitForSingleObject(p.get(), 0) == WAIT_TIMEOUT;
}

// The child puts each argument it received in brackets, so an empty one shows up as "[]" and a
// wrongly split one as two pairs.
TEST(WindowsSystem, RunCapturePassesArgumentsExactlyAndReadsStandardOutput) {
    set_env(L"VANTOR_TEST_ROLE", L"echo-args");
    const std::vector<std::string> args{"plain",      "two words",   "",         "quote\"inside",
                                        "trailing\\", "back\\\\\"q", "Zoë 🏎"};
    const auto out = run_capture(own_exe().string(), args);
    // Cleared before the first assertion, because a failing ASSERT returns at once and would leave
    // the role to children of later tests.
    set_env(L"VANTOR_TEST_ROLE", nullptr);
    ASSERT_TRUE(out.has_value());
    std::string expected;
    for (const auto& a : args) expected += "[" + a + "]";
    EXPECT_EQ(*out, expected);
}

TEST(WindowsSystem, RunCaptureClosesStandardInputAndReportsMissingPrograms) {
    set_env(L"VANTOR_TEST_ROLE", L"read-stdin");
    // A program that reads its input to the end gets nothing and does not hang.
    EXPECT_EQ(run_capture(own_exe().string(), {}).value_or("not started"), "read 0 bytes");
    set_env(L"VANTOR_TEST_ROLE", nullptr);
    EXPECT_FALSE(run_capture("vantor-no-such-program", {}).has_value());
    EXPECT_FALSE(run_capture("C:\\no\\such\\folder\\prog.exe", {}).has_value());
}

TEST(WindowsSystem, ProgramsInTheCurrentFolderAreNotPickedOverPath) {
    TempDir t;
    // A planted "tasklist.exe" in the working folder must not run.
    fs::copy_file(own_exe(), t.path / "tasklist.exe");
    // The working folder belongs to the whole process, so it is put back before an assertion can
    // leave the test. Windows also refuses to remove a folder that is a process's current one.
    const fs::path before = fs::current_path();
    fs::current_path(t.path);
    set_env(L"VANTOR_TEST_ROLE", L"echo-args");
    // With this role the planted copy would give itself away by printing "[planted]".
    const auto out = run_capture("tasklist", {"planted"});
    set_env(L"VANTOR_TEST_ROLE", nullptr);
    fs::current_path(before);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->find("[planted]"), std::string::npos);
}

// Starts a copy of this program as a stand-in MultiViewer in `dir`.
void start_stand_in(const fs::path& exe, const fs::path& dir) {
    set_env(L"VANTOR_TEST_ROLE", L"stand-in");
    set_env(L"VANTOR_TEST_DIR", dir.c_str());
    // No value means success, otherwise it is the error text. A failed ASSERT leaves just this
    // helper; the callers then stop at their own check of started().
    ASSERT_EQ(spawn_detached(exe), std::nullopt);
    set_env(L"VANTOR_TEST_ROLE", nullptr);
}

TEST(WindowsSystem, TheSystemTasklistFindsAStartedProcessAndNotAMadeUpOne) {
    TempDir t;
    const fs::path exe = t.path / "VantorProbe.exe";
    fs::copy_file(own_exe(), exe);
    StandIn stand_in(t.path);
    start_stand_in(exe, t.path);
    ASSERT_TRUE(wait_for([&] { return stand_in.started(); }));

    const auto made_up = run_capture("tasklist", {"/FI", "IMAGENAME eq VantorNoSuchProgram.exe", "/NH"});
    ASSERT_TRUE(made_up.has_value()) << "tasklist could not be started";
    EXPECT_EQ(made_up->find("VantorNoSuchProgram.exe"), std::string::npos) << *made_up;

    const auto listed = run_capture("tasklist", {"/FI", "IMAGENAME eq VantorProbe.exe", "/NH"});
    ASSERT_TRUE(listed.has_value());
    // The unfiltered list tells a tasklist that lists nothing from one that missed the probe: the
    // first skips the test, the second fails it below.
    const auto everything = run_capture("tasklist", {"/NH"});
    if (everything && everything->empty()) {
        // Wine before 8.x development releases ships tasklist as a stub that
        // lists nothing; the runner itself is checked below with a stand-in.
        GTEST_SKIP() << "this system's tasklist lists no processes at all (a stub)";
    }
    EXPECT_NE(listed->find("VantorProbe.exe"), std::string::npos) << *listed;
}

TEST(WindowsSystem, DetectionRunsTasklistForBothGenerations) {
    TempDir t;
    // A tasklist that answers as Windows' own does, first on PATH.
    const fs::path bin = t.path / "bin";
    fs::create_directories(bin);
    fs::copy_file(own_exe(), bin / "tasklist.exe");
    const auto saved_path = get_env("PATH").value_or("");
    set_env(L"PATH", (bin.wstring() + L";" + win::widen(saved_path)).c_str());
    const vantor::mv::Seams seams{run_capture, is_regular_file, get_env, process_names, spawn_detached};

    set_env(L"VANTOR_TEST_ROLE", L"tasklist");
    EXPECT_FALSE(vantor::mv::windows_is_running(seams));
    set_env(L"VANTOR_TEST_ROLE", nullptr);

    for (const char* name : {"MultiViewer.exe", "MultiViewer for F1.exe"}) {
        SCOPED_TRACE(name);
        const fs::path dir = t.path / name;
        fs::create_directories(dir);
        const fs::path exe = dir / name;
        fs::copy_file(own_exe(), exe);
        StandIn stand_in(dir);
        start_stand_in(exe, dir);
        ASSERT_TRUE(wait_for([&] { return stand_in.started(); }));
        set_env(L"VANTOR_TEST_ROLE", L"tasklist");
        EXPECT_TRUE(vantor::mv::windows_is_running(seams));
        set_env(L"VANTOR_TEST_ROLE", nullptr);
        const DWORD pid = stand_in.pid();
        stand_in.release();
        EXPECT_TRUE(wait_for([&] { return !process_alive(pid); }));
    }
    set_env(L"PATH", win::widen(saved_path).c_str());
}

TEST(WindowsSystem, FoldersComeFromTheSystem) {
    const auto data = user_data_dir("com.vantor.dashboard");
    ASSERT_TRUE(data.has_value());
    EXPECT_TRUE(data->is_absolute());
    EXPECT_EQ(data->filename(), fs::path("com.vantor.dashboard"));
    // The roaming application-data folder, as the environment names it too.
    const auto appdata = get_env("APPDATA");
    ASSERT_TRUE(appdata.has_value());
    EXPECT_TRUE(fs::equivalent(data->parent_path(), fs::path(win::widen(*appdata))));

    const auto local = get_env("LOCALAPPDATA");
    ASSERT_TRUE(local.has_value());
    EXPECT_TRUE(fs::is_directory(fs::path(win::widen(*local))));
}

TEST(WindowsSystem, InstallCandidatesUnderLocalAppDataAreFoundAndLaunched) {
    TempDir t;
    const auto saved = get_env("LOCALAPPDATA");
    set_env(L"VANTOR_MV_EXE", nullptr);
    set_env(L"LOCALAPPDATA", t.path.c_str());
    const vantor::mv::Seams seams{run_capture, is_regular_file, get_env, process_names, spawn_detached};
    const vantor::mv::Detector detector(seams, vantor::mv::Flavour::windows);

    const auto candidates = vantor::mv::windows_candidates(seams);
    EXPECT_EQ(candidates.size(), 6u);  // three under LOCALAPPDATA, three under Program Files
    EXPECT_EQ(detector.status().kind, vantor::mv::Status::Kind::not_installed);

    const fs::path exe = t.path / "Programs" / "multiviewer-for-f1" / "MultiViewer for F1.exe";
    fs::create_directories(exe.parent_path());
    fs::copy_file(own_exe(), exe);
    // The same detector reported not_installed a moment ago, so this also shows that the lookup
    // reads the disk again.
    ASSERT_TRUE(detector.find_executable().has_value());
    EXPECT_TRUE(fs::equivalent(*detector.find_executable(), exe));

    StandIn stand_in(exe.parent_path());
    set_env(L"VANTOR_TEST_ROLE", L"stand-in");
    set_env(L"VANTOR_TEST_DIR", exe.parent_path().c_str());
    const auto status = detector.launch();
    set_env(L"VANTOR_TEST_ROLE", nullptr);
    EXPECT_EQ(status.kind, vantor::mv::Status::Kind::started) << status.error;
    EXPECT_EQ(status.path, vantor::mv::path_text(exe));
    ASSERT_TRUE(wait_for([&] { return stand_in.started(); }));
    const DWORD pid = stand_in.pid();
    stand_in.release();
    wait_for([&] { return !process_alive(pid); });
    set_env(L"LOCALAPPDATA", saved ? win::widen(*saved).c_str() : nullptr);
}

TEST(WindowsSystem, EnvironmentMustBeValidUnicode) {
    set_env(L"VANTOR_TEST_OK", L"C:\\Users\\Zo\u00eb");
    set_env(L"VANTOR_TEST_EMPTY", L"");
    // 0xD800 is the first half of a surrogate pair. Alone it is invalid UTF-16 with no UTF-8 form,
    // so get_env must give no value.
    const wchar_t lone_surrogate[] = {L'C', L':', 0xD800, 0};
    set_env(L"VANTOR_TEST_BAD", lone_surrogate);
    set_env(L"VANTOR_TEST_UNSET", nullptr);
    EXPECT_EQ(get_env("VANTOR_TEST_OK").value_or("-"), "C:\\Users\\Zo\xc3\xab");
    EXPECT_EQ(get_env("VANTOR_TEST_EMPTY").value_or("-"), "");
    EXPECT_FALSE(get_env("VANTOR_TEST_BAD").has_value());
    EXPECT_FALSE(get_env("VANTOR_TEST_UNSET").has_value());
}

TEST(WindowsSystem, ProcessNamesIncludeOurselves) {
    const auto names = process_names();
    const std::string self = own_exe().filename().string();
    EXPECT_NE(std::ranges::find(names, self), names.end());
}

TEST(WindowsSystem, DetachedLaunchOutlivesItsParent) {
    TempDir t;
    // This program starts a parent, which starts the stand-in detached and exits.
    StandIn stand_in(t.path);
    set_env(L"VANTOR_TEST_ROLE", L"parent");
    set_env(L"VANTOR_TEST_DIR", t.path.c_str());
    const auto parent = run_capture(own_exe().string(), {});
    set_env(L"VANTOR_TEST_ROLE", nullptr);
    ASSERT_TRUE(parent.has_value());
    EXPECT_EQ(*parent, "spawned");
    ASSERT_TRUE(wait_for([&] { return stand_in.started(); }));
    const DWORD pid = stand_in.pid();
    // The parent has exited (run_capture waited for it); its child still runs.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(process_alive(pid));
    stand_in.release();
    EXPECT_TRUE(wait_for([&] { return !process_alive(pid); }));
    EXPECT_EQ(read_text(t.path / "done"), "released");
}

TEST(WindowsSystem, DetachedLaunchSaysWhyItFailed) {
    TempDir t;
    // Only the missing file has a fixed error text here; for the text file and the folder below,
    // any error will do.
    EXPECT_EQ(spawn_detached(t.path / "missing.exe").value_or(""), win::error_text(ERROR_FILE_NOT_FOUND));
    std::ofstream(t.path / "notes.exe") << "not a program";
    EXPECT_TRUE(spawn_detached(t.path / "notes.exe").has_value());
    EXPECT_TRUE(spawn_detached(t.path).has_value());
}

TEST(WindowsSystem, ArgumentsAreQuotedForTheCommandLine) {
    // A backslash matters only in front of a quote. In the last case the space calls for quotes,
    // so the final backslash is doubled to keep it from escaping the closing quote, while the
    // inner one stays single.
    const std::vector<std::pair<std::wstring, std::wstring>> cases{
        {L"plain", L"plain"},
        {L"", L"\"\""},
        {L"two words", L"\"two words\""},
        {L"a\\b", L"a\\b"},  // backslashes alone are not special
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"end\\ here\\", L"\"end\\ here\\\\\""},
    };
    for (const auto& [arg, quoted] : cases) EXPECT_EQ(win::quote_argument(arg), quoted);
}

// The roles this program plays for the tests above when started by them.
int run_role(const std::wstring& role) {
    const auto dir = get_env("VANTOR_TEST_DIR");
    if (role == L"echo-args") {
        int argc = 0;
        // Splits the raw wide command line by Windows' own rules, so quoting is put to the test
        // and characters outside the ANSI code page survive. Index 0 is the program and is
        // skipped.
        wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
        std::string out;
        for (int i = 1; i < argc; ++i) {
            out += '[';
            out += win::narrow_lossy(argv[i]);
            out += ']';
        }
        LocalFree(argv);
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    }
    if (role == L"tasklist") {
        // "tasklist /FI "IMAGENAME eq NAME" /NH" as Windows answers it.
        int argc = 0;
        wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
        std::wstring image;
        for (int i = 1; i + 1 < argc; ++i) {
            const std::wstring_view filter(argv[i + 1]);
            if (std::wstring_view(argv[i]) == L"/FI" && filter.starts_with(L"IMAGENAME eq ")) {
                // "IMAGENAME eq " has 13 characters, so "IMAGENAME eq MultiViewer.exe" leaves
                // "MultiViewer.exe". The assignment copies the text, which must happen before
                // LocalFree releases argv.
                image = filter.substr(13);
            }
        }
        LocalFree(argv);
        const std::string wanted = win::narrow_lossy(image);
        const auto names = process_names();
        if (!wanted.empty() && std::ranges::find(names, wanted) != names.end()) {
            std::printf("\r\n%-25s %8lu Console                    1     10,240 K\r\n", wanted.c_str(),
                        static_cast<unsigned long>(GetCurrentProcessId()));
        } else {
            std::printf("INFO: No tasks are running which match the specified criteria.\r\n");
        }
        return 0;
    }
    if (role == L"read-stdin") {
        std::size_t n = 0;
        while (std::fgetc(stdin) != EOF) ++n;
        std::printf("read %zu bytes", n);
        return 0;
    }
    if (role == L"parent" && dir) {
        // The role has to change before the spawn: a child that inherited "parent" would start
        // another parent, and so on without end.
        SetEnvironmentVariableW(L"VANTOR_TEST_ROLE", L"stand-in");
        const auto error = spawn_detached(own_exe());
        std::printf("%s", error ? error->c_str() : "spawned");
        return 0;
    }
    if (role == L"stand-in" && dir) {
        const fs::path d(win::widen(*dir));
        {
            // Written under another name, closed by the end of the block and then renamed, so
            // started() never sees a file whose process id is still incomplete.
            std::ofstream pid(d / "child.pid.tmp");
            pid << GetCurrentProcessId() << "\n";
        }
        fs::rename(d / "child.pid.tmp", d / "child.pid");
        const bool released = wait_for([&] { return fs::exists(d / "release"); }, 60s);
        std::ofstream(d / "done") << (released ? "released" : "timed out") << "\n";
        return 0;
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // The role is checked before GoogleTest starts, so a child with a role never runs the tests
    // itself.
    if (const auto role = get_env("VANTOR_TEST_ROLE")) return run_role(win::widen(*role));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
