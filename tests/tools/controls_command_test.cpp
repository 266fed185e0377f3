// `ondravell controls` on an example scene, as a user runs it.
#include <gtest/gtest.h>

#include <string>

#include "run_tool.h"

namespace {

const std::string kScene = "'" + std::string(ONDRAVELL_SOURCE_DIR) + "/examples/sparks.json'";

bool Has(const std::string& out, const std::string& line)
{
    return out.find(line) != std::string::npos;
}

TEST(ControlsCommand, TheSceneAsTheUserFirstSeesIt)
{
    const ToolRun run = RunTool("controls " + kScene, false);
    ASSERT_EQ(run.status, 0) << run.out;
    // Every section twirled closed, the board above them.
    EXPECT_EQ(run.out.rfind("Assembly Board\nSeed\n[+] EMITTERS\n[+] PARTICLES\n[+] MODIFIERS\n", 0), 0u) << run.out;
    EXPECT_FALSE(Has(run.out, "Emits From [E1]"));
}

TEST(ControlsCommand, AChangeShowsHidesAndGreys)
{
    const ToolRun before = RunTool("controls " + kScene + " --change 'Emits From [E1]=Box' --open all", false);
    ASSERT_EQ(before.status, 0) << before.out;
    EXPECT_TRUE(Has(before.out, "\n    Emits From [E1]\n"));
    EXPECT_TRUE(Has(before.out, "\n    Position [E1]\n"));
    EXPECT_TRUE(Has(before.out, "\n    Emitter Width [E1]\n"));
    EXPECT_FALSE(Has(before.out, "Parent [E1]"));  // its sub-group does not apply
    EXPECT_FALSE(Has(before.out, "Emitter 2"));    // one emitter in use

    const ToolRun after = RunTool("controls " + kScene +
                                      " --change 'Emits From [E1]=Particles' --change 'Emitters=2' --open all",
                                  false);
    ASSERT_EQ(after.status, 0) << after.out;
    EXPECT_TRUE(Has(after.out, "\n    Emits From [E1]  (greyed)\n"));
    EXPECT_TRUE(Has(after.out, "\n    Position [E1]  (greyed)\n"));
    EXPECT_TRUE(Has(after.out, "\n    [-] Offspring [E1]\n      Parent [E1]\n"));
    EXPECT_TRUE(Has(after.out, "\n    [-] Null Controller [E1]  (greyed)\n"
                               "      Null Controller [E1]: Create  (greyed)\n"));
}

TEST(ControlsCommand, BadChangesAreNamed)
{
    ToolRun run = RunTool("controls " + kScene + " --change 'Emits From [E1]=Nowhere'");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run.out, "\"Nowhere\" is no choice of \"Emits From [E1]\"; its choices: 1 Point, 2 Box")) << run.out;
    run = RunTool("controls " + kScene + " --change 'No Such Control=1'");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run.out, "No Such Control")) << run.out;
    EXPECT_EQ(RunTool("controls " + kScene + " --change Seed").status, 2);
    EXPECT_EQ(RunTool("controls").status, 2);
}

}  // namespace
