#pragma once

#include <functional>

namespace tallowin {
class Dialogs;
}

namespace tallowin::highlight {

// The workbook engine's self-check: opens a tiny workbook built in memory and
// reads back a formatted number's and a shared string's displayed text. True
// when everything reads as a spreadsheet application shows it; never throws.
bool EngineSelfCheck();

// The start-up check that the workbook engine works. When the self-check
// fails it explains why highlighting cannot work and ends the program, before
// the window is shown.
void EndUnlessEngineWorks(Dialogs& dialogs, const std::function<bool()>& selfCheck = EngineSelfCheck);

// The explanation shown when the check fails: five paragraphs.
inline constexpr const char* kEngineUnavailableMessage =
    "Error 842001. A normal instance of Excel could not be created.\r\n\r\n"
    "1. Please make sure Excel is installed on this computer.\r\n\r\n"
    "2. Please open Excel normally and make sure a blank spreadsheet opens immediately without any "
    "interrupting window (such as an Excel file recovery window).\r\n\r\n"
    "3. Please make sure that when you double-click on a XLS or XLSX file that Excel opens normally "
    "without any interrupting messages.\r\n\r\n"
    "4. All versions of Excel are supported by this software except for the rare Excel Starter and "
    "Student editions.";

// The exit code of a program ended by a failed check.
inline constexpr int kEngineUnavailableExitCode = 1;

} // namespace tallowin::highlight
