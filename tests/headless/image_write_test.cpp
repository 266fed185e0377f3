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
    // A small frame fits the C library's buffer: only its flush meets the
    // full device. A large one of noise (which does not compress) meets it in
    // libpng's own writes; libpng prints nothing of its own either way.
    const std::unique_ptr<World> small = NewWorld(16, 16, 8), large = NewWorld(256, 256, 8);
    auto* bytes = static_cast<unsigned char*>(large->def.data);
    for (size_t i = 0, n = size_t(large->def.rowbytes) * 256; i < n; ++i) {
        bytes[i] = static_cast<unsigned char>(i * 2654435761u >> 24);
    }
    for (const World* world : {small.get(), large.get()}) {
        SCOPED_TRACE(world->def.width);
        std::string error;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(WritePng("/dev/full", world->def, &error));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(error, "cannot write \"/dev/full\": No space left on device");
        EXPECT_FALSE(WritePng("/nonexistent/frame.png", world->def, &error));
        EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace headless
