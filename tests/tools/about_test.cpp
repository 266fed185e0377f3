// `ondravell about` and `ondravell --help` as a user runs them.
#include <gtest/gtest.h>

#include <string>

#include "run_tool.h"

namespace {

// Each expected line is matched with its label, padding and newline, so a change of column width
// or number format fails here as surely as a changed value.
TEST(OndravellTool, AboutShowsRegistrationAndAboutText)
{
    const ToolRun run = RunTool("about");
    ASSERT_EQ(run.status, 0) << run.out;
    for (const char* line : {"Name:          Ondravell\n", "Match name:    TALO Ondravell\n",
                             "Category:      RN Effects\n", "Entry point:   EffectMain\n", "Kind:          eFKT\n",
                             "API version:   13.29\n", "Reserved info: 8\n", "Version:       0x38801\n",
                             "Out flags:     0x06088026\n", "Out flags 2:   0x0822140E\n"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
    }
    // The newline in front makes the text start on a line of its own, and its three lines must
    // follow each other unbroken.
    EXPECT_NE(run.out.find("\nOndravell v0.7.1, build 1\n"
                           "A 3D particle emitter: sparks, rain, smoke, streaks, confetti.\n"
                           "Camera-true depth of field, motion blur and lighting. No cache, any frame on its own.\n"),
              std::string::npos)
        << run.out;
    // One carriage return anywhere in the output fails: every line must end in a plain newline.
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
}

TEST(OndravellTool, HelpListsTheCommands)
{
    const ToolRun run = RunTool("--help");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("about"), std::string::npos);
}

TEST(OndravellTool, UnknownCommandAndMissingModuleFail)
{
    EXPECT_NE(RunTool("frobnicate").status, 0);
    // The command itself is valid here, so the failure can only come from loading the module.
    const ToolRun run = RunTool("--module /nonexistent/Ondravell.so about");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.out.find("cannot load"), std::string::npos) << run.out;
}

}  // namespace
