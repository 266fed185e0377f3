// `ondravell report`: loads a scene through the headless host and runs the
// effect's options dialog end to end as a user who presses "Report a
// Problem" and then "Open the Report Page". The host's scripting engine
// (node) runs the effect's scripts with DIR as the user's Documents folder,
// so the report's files land in "DIR/Ondravell Reports"; the frame it embeds
// is the effect's render of the composition's current frame. A DIR whose
// path is not UTF-8 is refused before the dialog (the scripts take it as
// text), and so is one that cannot hold the report's files.
//
// A report that fails, or that a signal ends, leaves nothing of this run:
// the files the scripts made (listed by them as they make them) are
// removed, and so is the "Ondravell Reports" folder when this run made it
// and it is empty again.
#include "tools/report_command.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "headless/host.h"
#include "headless/image_io.h"
#include "headless/output_file.h"
#include "headless/printable_text.h"
#include "headless/process_end.h"
#include "headless/scene_host.h"
#include "headless/script_host.h"
#include "tools/command_line.h"
#include "tools/render_command.h"

const char kReportUsage[] =
    "usage: ondravell report SCENE --out DIR [--names] [--no-frame]\n"
    "\n"
    "Runs the effect's options dialog as a user who presses \"Report a Problem\" and\n"
    "then \"Open the Report Page\": the report's JSON file, its page and the frame\n"
    "land in \"DIR/Ondravell Reports/\".\n"
    "\n"
    "  --out DIR     the folder taken as the user's Documents folder\n"
    "  --names       include the composition's and layers' names (and expression texts)\n"
    "  --no-frame    leave the picture of the frame out\n";

namespace {

namespace fs = std::filesystem;

struct ReportOptions {
    std::string scene, out;
    bool names = false;
    bool frame = true;
};

bool Fail(const std::string& message)
{
    RefuseArguments("report", kReportUsage, message);
    return false;
}

bool ParseOptions(int argc, char** argv, ReportOptions* o)
{
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--out") {
            if (i + 1 >= argc || std::strncmp(argv[i + 1], "--", 2) == 0 || !*argv[i + 1]) {
                return Fail("--out needs a folder");
            }
            o->out = argv[++i];
        } else if (arg == "--names") {
            o->names = true;
        } else if (arg == "--no-frame") {
            o->frame = false;
        } else if (std::string why; !TakeSceneArgument(arg, &o->scene, &why)) {
            return Fail(why);
        }
    }
    if (o->scene.empty()) return Fail("no scene");
    if (o->out.empty()) return Fail("no --out folder");
    return true;
}

// The effect's render of the composition's current frame as a PNG, written
// into the open file `fd`; false (and a note) when it cannot be had.
bool RenderCurrentFrame(headless::Host& host, int fd)
{
    const headless::Composition* comp = host.project().effect().comp;
    if (!comp) return false;
    headless::FrameRequest request;
    request.frame = A_long(comp->current_time * comp->time_scale / comp->frame_duration);
    const headless::FrameResult r = host.RenderSmart(request);
    if (r.err != PF_Err_NONE || !r.rendered) {
        std::fprintf(stderr, "ondravell report: the frame did not render (error %d); the report has none\n",
                     int(r.err));
        return false;
    }
    const PF_InData in = host.render().FrameInData(host.in_data(), request.frame);
    std::string error;
    headless::OutputFile file;
    if (!file.OpenDescriptor(fd, "the report's frame", &error) ||
        !headless::WriteImageTo(&file, LayerFrame(in, r.output.get(), 8)->def, &error)) {
        std::fprintf(stderr, "ondravell report: %s\n", error.c_str());
        return false;
    }
    return true;
}

// What this run made that a failure takes back: the list of the files and
// folders the scripts made (the "Ondravell Reports" folder among them when
// they made it), each listed before it was made. Unless the report is done,
// going removes them (a folder only when empty); while it lives, a signal
// that ends the process removes them too.
struct MadeByThisRun {
    int written_list = -1;  // an unnamed file (headless::CreateUnnamedFile)
    headless::EndingEntry listed;
    bool done = false;

    ~MadeByThisRun()
    {
        listed.Forget();
        if (written_list < 0) return;
        if (!done) headless::RemoveListedFiles(headless::DescriptorPath(written_list));
        close(written_list);
    }
};

// Whether the report's files can land under `documents`: it takes files, and
// its "Ondravell Reports", when there, is a folder that takes files (the
// effect's script makes it when it is not). Some folders cannot be written
// into at all (/proc/self and the like).
bool HoldsReports(const std::string& documents, std::string* reason)
{
    if (!headless::FolderTakesFiles(documents, reason)) return false;
    const fs::path reports = fs::path(documents) / "Ondravell Reports";
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(reports, ec))) return true;
    if (!fs::is_directory(reports, ec)) {
        *reason = "\"" + headless::PrintableText(reports.string()) + "\" is not a folder";
        return false;
    }
    if (headless::FolderTakesFiles(reports.string(), reason)) return true;
    *reason = "its folder \"Ondravell Reports\" takes no files: " + *reason;
    return false;
}

std::string KernelRelease()
{
    std::ifstream in("/proc/sys/kernel/osrelease");
    std::string release;
    std::getline(in, release);
    return release;
}

}  // namespace

