#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The folder tree the walk benchmarks run over: 100 folders of 99 subfolders
// each, 10,000 folders in all, with 10 files in every folder.
namespace tallowin::bench {

inline constexpr int kTopFolders = 100;
inline constexpr int kSubfoldersEach = 99;
inline constexpr int kFolders = kTopFolders * (kSubfoldersEach + 1);
inline constexpr int kFilesPerFolder = 10;

inline void MakeFolderWithFiles(const QByteArray& path) {
    ::mkdir(path.constData(), 0755);
    for (int i = 0; i < kFilesPerFolder; ++i) {
        // Half workbooks, half other files, so that the pattern has work to do.
        const QByteArray name = path + "/file" + QByteArray::number(i) + (i % 2 ? ".xlsx" : ".txt");
        ::close(::open(name.constData(), O_CREAT | O_WRONLY, 0644));
    }
}

inline void BuildTree(const QByteArray& root) {
    ::mkdir(root.constData(), 0755);
    for (int top = 0; top < kTopFolders; ++top) {
        const QByteArray topPath = root + "/top" + QByteArray::number(top);
        MakeFolderWithFiles(topPath);
        for (int sub = 0; sub < kSubfoldersEach; ++sub)
            MakeFolderWithFiles(topPath + "/sub" + QByteArray::number(sub));
    }
}

// The tree a benchmark walks: the folder its command line names, or else a new
// tree built inside temp.
inline QString TreeRoot(int argc, char** argv, const QTemporaryDir& temp) {
    if (argc > 1)
        return QString::fromLocal8Bit(argv[1]);
    const QString root = temp.path() + QStringLiteral("/tree");
    std::printf("building %d folders with %d files each in %s ...\n", kFolders, kFilesPerFolder,
                qPrintable(root));
    BuildTree(root.toUtf8());
    return root;
}

} // namespace tallowin::bench
