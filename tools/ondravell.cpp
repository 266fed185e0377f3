// ondravell: the command-line face of the headless host.
//
//   ondravell about      registration values and the About text
//   ondravell --help     the sub-commands
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "headless/host.h"

namespace {

struct SubCommand {
    const char* name;
    const char* summary;
    int (*run)(const std::string& module_path, int argc, char** argv);
};

std::string FourCC(A_long code)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) s += char((A_u_long(code) >> shift) & 0xFF);
    return s;
}

// The About text as the effect wrote it, carriage returns shown as line breaks.
std::string AsLines(const char* text)
{
    std::string s(text);
    for (char& c : s) {
        if (c == '\r') c = '\n';
    }
    return s;
}

bool LoadAndRegister(const std::string& module_path, headless::Host* host)
{
    std::string error;
    if (!host->Load(module_path, &error)) {
        std::fprintf(stderr, "ondravell: %s\n", error.c_str());
        return false;
    }
    return true;
}

int RunAbout(const std::string& module_path, int, char**)
{
    headless::Host host;
    if (!LoadAndRegister(module_path, &host)) return 1;
    const PF_Err reg_err = host.Register();
    if (reg_err != PF_Err_NONE) {
        std::fprintf(stderr, "ondravell: registration failed with error %d\n", int(reg_err));
        return 1;
    }
    const PF_Err setup_err = host.GlobalSetup();
    if (setup_err != PF_Err_NONE) {
        std::fprintf(stderr, "ondravell: GLOBAL_SETUP failed with error %d\n", int(setup_err));
        return 1;
    }
    const PF_OutData setup = host.out_data();
    host.ClearOutData();
    const PF_Err about_err = host.Send(PF_Cmd_ABOUT);
    if (about_err != PF_Err_NONE) {
        std::fprintf(stderr, "ondravell: ABOUT failed with error %d\n", int(about_err));
        return 1;
    }
    const headless::Registration& r = host.registration();
    std::printf("Module:        %s\n", module_path.c_str());
    std::printf("Name:          %s\n", r.name.c_str());
    std::printf("Match name:    %s\n", r.match_name.c_str());
    std::printf("Category:      %s\n", r.category.c_str());
    std::printf("Entry point:   %s\n", r.entry_point.c_str());
    std::printf("Kind:          %s\n", FourCC(r.kind).c_str());
    std::printf("API version:   %d.%d\n", int(r.api_major), int(r.api_minor));
    std::printf("Reserved info: %d\n", int(r.reserved_info));
    std::printf("Support:       %s\n", r.support_url.c_str());
    std::printf("Version:       0x%X\n", unsigned(setup.my_version));
    std::printf("Out flags:     0x%08X\n", unsigned(setup.out_flags));
    std::printf("Out flags 2:   0x%08X\n", unsigned(setup.out_flags2));
    std::printf("\n%s\n", AsLines(host.out_data().return_msg).c_str());
    return 0;
}

const SubCommand kSubCommands[] = {
    {"about", "show the registration values and the About text", RunAbout},
};

void PrintHelp(FILE* out)
{
    std::fprintf(out,
                 "usage: ondravell [--module PATH] COMMAND [ARGS]\n\n"
                 "Drives the Ondravell effect in the headless host.\n\n"
                 "commands:\n");
    for (const SubCommand& c : kSubCommands) std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
    std::fprintf(out,
                 "\noptions:\n"
                 "  --module PATH  the effect module to load (default: the built one,\n"
                 "                 or the ONDRAVELL_MODULE environment variable)\n"
                 "  --help         show this help\n");
}

}  // namespace

int main(int argc, char** argv)
{
    std::string module_path = headless::DefaultModulePath();
    if (const char* env = std::getenv("ONDRAVELL_MODULE"); env && *env) module_path = env;

    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintHelp(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--module") == 0) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "ondravell: --module needs a path\n");
                return 2;
            }
            module_path = argv[++i];
            continue;
        }
        break;
    }
    if (i >= argc) {
        PrintHelp(stderr);
        return 2;
    }
    for (const SubCommand& c : kSubCommands) {
        if (std::strcmp(argv[i], c.name) == 0) return c.run(module_path, argc - i - 1, argv + i + 1);
    }
    std::fprintf(stderr, "ondravell: unknown command '%s'\n\n", argv[i]);
    PrintHelp(stderr);
    return 2;
}
