/*
 * Renders one frame of a scene's effect and writes it to a PNG with the effect's own window
 * drawing on top. RunHandles parses the options, loads the scene, checks the frame against the
 * composition's length and renders it at 8 bits. CompositionPicture then lays the layer's pixels
 * over the background, the effect answers a draw event, and DrawOver blends that drawing into the
 * picture. The steps share the host, whose current time and window view must be set before the
 * picture is composed and the event is sent.
 */
#include "tools/handles_command.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "headless/host.h"
#include "headless/image_io.h"
#include "headless/printable_text.h"
#include "headless/scene_host.h"
#include "headless/ui_events.h"
#include "headless/world.h"
#include "tools/command_line.h"
#include "tools/module_info.h"
#include "tools/render_command.h"

const char kHandlesUsage[] =
    "usage: ondravell handles SCENE [--frame N] --out FILE.png\n"
    "\n"
    "Renders a frame of a scene and draws it as the composition window shows it\n"
    "at 100 %, with the emitter handles the effect draws there, into a PNG file.\n"
    "\n"
    "  --frame N       the frame, from 0 (default: 0)\n"
    "  --out FILE.png  the picture to write\n";

namespace {

struct HandlesOptions {
    std::string scene, out;
    // Parsing refuses a negative number; the upper limit is known only once the scene is loaded,
    // so RunHandles checks it.
    long frame = 0;
};

bool Usage(const std::string& why)
{
    // The status 2 is dropped here because RunHandles returns it itself when ParseOptions gives
    // false.
    RefuseArguments("handles", kHandlesUsage, why);
    return false;
}

bool ParseOptions(int argc, char** argv, HandlesOptions* o)
{
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--out") {
            if (!has_value) return Usage("--out needs a file");
            o->out = argv[++i];
        } else if (a == "--frame") {
            if (!has_value) return Usage("--frame needs a frame number");
            const char* text = argv[++i];
            char* end = nullptr;
            // strtol sets errno on overflow but does not clear it on success, so an older error
            // would otherwise refuse a good number.
            errno = 0;
            const long f = std::strtol(text, &end, 10);
            // end == text catches text without digits, including an empty argument, and the check
            // of *end catches trailing characters such as "12x".
            if (errno != 0 || end == text || *end != '\0' || f < 0) return Usage("--frame is a whole number from 0");
            o->frame = f;
        } else if (std::string why; !TakeSceneArgument(a, &o->scene, &why)) {
            return Usage(why);
        }
    }
    if (o->scene.empty()) return Usage("a scene file is needed");
    if (o->out.empty()) return Usage("--out is needed");
    return true;
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "ondravell handles: %s\n", message.c_str());
    return 1;
}

