#pragma once

#include "core/error_location.h"
#include "shell/dialogs.h"

#include <QString>
#include <concepts>
#include <exception>
#include <type_traits>

namespace tallowin {

inline const QString kErrorReportTitle = QStringLiteral("Application Error");

// The address the report asks the user to send a screenshot to; a build setting,
// empty when the build names none.
QString SupportAddress();

// The report's text: the description, CR LF, the location, "at line N", and,
// when there is a support address, CR CR and the request to send a screenshot
// to it.
QString ErrorReportText(const QString& description, const ErrorLocation& where, int line,
                        const QString& supportAddress = SupportAddress());

// Shows the report: exclamation icon, OK only, the title "Application Error".
void ShowErrorReport(Dialogs& dialogs, const QString& description, const ErrorLocation& where, int line);

// Runs the numbered steps of one handler under the program's error convention:
// a step that fails shows the error report with its line number, and the
// handler goes on with the next statement. A test that fails counts as passed,
// so the test's action runs next.
//
//     ErrorTrap trap(dialogs, {u"Form1"_s, u"PushButton6_Click"_s});
//     trap.step(100, [&] { extension = ...; });
//     if (trap.test(102, [&] { return extension.isEmpty(); }))
//         return;
class ErrorTrap {
public:
    ErrorTrap(Dialogs& dialogs, ErrorLocation where) : dialogs_(dialogs), where_(std::move(where)) {}

    template <std::invocable Step> void step(int line, Step&& action) {
        try {
            std::forward<Step>(action)();
        } catch (...) {
            report(line, std::current_exception());
        }
    }

    // The condition must give a plain bool: a tri-state such as IsFolder's is
    // compared by the caller (== true) first.
    template <std::invocable Test>
    requires std::same_as < std::invoke_result_t<Test>,
    bool > bool test(int line, Test&& condition) {
        try {
            return std::forward<Test>(condition)();
        } catch (...) {
            report(line, std::current_exception());
            return true;
        }
    }

    Dialogs& dialogs() { return dialogs_; }

private:
    void report(int line, const std::exception_ptr& error);

    Dialogs& dialogs_;
    ErrorLocation where_;
};

} // namespace tallowin
