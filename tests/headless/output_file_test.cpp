// Files written whole: the target keeps its old bytes until the new ones are
// complete, a failure leaves no temporary, a link at the target is replaced
// rather than written through, and a device is written directly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "headless/output_file.h"

namespace headless {
namespace {

namespace fs = std::filesystem;

// Checks that writes land whole or not at all, by running the output functions against real files
// in a folder made new for each test. A test puts old bytes at a target, writes through OutputFile
// or WriteFileWhole, then reads the target back with Text and counts leftovers with OtherFiles, so
// the contents and the temporaries are checked apart. The folder's name carries the process id,
// which keeps test processes running at once out of each other's counts.
class OutputFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("ondravell_output_file_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string Text(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The names in the folder but `except`.
    int OtherFiles(const std::string& except) const
    {
        int n = 0;
        // The comparison adds 1 for each entry with another name. The result is 0 for an empty
        // folder too, so the tests also read the target.
        for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename() != except;
        return n;
    }

    fs::path dir;
};

TEST_F(OutputFiles, TheTargetChangesOnlyWhenTheNewFileIsWhole)
{
    const std::string target = (dir / "scene.json").string();
    std::ofstream(target) << "old";
    ::chmod(target.c_str(), 0640);
    {
        OutputFile file;
        std::string error;
        ASSERT_TRUE(file.Open(target, &error)) << error;
        std::fputs("new, half written", file.file());
        // Without the flush the bytes could still sit in the stdio buffer, and the old text in the
        // target would prove nothing.
        std::fflush(file.file());
        EXPECT_EQ(Text(target), "old");  // the bytes go beside it
        // Left without a commit (a failure, an exception): the temporary goes.
    }
    EXPECT_EQ(Text(target), "old");
    EXPECT_EQ(OtherFiles("scene.json"), 0);

    std::string error;
    ASSERT_TRUE(WriteFileWhole(target, "new", &error)) << error;
    EXPECT_EQ(Text(target), "new");
    EXPECT_EQ(OtherFiles("scene.json"), 0);
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    // The mask drops the file type bits: a regular file's 0100640 becomes 0640.
    EXPECT_EQ(status.st_mode & 0777, 0640u);  // who may read it stays as it was
}

TEST_F(OutputFiles, AFailedWriteNamesTheTargetAndTheReasonAndKeepsTheOldFile)
{
    const std::string target = (dir / "frame.png").string();
    std::ofstream(target) << "old";
    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(target, &error)) << error;
    // No write fails here: the error number passed in makes Commit refuse, and its system text
    // ends the message.
    EXPECT_FALSE(file.Commit(&error, ENOSPC));  // a write the caller saw fail
    EXPECT_EQ(error, "cannot write \"" + target + "\": No space left on device");
    EXPECT_EQ(Text(target), "old");
    // `file` is still in scope, so Commit itself has removed the temporary, not the destructor.
    EXPECT_EQ(OtherFiles("frame.png"), 0);

    const struct {
        std::string target, reason;
    } refused[] = {
        {(dir / "missing" / "x.json").string(), "No such file or directory"},
        {dir.string(), "it is a folder"},
        {"/dev/full", "No space left on device"},  // a device is written directly, and is full
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.target);
        EXPECT_FALSE(WriteFileWhole(r.target, "bytes", &error));
        EXPECT_EQ(error, "cannot write \"" + r.target + "\": " + r.reason);
    }
    EXPECT_TRUE(WriteFileWhole("/dev/null", "bytes", &error)) << error;
    // Replacing the target by a new file would have left a regular file here.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(OutputFiles, ALinkAtTheTargetIsReplacedNotWrittenThrough)
{
    const fs::path victim = dir / "victim.txt";
    std::ofstream(victim) << "somebody else's";
    const fs::path target = dir / "out.json";
    fs::create_symlink(victim, target);
    std::string error;
    ASSERT_TRUE(WriteFileWhole(target.string(), "ours", &error)) << error;
    EXPECT_EQ(Text(victim), "somebody else's");
    // is_symlink looks at the entry itself and does not follow it, so this sees whether the link
    // has gone.
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(Text(target), "ours");
}

TEST_F(OutputFiles, UniqueFilesAreNewAndTheTemporaryFolderFallsBack)
{
    std::string a, b, error;
    const int fa = CreateUniqueFile(dir.string(), ".x-", ".part", 0600, &a, &error);
    const int fb = CreateUniqueFile(dir.string(), ".x-", ".part", 0600, &b, &error);
    ASSERT_GE(fa, 0) << error;
    ASSERT_GE(fb, 0) << error;
    EXPECT_NE(a, b);
    ::close(fa);
    ::close(fb);
    EXPECT_LT(CreateUniqueFile((dir / "missing").string(), "x-", "", 0600, &a, &error), 0);
    EXPECT_EQ(error,
              "cannot make a file in the folder \"" + (dir / "missing").string() + "\": No such file or directory");

    const char* before = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the text getenv pointed to; afterwards `before` serves
    // only as a null test.
    const std::string saved = before ? before : "";
    const struct {
        const char* tmpdir;
        std::string folder;
    } cases[] = {
        {"/nonexistent", "/tmp"},
        {"", "/tmp"},
        {"/dev/null", "/tmp"},  // not a folder
        {dir.c_str(), dir.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpdir);
        ::setenv("TMPDIR", c.tmpdir, 1);
        std::string folder;
        EXPECT_TRUE(TemporaryFolder(&folder, &error)) << error;
        EXPECT_EQ(folder, c.folder);
    }
    // A variable that was unset is unset again, not left as an empty string, so later tests see
    // the environment as it was.
    if (before) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace headless
