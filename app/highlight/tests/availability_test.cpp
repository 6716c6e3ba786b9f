/*
 * Tests the start-up check of the engine. A working engine shows nothing, while a self-check that
 * returns false or throws shows one OK-only box with no icon and ends the process with
 * kEngineUnavailableExitCode. The death test's child cannot hand its dialog records back to the
 * parent. ReportingDialogs therefore prints a one-line summary of the box to stderr, and the
 * parent matches that line.
 */
#include "app/highlight/availability.h"
#include "shell/testing/scripted_dialogs.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <stdexcept>

namespace tallowin::highlight {
namespace {

// Tells the parent of a death test, through stderr, how the message box looked.
class ReportingDialogs : public ScriptedDialogs {
protected:
    MessageAnswer showMessage(const MessageRequest& request) override {
        // When the text matches, the line says "exact" in place of the whole message, so the
        // expected output stays short and needs no regex escaping.
        const bool exact =
            request.text ==
            QStringLiteral(
                "Error 842001. A normal instance of Excel could not be created.\r\n\r\n"
                "1. Please make sure Excel is installed on this computer.\r\n\r\n"
                "2. Please open Excel normally and make sure a blank spreadsheet opens immediately without "
                "any interrupting window (such as an Excel file recovery window).\r\n\r\n"
                "3. Please make sure that when you double-click on a XLS or XLSX file that Excel opens "
                "normally without any interrupting messages.\r\n\r\n"
                "4. All versions of Excel are supported by this software except for the rare Excel Starter "
                "and Student editions.");
        std::fprintf(stderr, "message %s, %s, %s\n", exact ? "exact" : qPrintable(request.text),
                     request.buttons == MessageButtons::Ok ? "OK only" : "other buttons",
                     request.icon == MessageIcon::None ? "no icon" : "an icon");
        return ScriptedDialogs::showMessage(request);
    }
};

TEST(AvailabilityTest, AWorkingEngineStartsWithoutAWord) {
    EXPECT_TRUE(EngineSelfCheck());
    ScriptedDialogs dialogs;
    EndUnlessEngineWorks(dialogs);
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST(AvailabilityDeathTest, AFailedSelfCheckExplainsAndEndsTheProgram) {
    // The threadsafe style runs the test binary afresh for each death test instead of forking the
    // current process, so the child starts from a clean state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::function<bool()> failures[] = {[] { return false; },
                                              []() -> bool { throw std::runtime_error("no engine"); }};
    // A false result and a thrown exception must both end the program the same way.
    for (const auto& selfCheck : failures) {
        EXPECT_EXIT(
            {
                ReportingDialogs dialogs;
                EndUnlessEngineWorks(dialogs, selfCheck);
            },
            ::testing::ExitedWithCode(kEngineUnavailableExitCode), "message exact, OK only, no icon");
    }
}

} // namespace
} // namespace tallowin::highlight
