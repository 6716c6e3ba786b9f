#include "app/folders/folder_buttons.h"

#include "shell/error_report.h"
#include "shell/settings.h"
#include "shell/yield.h"

namespace tallowin {

using namespace Qt::StringLiterals;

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
    const ErrorLocation where{u"Form1"_s, u"PushButton6_Click"_s};
    ErrorTrap trap(dialogs, where);
    QString extension;
    trap.step(100, [&] {
        extension = dialogs.input({u"Enter file extension to load:\r\r"
                                   "(* for all files, txt for all txt files, doc for all doc files, etc.)"_s,
                                   {},
                                   ReadSetting(u"Extension"_s, DefaultExtension())});
        if (!extension.isEmpty())
            WriteSetting(u"Extension"_s, extension);
    });
    if (trap.test(102, [&] { return extension.isEmpty(); }))
        return;

    QString folder;
    trap.step(106, [&] { folder = BrowseForFolder(dialogs, ReadSetting(u"LastFolder"_s)); });
    if (trap.test(108, [&] { return folder.isEmpty(); }))
        return;
    trap.step(334, [&] { WriteSetting(u"LastFolder"_s, folder); });

    trap.step(114, [&] { pointer.set(PointerState::Busy); });
    trap.step(116, [&] {
        CollectFolderFiles(
            folder, ExtensionPattern(extension), WindowWalkHooks(dialogs),
            [&](const AppError& error, int line) {
                ShowErrorReport(dialogs, error.description(), where, line);
            },
            append);
    });
    trap.step(138, [&] { pointer.set(PointerState::Default); });
}

void BrowseForOutputFolder(Dialogs& dialogs,
                           const std::function<void(const QString& folder)>& setOutputFolder) {
    ErrorTrap trap(dialogs, {u"Form1"_s, u"PushButton4_Click"_s});
    QString folder;
    trap.step(100, [&] { folder = BrowseForFolder(dialogs, ReadSetting(u"LastFolderDot"_s)); });
    if (trap.test(102, [&] { return folder.isEmpty(); }))
        return;
    trap.step(104, [&] { WriteSetting(u"LastFolderDot"_s, folder); });
    // The root comes back with its separator already.
    trap.step(106, [&] { setOutputFolder(folder.endsWith(u'/') ? folder : folder + u'/'); });
}

} // namespace tallowin
