/*
 * Checks that the window program's arguments parse into the expected action and full paths. Then
 * checks that parsed workbooks reach a started window's file list only once the event loop runs,
 * in the order given, with a folder expanded as a drop expands it.
 */
#include "app/main_window.h"
#include "app/window_arguments.h"
#include "shell/testing/scripted_dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tallowin {
namespace {

using namespace Qt::StringLiterals;
using Action = WindowArguments::Action;

struct ParseCase {
    QStringList arguments;
    Action action;
    QStringList workbooks;
};

TEST(WindowArgumentsTest, ReadsWorkbooksInOrderAndTheTwoQuestions) {
    const QString here = u"/home/ann/work"_s;
    // Traced cases: "../c.xlsm" is joined to the current folder and cleaned, landing in its
    // parent. After "--", "--help" and "-" are paths. --version wins over a workbook before it,
    // and --help over an unknown option before it. One unknown option drops every workbook.
    const ParseCase cases[] = {
        {{}, Action::Start, {}},
        {{u"b.xlsx"_s, u"/data/a.xlsx"_s, u"../c.xlsm"_s},
         Action::Start,
         {u"/home/ann/work/b.xlsx"_s, u"/data/a.xlsx"_s, u"/home/ann/c.xlsm"_s}},
        // A path given absolute stays exactly as given, as a dropped one does.
        {{u"/data//x.xlsx"_s}, Action::Start, {u"/data//x.xlsx"_s}},
        {{u"--"_s, u"--help"_s, u"-"_s}, Action::Start, {u"/home/ann/work/--help"_s, u"/home/ann/work/-"_s}},
        {{u"a.xlsx"_s, u"--version"_s}, Action::ShowVersion, {}},
        {{u"--bogus"_s, u"--help"_s}, Action::ShowHelp, {}},
        {{u"a.xlsx"_s, u"--bogus"_s}, Action::BadUsage, {}},
    };
    for (const ParseCase& c : cases) {
        const WindowArguments parsed = ParseWindowArguments(c.arguments, here);
        EXPECT_EQ(parsed.action, c.action) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(parsed.workbooks, c.workbooks) << c.arguments.join(u' ').toStdString();
    }
    EXPECT_EQ(ParseWindowArguments({u"-x"_s}, here).error, u"unknown option -x"_s);
}

TEST(WindowArgumentsTest, WorkbooksReachTheListAfterStartUpLikeADrop) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkdir(u"tree"_s));
    // The second file, whose name starts with ~$, is expected to be left out when the folder is
    // expanded.
    for (const QString& name : {u"tree/in.xlsx"_s, u"tree/~$in.xlsx"_s}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ScriptedDialogs dialogs;
    MainWindow window(dialogs, folder.path());
    window.startUp();

    AddWorkbooksAfterStartUp(window, {u"/b/second.xlsx"_s, folder.filePath(u"tree"_s), u"/a/first.xlsx"_s});
    // Nothing is added yet, because the zero-delay timer waits for the event loop.
    EXPECT_EQ(window.fileList->count(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.fileList->entries(),
              (QStringList{u"/b/second.xlsx"_s, folder.filePath(u"tree/in.xlsx"_s), u"/a/first.xlsx"_s}));
}

} // namespace
} // namespace tallowin
