/*
 * Checks the error report text and ErrorTrap. ErrorReportText joins the message, a CRLF, and "in
 * <program>.<module>.<procedure> at line N". It adds two CRs and a screenshot request only when a
 * support address is given. ErrorTrap runs numbered steps and tests. For each failure it shows an
 * Application Error box, with the text ErrorReportText builds, and then carries on with the next
 * statement.
 */
#include "core/app_error.h"
#include "shell/error_report.h"
#include "shell/testing/scripted_dialogs.h"

#include <gtest/gtest.h>
#include <vector>

namespace tallowin {
namespace {

using namespace Qt::StringLiterals;

TEST(ErrorReport, HasTheExactTextAndAsksForAScreenshotOnlyWithASupportAddress) {
    struct Case {
        ErrorLocation where;
        int line;
        QString supportAddress;
        QString expected;
    };
    // A third ErrorLocation field replaces the default program name in front of the module and
    // procedure.
    const Case cases[] = {
        {{u"Form1"_s, u"PushButton7_Click"_s},
         162,
         u"help@quorvant.org"_s,
         u"Path not found\r\nin Tallowin2021/08/31.Form1.PushButton7_Click at line 162\r\r"
         "Please email screenshot of this message to help@quorvant.org"_s},
        {{u"AddFolder"_s, u"GetSubDirectories2016"_s, u"VarnikTitle2021/08/31"_s},
         104,
         u"help@quorvant.org"_s,
         u"Path not found\r\nin VarnikTitle2021/08/31.AddFolder.GetSubDirectories2016 at line 104\r\r"
         "Please email screenshot of this message to help@quorvant.org"_s},
        {{u"Form1"_s, u"Form_Load"_s},
         132,
         QString(),
         u"Path not found\r\nin Tallowin2021/08/31.Form1.Form_Load at line 132"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorReportText(u"Path not found"_s, c.where, c.line, c.supportAddress), c.expected);
}

TEST(ErrorTrap, ReportsAFailedStepAndGoesOnWithTheNextStatement) {
    ScriptedDialogs dialogs;
    // Every report names this location plus the line number of the step or test that failed.
    ErrorTrap trap(dialogs, {u"Form1"_s, u"Form_Load"_s});
    std::vector<int> ran;

    trap.step(102, [&] {
        ran.push_back(102);
        throw AppError(ErrorNumber::PathNotFound, u"Path not found"_s);
    });
    trap.step(104, [&] { ran.push_back(104); });
    // A test that fails lets its action run.
    if (trap.test(106, []() -> bool { throw std::runtime_error("broken test"); }))
        trap.step(108, [&] { ran.push_back(108); });
    // A test that returns false skips its action and reports nothing.
    if (trap.test(110, [] { return false; }))
        trap.step(112, [&] { ran.push_back(112); });

    // 102 is recorded before its throw, and 112 never runs.
    EXPECT_EQ(ran, (std::vector<int>{102, 104, 108}));
    // There are only two reports: the AppError at 102, and the runtime_error at 106, whose what()
    // text becomes the message.
    ASSERT_EQ(dialogs.messages().size(), 2U);
    EXPECT_EQ(dialogs.messages()[0].text,
              ErrorReportText(u"Path not found"_s, {u"Form1"_s, u"Form_Load"_s}, 102));
    EXPECT_EQ(dialogs.messages()[1].text,
              ErrorReportText(u"broken test"_s, {u"Form1"_s, u"Form_Load"_s}, 106));
    for (const MessageRequest& report : dialogs.messages()) {
        EXPECT_EQ(report.title, u"Application Error"_s);
        EXPECT_EQ(report.icon, MessageIcon::Exclamation);
        EXPECT_EQ(report.buttons, MessageButtons::Ok);
    }
}

} // namespace
} // namespace tallowin
