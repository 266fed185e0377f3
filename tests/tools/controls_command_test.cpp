// `ondravell controls` on an example scene, as a user runs it.
#include <gtest/gtest.h>

#include <string>

#include "run_tool.h"

namespace {

// Quoted for the shell, so a source folder with spaces in its path still arrives as one argument.
const std::string kScene = "'" + std::string(ONDRAVELL_SOURCE_DIR) + "/examples/sparks.json'";

// A plain substring search. Callers put a newline before and after the text to pin a whole line
// with its indentation; without them "Position [E1]" would also match a greyed line or a longer
// name.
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
    // Opening everything makes absence meaningful: a control missing from this listing is hidden
    // by the panel, not folded away in a closed group.
    const ToolRun before = RunTool("controls " + kScene + " --change 'Emits From [E1]=Box' --open all", false);
    ASSERT_EQ(before.status, 0) << before.out;
    EXPECT_TRUE(Has(before.out, "\n    Emits From [E1]\n"));
    EXPECT_TRUE(Has(before.out, "\n    Position [E1]\n"));
    EXPECT_TRUE(Has(before.out, "\n    Emitter Width [E1]\n"));
    EXPECT_FALSE(Has(before.out, "Parent [E1]"));  // its sub-group does not apply
    EXPECT_FALSE(Has(before.out, "Emitter 2"));    // one emitter in use

    // Both changes are needed: with one emitter in use there would be no second one whose
    // particles emitter 1 could emit from.
    const ToolRun after = RunTool("controls " + kScene +
                                      " --change 'Emits From [E1]=Particles' --change 'Emitters=2' --open all",
                                  false);
    ASSERT_EQ(after.status, 0) << after.out;
    EXPECT_TRUE(Has(after.out, "\n    Emits From [E1]  (greyed)\n"));
    EXPECT_TRUE(Has(after.out, "\n    Position [E1]  (greyed)\n"));
    EXPECT_TRUE(Has(after.out, "\n    [-] Offspring [E1]\n      Parent [E1]\n"));
    // The greying of a group reaches the button inside it, so both lines carry the mark.
    EXPECT_TRUE(Has(after.out, "\n    [-] Null Controller [E1]  (greyed)\n"
                               "      Null Controller [E1]: Create  (greyed)\n"));
}

TEST(ControlsCommand, AGreyedControlCannotBePressedOrChanged)
{
    // Emitter 1 emits from emitter 2's particles: its null controller and position are greyed.
    const std::string greyed = "controls " + kScene + " --change 'Emits From [E1]=Particles' --change 'Emitters=2'";
    const struct {
        std::string change, words;
    } cases[] = {
        {"'Null Controller [E1]: Create='", "Null Controller [E1]: Create\" is greyed out in the panel; a greyed "
                                            "control cannot be pressed"},
        {"'Position [E1]=1,2,3'", "Position [E1]\" is greyed out in the panel; a greyed control cannot be changed"},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunTool(greyed + " --change " + c.change);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_TRUE(Has(run.out, c.words)) << run.out;
        // The words of a success must be missing too. "Pressed" would report the button and
        // "Position [E1] (index" the changed value, so together they show that the refused change
        // was not also carried out.
        EXPECT_FALSE(Has(run.out, "Pressed")) << run.out;
        EXPECT_FALSE(Has(run.out, "Position [E1] (index")) << run.out;
    }
}

TEST(ControlsCommand, OpeningAGroupOpensTheGroupsAroundIt)
{
    ToolRun run = RunTool("controls " + kScene + " --open 'Texture [P1]'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run.out, "\n[-] PARTICLES\n  [-] Particle 1\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "\n    [-] Texture [P1]\n      Texture Layer [P1]\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "\n[+] EMITTERS\n")) << run.out;  // only the groups around it

    // A group the panel hides shows nothing when open: said so.
    run = RunTool("controls " + kScene + " --open 'Emitter 2'");
    // Opening a hidden group is no error: the status stays 0 and the message explains why nothing
    // more appears.
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run.out, "\"Emitter 2\" is hidden in the panel; opened, it shows nothing")) << run.out;
}

TEST(ControlsCommand, BadChangesAreNamed)
{
    ToolRun run = RunTool("controls " + kScene + " --change 'Emits From [E1]=Nowhere'");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run.out, "\"Nowhere\" is no choice of \"Emits From [E1]\"; its choices: 1 Point, 2 Box")) << run.out;
    run = RunTool("controls " + kScene + " --change 'No Such Control=1'");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run.out, "No Such Control")) << run.out;
    // A change without an equals sign is a malformed command line, as is a missing scene, so both
    // give 2. The unknown name and choice above are well formed and give 1.
    EXPECT_EQ(RunTool("controls " + kScene + " --change Seed").status, 2);
    EXPECT_EQ(RunTool("controls").status, 2);
}

}  // namespace
