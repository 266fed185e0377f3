// Reading the files the host is given by name: the file read is the file
// checked, even when its name is given to a named pipe in between, and a
// name that cannot reach the system whole is refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "headless/input_file.h"
#include "headless/printable_text.h"

namespace headless {
namespace {

namespace fs = std::filesystem;

// A regular file and a named pipe trade names (atomically, again and again)
// while the file is read by its name: each read gets the file's text or
// refuses the pipe, and none waits for a writer of the pipe.
TEST(InputFile, ANameGivenToAPipeAfterTheCheckIsNeverWaitedOn)
{
    const fs::path dir = fs::temp_directory_path() / ("ondravell_input_file_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string file = (dir / "scene.json").string(), pipe = (dir / "pipe").string();
    std::ofstream(file) << "{}";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    auto swap = [&] { return renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, pipe.c_str(), RENAME_EXCHANGE) == 0; };
    if (!swap() || !swap()) {
        fs::remove_all(dir);
        GTEST_SKIP() << "the temporary folder's file system cannot exchange two names";
    }

    std::atomic<bool> stop{false}, reader_done{false};
    std::atomic<long> reads{0}, wrong{0};
    std::thread swapper([&] {
        while (!stop.load()) swap();
    });
    std::thread reader([&] {
        while (!stop.load()) {
            std::string bytes, error;
            const bool read = ReadInputFile(file, "scene file", 1 << 10, &bytes, &error);
            if (read ? bytes != "{}" : error.find("is not a regular file") == std::string::npos) ++wrong;
            ++reads;
        }
        reader_done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    stop = true;
    swapper.join();

    // A read still going a second after the stop waits on the pipe: a writer
    // that opens the pipe and goes sets it free.
    bool waited = false;
    for (int i = 0; i < 100 && !reader_done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    while (!reader_done.load()) {
        waited = true;
        for (const std::string& name : {file, pipe}) {
            const int fd = open(name.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reader.join();
    fs::remove_all(dir);
    EXPECT_FALSE(waited);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(reads.load(), 100);
}

// The system takes a name only up to a NUL byte: such a name is refused,
// and the message shows it whole.
TEST(InputFile, ANameHoldingANulByteIsRefused)
{
    const fs::path dir = fs::temp_directory_path() / ("ondravell_input_nul_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "img.png") << "bytes";
    const std::string name = (dir / "img.png").string() + std::string(1, '\0') + ".txt";
    std::string bytes, error;
    EXPECT_FALSE(ReadInputFile(name, "image file", 1 << 10, &bytes, &error));
    EXPECT_EQ(error, "the image file \"" + (dir / "img.png").string() + "\\u0000.txt\" has a NUL byte in its name");
    fs::remove_all(dir);
}

TEST(PrintableText, EscapesWhatAMessageCannotPrint)
{
    const struct {
        std::string text, printed;
        bool utf8;
    } cases[] = {
        {"plain", "plain", true},
        {std::string("a\0b", 3), "a\\u0000b", true},
        {"caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x8E\x86", "caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x8E\x86", true},
        {"caf\xE9", "caf\\xE9", false},                   // Latin-1
        {"\xC0\xAF", "\\xC0\\xAF", false},                // an overlong '/'
        {"\xED\xA0\x80", "\\xED\\xA0\\x80", false},       // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", false},  // past U+10FFFF
        {"\xE2\x80", "\\xE2\\x80", false},                // cut short
        // Control characters a terminal would act on.
        {"\x1b[2J\x1b]0;title\x07", "\\u001b[2J\\u001b]0;title\\u0007", true},
        {"a\nb\rc\td\x01\x7f", "a\\u000ab\\u000dc\\u0009d\\u0001\\u007f", true},
        {"\xC2\x9B" "31m \xC2\x85 \xC2\xA0", "\\u009b31m \\u0085 \xC2\xA0", true},  // C1 CSI and NEL; NBSP stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        EXPECT_EQ(PrintableText(c.text), c.printed);
        EXPECT_EQ(IsUtf8(c.text), c.utf8);
    }
}

}  // namespace
}  // namespace headless
