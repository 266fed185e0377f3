// The system's yes/no question as the headless host sees it. Outside Windows
// the effect appends each question's text (UTF-16 with its terminator) to the
// file named by the environment variable ONDRAVELL_HEADLESS_QUESTIONS and
// takes Yes only when ONDRAVELL_HEADLESS_ANSWER is "yes"
// (platform/system_calls.h). A test makes a QuestionBox, tells it the answer
// (No until told otherwise) and reads the questions back.
#pragma once

#include "headless/system_texts.h"

namespace headless {

class QuestionBox {
public:
    // The answer to every question from now on.
    void Answer(bool yes) { answer_.Set(yes ? "yes" : "no"); }
    // Every question the effect asked, in order.
    std::vector<std::string> Questions() const { return log_.List(); }
    void Clear() { log_.Clear(); }

private:
    SystemTextLog log_{"ONDRAVELL_HEADLESS_QUESTIONS", "ondravell-questions"};
    SystemAnswer answer_{"ONDRAVELL_HEADLESS_ANSWER", "no"};
};

}  // namespace headless