int RunReport(const std::string& module_path, int argc, char** argv)
{
    ReportOptions o;
    if (!ParseOptions(argc, argv, &o)) return 2;

    headless::Host host;
    std::string error;
    if (!host.Load(module_path, &error)) {
        std::fprintf(stderr, "ondravell report: %s\n", error.c_str());
        return 1;
    }
    host.Register();
    headless::SceneSummary summary;
    if (!headless::LoadScene(host, o.scene, &summary, &error)) {
        std::fprintf(stderr, "ondravell report: %s\n", error.c_str());
        return 1;
    }
    if (summary.effect_layer.empty()) {
        std::fprintf(stderr, "ondravell report: %s puts the effect on no layer; there is nothing to report\n",
                     headless::PrintableText(o.scene).c_str());
        return 1;
    }
    // The scripts take the Documents folder as text, and text is UTF-8: a
    // folder named otherwise could not be handed to them as it is.
    std::error_code ec;
    const std::string documents = fs::absolute(o.out, ec).string();
    if (!headless::IsUtf8(documents)) {
        std::fprintf(stderr,
                     "ondravell report: the folder \"%s\" cannot be the report's Documents folder: its path is not UTF-8 "
                     "text, and the effect's scripts take folders as text\n",
                     headless::PrintableText(documents).c_str());
        return 1;
    }
    fs::create_directories(o.out, ec);
    if (ec || !fs::is_directory(o.out, ec)) {
        std::fprintf(stderr, "ondravell report: cannot make the folder %s: %s\n",
                     headless::PrintableText(o.out).c_str(), ec.message().c_str());
        return 1;
    }
    if (std::string reason; !HoldsReports(documents, &reason)) {
        std::fprintf(stderr, "ondravell report: cannot write the report into the folder \"%s\": %s\n",
                     headless::PrintableText(documents).c_str(), reason.c_str());
        return 1;
    }

    // The frame's picture and the list of the files the scripts make are
    // unnamed files of this run: nothing of them is in the temporary
    // folder, however the run ends.
    MadeByThisRun made;
    made.written_list = headless::CreateUnnamedFile("written", &error);
    headless::Descriptor frame(o.frame ? headless::CreateUnnamedFile("frame", &error) : -1);
    if (made.written_list < 0 || (o.frame && frame.fd < 0)) {
        std::fprintf(stderr, "ondravell report: %s\n", error.c_str());
        return 1;
    }
    headless::ScriptSetup setup;
    setup.documents = documents;
    setup.written_list = headless::DescriptorPath(made.written_list);
    made.listed.token = headless::ActOnEnding(headless::EndingAction::kListedFiles, setup.written_list);
    if (o.frame && RenderCurrentFrame(host, frame.fd)) setup.frame_png = headless::DescriptorPath(frame.fd);
    setup.os_version = KernelRelease();
    setup.users["Ondravell Options"].click = "Report a Problem\xe2\x80\xa6";
    setup.users["Report a Problem"] = {
        {{"A picture of this frame", o.frame}, {"The names of the comp and its layers", o.names}},
        "Open the Report Page"};
    std::vector<headless::ScriptRun> runs;
    host.utility().script_engine =
        headless::NodeScriptEngine(&host.project(), setup, [&](const headless::ScriptRun& r) { runs.push_back(r); });
    const PF_Err err = host.Send(PF_Cmd_DO_DIALOG);
    if (err != PF_Err_NONE) {
        std::fprintf(stderr, "ondravell report: DO_DIALOG failed with error %d\n", int(err));
        return 1;
    }
    // A file the scripts could not write is named with the system's reason;
    // the file is as it was before (written whole or not at all).
    bool all_written = true;
    for (const headless::ScriptRun& run : runs) {
        for (const headless::ScriptWriteFailure& failure : run.write_failures) {
            const std::string reason = failure.error_number ? std::generic_category().message(failure.error_number)
                                                            : std::string("the write failed");
            std::fprintf(stderr, "ondravell report: %s\n", headless::CannotWrite(failure.path, reason).c_str());
            all_written = false;
        }
    }
    if (!all_written) return 1;
    if (runs.size() != 2 || runs[1].opened.size() != 1) {
        const headless::ScriptRun* last = runs.empty() ? nullptr : &runs.back();
        // The runtime's own message keeps its lines, each escaped.
        std::fprintf(stderr, "ondravell report: the report script did not write its page%s%s\n", last ? ": " : "",
                     last ? headless::PrintableLines(last->error.empty() ? last->answer : last->error).c_str() : "");
        return 1;
    }
    made.done = true;
    const fs::path page = runs[1].opened[0];
    const std::string id = runs[1].answer.substr(runs[1].answer.rfind(' ') + 1);
    std::printf("Report %s of %s\n", headless::PrintableText(id).c_str(), headless::PrintableText(o.scene).c_str());
    std::printf("  %s\n", headless::PrintableText(fs::path(page).replace_extension(".json").string()).c_str());
    std::printf("  %s\n", headless::PrintableText(page.string()).c_str());
    // The picture of the frame the script saved beside them.
    for (const headless::ScriptRun& run : runs) {
        for (const std::string& picture : run.frames) {
            if (fs::is_regular_file(picture, ec)) std::printf("  %s\n", headless::PrintableText(picture).c_str());
        }
    }
    return 0;
}
