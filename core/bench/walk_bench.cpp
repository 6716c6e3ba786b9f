// Walks folder trees the way "Add All" does and prints the time it takes next to
// the floor, a bare recursive listing of the same tree. The longest stretch
// between two yields is what the window would stand still for. The trees:
// - 100,000 files in 10,000 folders (or the folder the command line names);
// - chains of 250, 500 and 1,000 nested folders with one workbook at the bottom,
//   where the time per folder shows whether the walk stays linear in depth;
// - one folder of 100,000 workbooks.
#include "core/bench/bench_tree.h"
#include "core/folder_walk.h"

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

void printHeader(const char* title) {
    std::printf("\n%s\n%-34s %9s %9s %9s %14s\n", title, "walk", "seconds", "files", "yields",
                "longest stall");
}

void printFloor(const Figures& floor) {
    std::printf("%-34s %9.3f %9lld %9s %14s\n", "floor: recursive_directory_iterator", floor.seconds,
                floor.files, "-", "-");
}

Figures printCollect(const QString& root, const QString& pattern) {
    const Figures walk = timeCollect(root, pattern);
    std::printf("%-34s %9.3f %9lld %9lld %11.1f ms\n",
                qPrintable(QStringLiteral("CollectFolderFiles ") + pattern), walk.seconds, walk.files,
                walk.yields, walk.longestStallMs);
    return walk;
}

// depth nested folders "d" below root, with one workbook in the deepest.
void BuildChain(const QByteArray& root, int depth) {
    QByteArray path = root;
    ::mkdir(path.constData(), 0755);
    for (int level = 0; level < depth; ++level) {
        path += "/d";
        ::mkdir(path.constData(), 0755);
    }
    ::close(::open((path + "/Book.xlsx").constData(), O_CREAT | O_WRONLY, 0644));
}

void BuildHugeFolder(const QByteArray& root, int files) {
    ::mkdir(root.constData(), 0755);
    for (int i = 0; i < files; ++i) {
        const QByteArray name = root + "/Book" + QByteArray::number(i) + ".xlsx";
        ::close(::open(name.constData(), O_CREAT | O_WRONLY, 0644));
    }
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir temp;
    const QString root = tallowin::bench::TreeRoot(argc, argv, temp);
    timeFloor(root); // warm the cache, so every row reads the same way

    printHeader("100,000 files in 10,000 folders");
    printFloor(timeFloor(root));
    for (const QString& pattern : {QStringLiteral("*.*"), QStringLiteral("*.xl*")})
        printCollect(root, pattern);

    for (const int depth : {250, 500, 1000}) {
        const QString chain = temp.path() + QStringLiteral("/chain") + QString::number(depth);
        BuildChain(chain.toUtf8(), depth);
        timeFloor(chain);
        printHeader(qPrintable(QStringLiteral("a chain of %1 nested folders").arg(depth)));
        printFloor(timeFloor(chain));
        const Figures walk = printCollect(chain, QStringLiteral("*.xl*"));
        std::printf("%-34s %9.1f us per folder\n", "", walk.seconds * 1e6 / (depth + 1));
    }

    constexpr int hugeFolderFiles = 100000;
    const QString huge = temp.path() + QStringLiteral("/huge");
    BuildHugeFolder(huge.toUtf8(), hugeFolderFiles);
    timeFloor(huge);
    printHeader("one folder of 100,000 workbooks");
    printFloor(timeFloor(huge));
    printCollect(huge, QStringLiteral("*.xl*"));
    return 0;
}
