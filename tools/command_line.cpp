/*
 * Holds the argument handling that command runners call while they read their options. A refusal
 * is printed and answered with exit status 2, while the scene and parameter lookups only fill an
 * error string and return false, leaving the printing to the caller.
 */
#include "tools/command_line.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "headless/printable_text.h"

int RefuseArguments(const char* command, const char* usage, const std::string& why, int form)
{
    // The form's line of the usage, without the "usage: " or the indent in front of it.
    std::string_view rest = usage;
    // Stops early when the usage has fewer lines than form asks for, rather than running past its
    // end.
    for (int k = 0; k < form && rest.find('\n') != std::string_view::npos; ++k) rest.remove_prefix(rest.find('\n') + 1);
    std::string_view line = rest.substr(0, rest.find('\n'));
    if (line.substr(0, 7) == "usage: ") line.remove_prefix(7);
    // A line of spaces alone gives npos, which min turns into the line's length.
    line.remove_prefix(std::min(line.size(), line.find_first_not_of(' ')));
    // The reason quotes the arguments as given: escaped, as all outside text.
    std::fprintf(stderr, "ondravell %s: %s\nusage: %.*s\n(ondravell help %s tells more)\n", command,
                 headless::PrintableText(why).c_str(),
                 int(line.size()), line.data(), command);
    return 2;
}

bool TakeSceneArgument(const std::string& arg, std::string* scene, std::string* why)
{
    if (!arg.empty() && arg[0] == '-') {
        *why = "unknown option '" + arg + "'";
        return false;
    }
    // An empty string means no scene yet, so an empty argument leaves the place free for a later
    // one.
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

bool FindNamedParam(const std::vector<headless::ParamDefinition>& definitions, const std::string& name,
                    const std::string& where, size_t* position, std::string* error)
{
    const bool digits = !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
    // Nine digits stay below 2^31, so stol cannot overflow; a longer digit string is looked up as
    // a name.
    if (digits && name.size() <= 9) {
        const long index = std::stol(name);
        for (size_t i = 0; i < definitions.size(); ++i) {
            const headless::ParamDefinition& d = definitions[i];
            // Index 0 and group ends never match, so "0" ends in the error below.
            if (d.index == index && index > 0 && d.param_type != PF_Param_GROUP_END) {
                *position = i;
                return true;
            }
        }
        *error = where + ": no parameter has index " + name;
        return false;
    }
    return headless::FindParamByName(definitions, name, where, position, error, true);
}
