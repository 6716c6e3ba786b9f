// Walks a tree of 100,000 files in 10,000 folders the way "Add All" does and
// prints the time it takes next to the floor: a bare recursive listing of the
// same tree. The longest stretch between two yields is what the window would
// stand still for.
#include "folders/bench/bench_tree.h"
#include "folders/folder_walk.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace {

struct Figures {
    double seconds = 0;
    double longestStallMs = 0;
    long long files = 0;
    long long yields = 0;
};

Figures timeFloor(const QString& root) {
    QElapsedTimer timer;
    timer.start();
    Figures figures;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.toStdString()))
        figures.files += entry.is_regular_file() ? 1 : 0;
    figures.seconds = timer.nsecsElapsed() / 1e9;
    return figures;
}

Figures timeCollect(const QString& root, const QString& pattern) {
    Figures figures;
    QElapsedTimer timer;
    QElapsedTimer sinceYield;
    qint64 longestStall = 0;
    const tallowin::WalkHooks hooks{[&] {
                                        longestStall = std::max(longestStall, sinceYield.nsecsElapsed());
                                        sinceYield.restart();
                                        ++figures.yields;
                                    },
                                    {}};
    timer.start();
    sinceYield.start();
    tallowin::CollectFolderFiles(root, pattern, hooks, {}, [&](const QString&) { ++figures.files; });
    longestStall = std::max(longestStall, sinceYield.nsecsElapsed());
    figures.seconds = timer.nsecsElapsed() / 1e9;
    figures.longestStallMs = longestStall / 1e6;
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir temp;
    const QString root = tallowin::bench::TreeRoot(argc, argv, temp);
    timeFloor(root); // warm the cache, so every row reads the same way

    std::printf("%-34s %9s %9s %9s %14s\n", "walk", "seconds", "files", "yields", "longest stall");
    const Figures floor = timeFloor(root);
    std::printf("%-34s %9.3f %9lld %9s %14s\n", "floor: recursive_directory_iterator", floor.seconds,
                floor.files, "-", "-");
    for (const QString& pattern : {QStringLiteral("*.*"), QStringLiteral("*.xl*")}) {
        const Figures walk = timeCollect(root, pattern);
        std::printf("%-34s %9.3f %9lld %9lld %11.1f ms\n",
                    qPrintable(QStringLiteral("CollectFolderFiles ") + pattern), walk.seconds, walk.files,
                    walk.yields, walk.longestStallMs);
    }
    return 0;
}
