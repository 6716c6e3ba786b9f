/*
 * Implements the main window's folder buttons as runs of numbered steps under an ErrorTrap, where
 * each step's constant names the place a failure is reported. Add All asks for an extension and
 * then a folder, and stops at the first empty answer. It stores each answer as it is given, then
 * walks the folder under the busy pointer, handing every matching path to the caller. The output
 * button picks a folder and passes it on with a trailing separator. Add All keeps its folder as
 * LastFolder and the output button keeps LastFolderDot, so each picker opens only at its own
 * button's last folder.
 */
#include "app/folders/folder_buttons.h"

#include "app/names/main_window_names.h"
#include "shell/error_report.h"
#include "shell/settings.h"
#include "shell/yield.h"

namespace tallowin {

using namespace Qt::StringLiterals;

namespace {} // namespace

// The report hook captures dialogs by reference, so the hooks must not outlive it. Failures of the
// walk itself are reported at the walk's location, not the button's.
WalkHooks WindowWalkHooks(Dialogs& dialogs) {
    return {YieldToEvents, [&dialogs](const AppError& error, int line) {
                ShowErrorReport(dialogs, error.description(), WalkErrorLocation(), line);
            }};
}

QString BrowseForFolder(Dialogs& dialogs, const QString& startFolder) {
    return dialogs.pickFolder({u"Please select folder:"_s, startFolder});
}

void AddAllFilesInFolder(Dialogs& dialogs, WindowPointer& pointer,
                         const std::function<void(const QString& path)>& append) {
    using namespace main_window_names::add_folder;
    const ErrorLocation where = main_window_names::handlerLocation(kProcedure);
    ErrorTrap trap(dialogs, where);
    QString extension;
    trap.step(AskForExtension, [&] {
        extension = dialogs.input({u"Enter file extension to load:\r\r"
                                   "(* for all files, txt for all txt files, doc for all doc files, etc.)"_s,
                                   {},
                                   ReadSetting(u"Extension"_s, DefaultExtension())});
        // Only a non-empty answer is stored, so cancelling the box keeps the stored extension as
        // the next default.
        if (!extension.isEmpty())
            WriteSetting(u"Extension"_s, extension);
    });
    // An empty extension ends the run before the picker is shown.
    if (trap.test(CheckExtensionGiven, [&] { return extension.isEmpty(); }))
        return;

    QString folder;
    trap.step(AskForFolder, [&] { folder = BrowseForFolder(dialogs, ReadSetting(u"LastFolder"_s)); });
    if (trap.test(CheckFolderGiven, [&] { return folder.isEmpty(); }))
        return;
    // Stored only after a folder was chosen, so a cancelled picker keeps the previous start
    // folder.
    trap.step(StoreFolder, [&] { WriteSetting(u"LastFolder"_s, folder); });

    trap.step(ShowBusyPointer, [&] { pointer.set(PointerState::Busy); });
    // Failures for single files are reported at the handler's location, while the walk's own
    // failures go through WindowWalkHooks.
    trap.step(CollectFiles, [&] {
        CollectFolderFiles(
            folder, ExtensionPattern(extension), WindowWalkHooks(dialogs),
            [&](const AppError& error, int line) {
                ShowErrorReport(dialogs, error.description(), where, line);
            },
            append);
    });
    trap.step(ShowDefaultPointer, [&] { pointer.set(PointerState::Default); });
}

void BrowseForOutputFolder(Dialogs& dialogs,
                           const std::function<void(const QString& folder)>& setOutputFolder) {
    using namespace main_window_names::browse_output;
    ErrorTrap trap(dialogs, main_window_names::handlerLocation(kProcedure));
    QString folder;
    trap.step(AskForFolder, [&] { folder = BrowseForFolder(dialogs, ReadSetting(u"LastFolderDot"_s)); });
    if (trap.test(CheckFolderGiven, [&] { return folder.isEmpty(); }))
        return;
    // Kept apart from Add All's LastFolder. For example, "/home/user/Results" is passed on as
    // "/home/user/Results/", while "/" is passed unchanged.
    trap.step(StoreFolder, [&] { WriteSetting(u"LastFolderDot"_s, folder); });
    // The root comes back with its separator already.
    trap.step(SetOutputFolder, [&] { setOutputFolder(folder.endsWith(u'/') ? folder : folder + u'/'); });
}

} // namespace tallowin
