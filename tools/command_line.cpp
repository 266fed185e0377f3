#include "tools/command_line.h"

#include <cstdio>
#include <cstring>

int RefuseArguments(const char* command, const char* usage, const std::string& why)
{
    const char* end = std::strchr(usage, '\n');
    const int first_line = end ? int(end - usage) : int(std::strlen(usage));
    std::fprintf(stderr, "ondravell %s: %s\n%.*s\n(ondravell help %s tells more)\n", command, why.c_str(), first_line,
                 usage, command);
    return 2;
}

bool TakeSceneArgument(const std::string& arg, std::string* scene, std::string* why)
{
    if (!arg.empty() && arg[0] == '-') {
        *why = "unknown option '" + arg + "'";
        return false;
    }
    if (!scene->empty()) {
        *why = "more than one scene: '" + *scene + "' and '" + arg + "'";
        return false;
    }
    *scene = arg;
    return true;
}

bool AsksForHelp(const std::string& arg)
{
    return arg == "--help" || arg == "-h";
}
