// Drops a tree of 100,000 files in 10,000 folders on a shown file list and
// prints the time it takes next to the floor, the same walk with no list. The
// longest gap between two turns of the event loop is how long the window stood
// still at worst.
#include "app/filelist/file_list_view.h"
#include "core/bench/bench_tree.h"
#include "core/folder_walk.h"
#include "shell/testing/scripted_dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

struct Figures {
    double seconds = 0;
    double longestGapMs = 0;
    qsizetype files = 0;
};

Figures timeWalkAlone(const QString& root) {
    Figures figures;
    QElapsedTimer timer;
    timer.start();
    tallowin::CollectFolderFiles(root, QStringLiteral("*.*"), {}, {},
                                 [&](const QString&) { ++figures.files; });
    figures.seconds = timer.nsecsElapsed() / 1e9;
    return figures;
}

Figures timeDrop(const QString& root) {
    tallowin::ScriptedDialogs dialogs;
    QWidget window;
    tallowin::WindowPointer pointer(&window);
    tallowin::FileListView list(&window);
    list.attachToWindow(pointer, dialogs, QString());
    list.setUniformRowHeights(true);
    list.setRootIsDecorated(false);
    list.setGeometry(8, 8, 520, 105);
    window.resize(536, 601);
    window.show();
    QCoreApplication::processEvents();

    // A timer that wants to run every millisecond measures the event loop's turns.
    QElapsedTimer sinceTurn;
    qint64 longestGap = 0;
    QTimer turns;
    turns.setInterval(1);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTurn.nsecsElapsed());
        sinceTurn.restart();
    });

    Figures figures;
    QElapsedTimer timer;
    timer.start();
    sinceTurn.start();
    turns.start();
    list.addDroppedPaths({root});
    QCoreApplication::processEvents(); // the view's last layout belongs to the drop
    figures.seconds = timer.nsecsElapsed() / 1e9;
    figures.longestGapMs = std::max(longestGap, sinceTurn.nsecsElapsed()) / 1e6;
    figures.files = list.count();
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir temp;
    const QString root = tallowin::bench::TreeRoot(argc, argv, temp);
    timeWalkAlone(root); // warm the cache, so every row reads the same way

    std::printf("%-34s %9s %9s %14s\n", "run", "seconds", "files", "longest gap");
    const Figures floor = timeWalkAlone(root);
    std::printf("%-34s %9.3f %9lld %14s\n", "floor: the walk with no list", floor.seconds,
                static_cast<long long>(floor.files), "-");
    const Figures drop = timeDrop(root);
    std::printf("%-34s %9.3f %9lld %11.1f ms\n", "drop on the shown list", drop.seconds,
                static_cast<long long>(drop.files), drop.longestGapMs);
    return 0;
}
