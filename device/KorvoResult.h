// The module's commands as results: a command function keeps its given form (true, or false with
// its text in ResultStr), and Command reads that text once, at the call, into the program's result,
// so that nothing reads a command's text after the call that filled it.
#pragma once

#include "common/CheckResult.h"

#include <QString>

#include <utility>

// The reason of a command that failed without saying why.
inline constexpr const char* UnexpectedAnswerText = "the module's answer was not as expected";

// Calls Function(Arguments..., ResultStr). Runs events inside the command's waits.
template <typename... Params, typename... Args>
TCheckResult Command(bool (*Function)(Params...), Args&&... Arguments) {
    QString ResultStr;
    if (Function(std::forward<Args>(Arguments)..., ResultStr))
        return TCheckResult::Success();
    return TCheckResult::Failure(ResultStr.isEmpty() ? QString::fromLatin1(UnexpectedAnswerText) : ResultStr);
}
