// Writing frame files: a file that does not reach the disk whole is a failure
// with the system's reason, never a success.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "headless/image_io.h"
#include "headless/world.h"

namespace headless {
namespace {

TEST(ImageWrite, AFullDiskIsAFailure)
{
    // A small frame fits the C library's buffer: only its flush meets the full device.
    const std::unique_ptr<World> world = NewWorld(16, 16, 8);
    std::string error;
    EXPECT_FALSE(WritePng("/dev/full", world->def, &error));
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_FALSE(WritePng("/nonexistent/frame.png", world->def, &error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

}  // namespace
}  // namespace headless
