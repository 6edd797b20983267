/*
 * Exercises the platform helpers against the real system: child processes, file types, device
 * folders, environment variables and the process list. Tests that need files build them in a
 * temporary folder that is removed when the test's scope ends. The environment tests change
 * variables for the whole process, and the data folder test leaves HOME and XDG_DATA_HOME unset
 * for whatever runs after it in the same process.
 */
#include "platform/system.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace vantor::platform;

struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp replaces the X characters in place, so the template has to be a writable string
        // that outlives the call.
        std::string tmpl = (fs::temp_directory_path() / "vantor-test-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

TEST(System, RunCaptureReadsStandardOutputOrNothing) {
    EXPECT_EQ(run_capture("printf", {"%s|%s", "a b", "c"}).value(), "a b|c");
    // A non-zero exit status still yields the output, and what goes to standard error is left out
    // of it.
    EXPECT_EQ(run_capture("sh", {"-c", "echo out; echo err >&2; exit 3"}).value(), "out\n");
    EXPECT_FALSE(run_capture("vantor-no-such-program", {}).has_value());
    // Standard input is closed, so a program that reads it does not hang.
    EXPECT_EQ(run_capture("cat", {}).value(), "");
}

TEST(System, OnlyRegularFilesCount) {
    TempDir t;
    std::ofstream(t.path / "MultiViewer.exe") << "x";
    fs::create_directory(t.path / "folder.exe");
    EXPECT_TRUE(vantor::platform::is_regular_file(t.path / "MultiViewer.exe"));
    EXPECT_FALSE(vantor::platform::is_regular_file(t.path / "folder.exe"));
    EXPECT_FALSE(vantor::platform::is_regular_file(t.path / "missing.exe"));
}

TEST(System, OnlyARenderNodeMeansAGpu) {
    TempDir t;
    // No folder at all (a container, a virtual machine without graphics).
    EXPECT_FALSE(has_gpu_render_node(t.path / "dri"));
    fs::create_directory(t.path / "dri");
    EXPECT_FALSE(has_gpu_render_node(t.path / "dri"));
    // A display device without a render node (a plain framebuffer) draws nothing itself.
    std::ofstream(t.path / "dri" / "card0") << "";
    fs::create_directory(t.path / "dri" / "by-path");
    EXPECT_FALSE(has_gpu_render_node(t.path / "dri"));
    // An empty ordinary file is enough here, because the entry's name decides and not whether it
    // is a device node.
    std::ofstream(t.path / "dri" / "renderD128") << "";
    EXPECT_TRUE(has_gpu_render_node(t.path / "dri"));
    // A file where the folder should be is no folder of devices.
    EXPECT_FALSE(has_gpu_render_node(t.path / "dri" / "card0"));
}

TEST(System, EnvironmentMustBeValidUnicode) {
    ::setenv("VANTOR_TEST_OK", "/opt/mv", 1);
    ::setenv("VANTOR_TEST_BAD", "/opt/\xff", 1);
    ::unsetenv("VANTOR_TEST_UNSET");
    EXPECT_EQ(get_env("VANTOR_TEST_OK").value(), "/opt/mv");
    // The byte 0xff cannot occur in UTF-8, so this variable reads as absent although it is set.
    EXPECT_FALSE(get_env("VANTOR_TEST_BAD").has_value());
    EXPECT_FALSE(get_env("VANTOR_TEST_UNSET").has_value());
}

TEST(System, DataFolderFollowsXdgAndTheIdentifier) {
    ::setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
    EXPECT_EQ(user_data_dir("com.vantor.dashboard").value(), fs::path("/tmp/xdg-data/com.vantor.dashboard"));
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    ::setenv("HOME", "/home/ana", 1);
    // A relative XDG_DATA_HOME is ignored, so the folder falls back to .local/share under HOME.
    EXPECT_EQ(user_data_dir("com.vantor.dashboard").value(), fs::path("/home/ana/.local/share/com.vantor.dashboard"));
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    EXPECT_FALSE(user_data_dir("com.vantor.dashboard").has_value());
}

TEST(System, ProcessNamesIncludeOurselves) {
    const auto names = process_names();
    // This must match the name of the test executable. Its 19 characters exceed the 15 that Linux
    // keeps in a process's comm field, so a list built from that field alone would fail here.
    EXPECT_NE(std::ranges::find(names, "vantor_system_tests"), names.end());
}

TEST(System, SpawnDetachedStartsTheProgramOrSaysWhyNot) {
    TempDir t;
    const fs::path marker = t.path / "ran";
    const fs::path script = t.path / "fake-multiviewer";
    std::ofstream(script) << "#!/bin/sh\necho started > '" << marker.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    EXPECT_EQ(spawn_detached(script), std::nullopt);
    // The script may still be running when spawn_detached returns, so the marker is polled every
    // 10 ms, 200 times at most, which is about two seconds.
    for (int i = 0; i < 200 && !fs::exists(marker); ++i) ::usleep(10'000);
    EXPECT_TRUE(fs::exists(marker));

    const fs::path not_executable = t.path / "plain.txt";
    std::ofstream(not_executable) << "hello";
    fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
    if (::geteuid() != 0) {
        EXPECT_EQ(spawn_detached(not_executable).value_or(""), "Permission denied");
    } else {
        // root may execute anything with an x bit; without one the kernel still refuses.
        EXPECT_TRUE(spawn_detached(not_executable).has_value());
    }
    EXPECT_EQ(spawn_detached(t.path / "missing").value_or(""), "No such file or directory");
}

}  // namespace