// The composition's frame with only the effect's layer in it: every
// composition pixel shows the layer pixel the host's conversion from the
// composition to the layer names (nearest pixel), straight colour over the
// composition's background.
std::unique_ptr<headless::World> CompositionPicture(headless::Host& host, const headless::Composition& comp,
                                                    const headless::World& layer)
{
    std::unique_ptr<headless::World> out = headless::NewWorld(comp.width, comp.height, 8);
    const PF_InData& in = host.in_data();
    headless::LayerView view;
    // The placement is taken at the host's current time, not from a frame argument; RunHandles
    // calls ShowCompFrame for the requested frame first. When the layer cannot be placed, the
    // whole picture stays background.
    const bool placed = headless::EffectLayerView(&host, in.current_time, in.time_scale, &view);
    // Clamped before scaling so that the result fits a byte: 0.5 gives 127.5, rounded to 128, and
    // 1.7 gives 255.
    auto channel = [](double v) { return A_u_char(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    const PF_Pixel8 background{255, channel(comp.background.redF), channel(comp.background.greenF),
                               channel(comp.background.blueF)};
    const PF_EffectWorld& src = layer.def;
    for (A_long y = 0; y < comp.height; ++y) {
        // Rows are stepped in bytes by rowbytes, since a row may be longer than its visible
        // pixels.
        auto* row = reinterpret_cast<PF_Pixel8*>(static_cast<char*>(out->def.data) + y * out->def.rowbytes);
        for (A_long x = 0; x < comp.width; ++x) {
            PF_Pixel8 d = background;
            // The pixel's centre is converted, not its corner, so that truncating the result picks
            // the nearest layer pixel.
            double u = x + 0.5, v = y + 0.5;
            const bool on_layer = placed && headless::CompToLayerPoint(view, &u, &v);
            // A downsampled frame holds every n-th layer pixel.
            u /= std::max<A_long>(comp.downsample_x, 1);
            // With a factor of 2, a layer point at 101.5 becomes 50.75 and reads pixel 50; max
            // keeps a factor of 0 from dividing by zero.
            v /= std::max<A_long>(comp.downsample_y, 1);
            // The test for below zero must come before the casts to A_long, which cut toward zero
            // and would turn -0.5 into pixel 0.
            if (on_layer && u >= 0 && v >= 0 && u < src.width && v < src.height) {
                const auto* s = reinterpret_cast<const PF_Pixel8*>(static_cast<const char*>(src.data) +
                                                                   A_long(v) * src.rowbytes) + A_long(u);
                const int a = s->alpha;
                // Adding 127 rounds the division to nearest: top 200 over 100 at alpha 128 is
                // (25600 + 12700 + 127) / 255 = 150. Alpha 0 keeps the lower value exactly and
                // alpha 255 the upper one.
                auto over = [a](int top, int under) { return A_u_char((top * a + under * (255 - a) + 127) / 255); };
                d = {255, over(s->red, d.red), over(s->green, d.green), over(s->blue, d.blue)};
            }
            row[x] = d;
        }
    }
    return out;
}

// The drawing (straight RGBA) over the picture.
void DrawOver(const headless::DrawnPicture& drawn, headless::World* picture)
{
    const PF_EffectWorld& w = picture->def;
    // Only the area both images share is blended, so differing sizes read or write nothing out of
    // bounds.
    for (int y = 0; y < std::min<int>(drawn.height, w.height); ++y) {
        auto* row = reinterpret_cast<PF_Pixel8*>(static_cast<char*>(w.data) + y * w.rowbytes);
        for (int x = 0; x < std::min<int>(drawn.width, w.width); ++x) {
            const unsigned char* p = &drawn.rgba[(size_t(y) * size_t(drawn.width) + size_t(x)) * 4];
            const int a = p[3];
            auto over = [a](int top, int under) { return A_u_char((top * a + under * (255 - a) + 127) / 255); };
            // The result is stored opaque; where the drawing has alpha 0, the picture's colours
            // stay as they were.
            row[x] = {255, over(p[0], row[x].red), over(p[1], row[x].green), over(p[2], row[x].blue)};
        }
    }
}

}  // namespace

int RunHandles(const std::string& module_path, int argc, char** argv)
{
    HandlesOptions o;
    if (!ParseOptions(argc, argv, &o)) return 2;

    headless::Host host;
    headless::SceneSummary summary;
    if (!LoadModuleAndScene("handles", module_path, o.scene, &host, &summary)) return 1;
    std::string error;
    const headless::Composition* comp = host.project().effect().comp;
    if (summary.effect_layer.empty() || !comp) return Fail(o.scene + " puts the effect on no layer; nothing to draw");
    // A time scale of 30000 with a frame duration of 1001 gives about 29.97 frames a second.
    const double fps = summary.frame_duration > 0 ? double(summary.time_scale) / double(summary.frame_duration) : 0;
    // At that rate 2 seconds make 59.94, rounded to 60, so frames 0 to 59 are accepted. A rate of
    // 0 still leaves one frame, frame 0.
    const long count = std::max(1L, long(std::lround(summary.duration * fps)));
    if (o.frame >= count) {
        std::fprintf(stderr, "ondravell handles: frame %ld is outside the composition's frames 0-%ld\n", o.frame,
                     count - 1);
        // A frame out of range counts as a bad argument, hence 2 and not the 1 that Fail returns.
        return 2;
    }

    headless::FrameRequest request;
    request.frame = A_long(o.frame);
    request.depth = 8;
    const headless::FrameResult r = host.RenderSmart(request);
    if (r.err != PF_Err_NONE || !r.rendered)
        return Fail("frame " + std::to_string(o.frame) + " failed with error " + std::to_string(int(r.err)));
    const PF_InData frame_in = host.render().FrameInData(host.in_data(), A_long(o.frame));
    const std::unique_ptr<headless::World> layer = LayerFrame(frame_in, r.output.get(), 8);

    // The composition window at 100 %, its top-left corner the composition's,
    // showing the frame; the effect draws its handles in a DRAW event there.
    headless::ShowCompFrame(&host, A_long(o.frame));
    // Zoom 1 and origin 0 make window coordinates equal composition pixels, which DrawOver relies
    // on when it blends the two images without an offset.
    host.custom_ui().comp_zoom = 1.0;
    host.custom_ui().comp_origin_x = 0.0;
    host.custom_ui().comp_origin_y = 0.0;
    std::unique_ptr<headless::World> picture = CompositionPicture(host, *comp, *layer);
    const PF_Rect area = {0, 0, comp->width, comp->height};
    PF_EventExtra drawn{};
    headless::Pointer window(&host, PF_Window_COMP);
    if (const PF_Err err = window.Draw(area, DRAWBOT_ColorRGBA{0, 0, 0, 0}, &drawn))
        return Fail("the effect could not draw its handles (error " + std::to_string(int(err)) + ")");
    // The handles go on last, over the finished picture, so the layer's pixels cannot cover them.
    DrawOver(host.drawing().Picture(), picture.get());
    if (!headless::WritePng(o.out, picture->def, &error)) return Fail(error);

    // The flag only chooses the wording of the message; the PNG has been written either way.
    const bool handled = (drawn.evt_out_flags & PF_EO_HANDLED_EVENT) != 0;
    std::printf("Drew frame %ld of %s (%d x %d) with %s to %s\n", o.frame, headless::PrintableText(o.scene).c_str(),
                int(comp->width), int(comp->height),
                handled ? "the emitter handles" : "no emitter handles (no emitter has a position)",
                headless::PrintableText(o.out).c_str());
    return 0;
}
