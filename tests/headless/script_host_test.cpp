// The scripting engine's setup reaches the script as JSON text, which is
// UTF-8: a Documents folder named otherwise is an error of the run, given
// back as the script's error, and never an exception thrown into the effect
// that asked for the script.
#include <gtest/gtest.h>

#include <string>

#include "headless/project.h"
#include "headless/script_host.h"

namespace headless {
namespace {

TEST(ScriptHost, AFolderThatIsNotUtf8IsAnErrorOfTheRun)
{
    const Project project;
    ScriptSetup setup;
    setup.documents = "/tmp/caf\xE9";  // Latin-1
    ScriptRun run;
    EXPECT_NO_THROW(run = RunScriptInNode(project, "1 + 1", setup));
    EXPECT_FALSE(run.ran);
    EXPECT_NE(run.error.find("not UTF-8"), std::string::npos) << run.error;
}

}  // namespace
}  // namespace headless
