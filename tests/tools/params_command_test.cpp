// `ondravell params`: the declared parameters as JSON Lines, one per
// parameter in index order.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "run_tool.h"

namespace {

// The tool's standard output, line by line.
std::vector<std::string> RunLines(const std::string& args, int* status)
{
    // Passing false keeps standard error out of run.out, so a message printed there can't be
    // mistaken for a JSON line.
    const ToolRun run = RunTool(args, false);
    *status = run.status;
    std::vector<std::string> lines;
    size_t start = 0;
    // The condition assigns end before the body uses it, and start then moves one past that
    // newline. Empty lines are kept as empty strings, but text after the last newline is dropped:
    // "a\nb" gives only "a". An output whose last line lacks its newline therefore comes out one
    // line short.
    for (size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(run.out.substr(start, end - start));
    }
    return lines;
}

TEST(ParamsCommand, ListsEveryDeclaredParameterInIndexOrder)
{
    int status = -1;
    const std::vector<std::string> lines = RunLines("params", &status);
    EXPECT_EQ(status, 0);
    // This is an assertion rather than an expectation because the table below subscripts lines up
    // to the last one, which a shorter list would not have.
    ASSERT_EQ(lines.size(), 778u);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string prefix = "{\"index\":" + std::to_string(i + 1) + ",\"name\":\"";
        // The listing counts from 1 while i counts from 0, so lines[0] must begin with index 1. An
        // empty or short line fails here, which matters because back() on the next line needs a
        // non-empty string.
        ASSERT_EQ(lines[i].compare(0, prefix.size(), prefix), 0) << lines[i];
        ASSERT_EQ(lines[i].back(), '}') << lines[i];
        ASSERT_NE(lines[i].find("\"flags\":"), std::string::npos);
        ASSERT_NE(lines[i].find("\"ui_height\":"), std::string::npos);
    }

    // These samples cover parameters of different types, since the keys after ui_height depend on
    // the type: a float_slider adds ranges, precision and percent, a button only its choices, a
    // group_end nothing. Whole lines are compared, so key order and number formatting count too.
    // Adjacent raw strings join into one line without a break.
    const std::pair<int, const char*> expected[] = {
        {1, R"({"index":1,"name":"Assembly Board","type":"arbitrary","flags":66,"ui_flags":130,"ui_width":320,)"
            R"("ui_height":202,"tag":"QDBD"})"},
        {2, R"({"index":2,"name":"Seed","type":"slider","flags":32,"ui_flags":0,"ui_width":0,"ui_height":0,)"
            R"("default":12345,"valid_min":0,"valid_max":30000,"slider_min":0,"slider_max":30000})"},
        {7, R"({"index":7,"name":"Activate [E1]","type":"checkbox","flags":0,"ui_flags":0,"ui_width":0,)"
            R"("ui_height":0,"default":1})"},
        {12, R"({"index":12,"name":"Emitter Layer [E1]","type":"layer","flags":0,"ui_flags":0,"ui_width":0,)"
             R"("ui_height":0,"default":0})"},
        {30, R"({"index":30,"name":"Lifetime [E1]","type":"float_slider","flags":32,"ui_flags":0,"ui_width":0,)"
             R"("ui_height":0,"default":3,"valid_min":0.05,"valid_max":60,"slider_min":0.05,"slider_max":10,)"
             R"("precision":2,"percent":false})"},
        {32, R"({"index":32,"name":"Cycle Offset [E1]","type":"angle","flags":32,"ui_flags":0,"ui_width":0,)"
             R"("ui_height":0,"default":0})"},
        {34, R"({"index":34,"name":"Null Controller [E1]","type":"button","flags":64,"ui_flags":0,"ui_width":0,)"
             R"("ui_height":0,"choices":"Create"})"},
        {38, R"({"index":38,"name":"Position [E1]","type":"point3d","flags":0,"ui_flags":0,"ui_width":0,)"
             R"("ui_height":0,"default":[50,50,0]})"},
        {74, R"({"index":74,"name":"Parent [E2]","type":"popup","flags":34,"ui_flags":130,"ui_width":220,)"
             R"("ui_height":26,"default":1,"choices":"Emitter 1|Emitter 3|Emitter 4"})"},
        {236, R"({"index":236,"name":"Color [P1]","type":"color","flags":0,"ui_flags":0,"ui_width":0,)"
              R"("ui_height":0,"default":[255,255,255,255]})"},
        {431, R"({"index":431,"name":"Turbulence Evolution","type":"float_slider","flags":32,"ui_flags":0,)"
              R"("ui_width":0,"ui_height":0,"default":0.1,"valid_min":0,"valid_max":100,"slider_min":0,)"
              R"("slider_max":2,"precision":3,"percent":false})"},
        {537, R"({"index":537,"name":"Movement Strength [Zone 1]","type":"float_slider","flags":32,"ui_flags":0,)"
              R"("ui_width":0,"ui_height":0,"default":50,"valid_min":-100000,"valid_max":100000,"slider_min":-200,)"
              R"("slider_max":200,"precision":1,"percent":true})"},
        {767, R"({"index":767,"name":"Size by Depth","type":"arbitrary","flags":34,"ui_flags":130,"ui_width":220,)"
              R"("ui_height":136,"tag":"QDCU"})"},
        {778, R"({"index":778,"name":"","type":"group_end","flags":0,"ui_flags":0,"ui_width":0,"ui_height":0})"},
    };
    // The table holds the listing's own numbers, so 778 reads lines[777], the last line.
    for (const auto& [index, line] : expected) EXPECT_EQ(lines[size_t(index - 1)], line);
}

}  // namespace
