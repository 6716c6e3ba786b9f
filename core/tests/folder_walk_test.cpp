/*
 * Exercises the folder walk on real trees. ListSubfolders expands seed folders in place into a
 * level-by-level list, CollectFolderFiles calls back once per matching file, and ListFiles returns
 * bare names from one folder. The fixture's helpers prefix paths with the temporary root and strip
 * it from results, and both pass hooks that count yields and record reported errors. Tests cover
 * order, links, denied or broken entries, names that are not UTF-8, deep and wide trees, and
 * extension patterns.
 */
#include "core/file_names.h"
#include "core/file_system.h"
#include "core/folder_walk.h"
#include "core/tests/tree_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tallowin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::PermissionsEnforced;
using testing::TreeFixture;
using ::testing::UnorderedElementsAreArray;

class FolderWalkTest : public TreeFixture {
protected:
    // The walk's result with the tree's root cut off, so that expectations read
    // "A/" rather than "/tmp/xyz/D/A/".
    QStringList walk(QStringList seeds, bool recurse) {
        for (QString& seed : seeds)
            seed = at(seed);
        ListSubfolders(seeds, recurse, hooks_);
        for (QString& folder : seeds)
            folder.remove(0, root().size() + 1);
        return seeds;
    }

    // Paths under the root lose the root and its separator; any other path is kept whole.
    QStringList collect(const QString& folder, const QString& pattern) {
        QStringList paths;
        CollectFolderFiles(at(folder), pattern, hooks_, {}, [&](const QString& path) {
            paths.append(path.startsWith(root()) ? path.mid(root().size() + 1) : path);
        });
        return paths;
    }

    // Counts calls to the walk's first hook. Tests bound it from below to show long work yields,
    // and from above to show it does not yield repeatedly.
    int yields_ = 0;
    QStringList reports_;
    // The second hook records each error as its description and line. Most tests expect none, so
    // skipped or denied entries must not be reported through it.
    WalkHooks hooks_{[this] { ++yields_; },
                     [this](const AppError& error, int line) {
                         reports_.append(QStringLiteral("%1 at %2").arg(error.description()).arg(line));
                     }};
};

// The result lists the seed, then each child by name, then each grandchild. Data/B/B1/deep
// therefore comes last, though it was made before others. Without recursion only the seed's
// children are added, and an empty seed list stays empty.
TEST_F(FolderWalkTest, WalksLevelByLevelInTheParentsOrder) {
    // Made in an order unlike the result, so that only sorting can give it.
    for (const char* folder : {"Data", "Data/B", "Data/A", "Data/B/B1", "Data/A/A1", "Data/B/B1/deep",
                               "Data/bad\x01", "Data/\xff"})
        makeFolder(folder);
    makeFile("Data/A/file.xlsx");

    // A name that is not UTF-8 is walked as its bytes; one with a control
    // character is left out.
    EXPECT_THAT(walk({QStringLiteral("Data/")}, true),
                ElementsAre(QStringLiteral("Data/"), QStringLiteral("Data/A/"), QStringLiteral("Data/B/"),
                            FileNameFromBytes("Data/\xff/"), QStringLiteral("Data/A/A1/"),
                            QStringLiteral("Data/B/B1/"), QStringLiteral("Data/B/B1/deep/")));
    EXPECT_GE(yields_, 6);
    EXPECT_THAT(reports_, IsEmpty());

    EXPECT_THAT(walk({QStringLiteral("Data/")}, false),
                ElementsAre(QStringLiteral("Data/"), QStringLiteral("Data/A/"), QStringLiteral("Data/B/"),
                            FileNameFromBytes("Data/\xff/")));
    EXPECT_THAT(walk({}, true), IsEmpty());
}

// The expected order fits comparing lower-case forms first: '_' (0x5F) sorts below 'a' (0x61),
// though above 'A' (0x41). 10 precedes 9 because characters compare one by one. Names equal apart
// from case then go by exact value, putting Alpha before alpha. ListFiles keeps this order for
// files, as bare names.
TEST_F(FolderWalkTest, FoldersAndFilesGoByNameIgnoringCaseThenExactly) {
    makeFolder("D");
    for (const char* name : {"beta", "alpha", "Alpha", "Beta", "_x", "10", "9"}) {
        makeFolder(QByteArray("D/") + name);
        makeFile(QByteArray("D/") + name + ".xlsx");
    }
    const QStringList expected{"10", "9", "_x", "Alpha", "alpha", "Beta", "beta"};

    QStringList expectedFolders{QStringLiteral("D/")};
    QStringList expectedFiles;
    for (const QString& name : expected) {
        expectedFolders.append(QStringLiteral("D/") + name + QLatin1Char('/'));
        expectedFiles.append(name + QStringLiteral(".xlsx"));
    }
    EXPECT_EQ(walk({QStringLiteral("D/")}, true), expectedFolders);

    EXPECT_EQ(ListFiles(at(QStringLiteral("D")), QStringLiteral("*.*")), expectedFiles);
}

// A seed that is missing or names a file stays in the result as given, raises nothing and adds
// nothing. D/ after them is still walked.
TEST_F(FolderWalkTest, SeedsThatAreNotFoldersStayButAddNothing) {
    makeFolder("D");
    makeFolder("D/A");
    makeFile("book.xlsx");
    EXPECT_THAT(walk({QStringLiteral("missing/"), QStringLiteral("book.xlsx/"), QStringLiteral("D/")}, true),
                ElementsAre(QStringLiteral("missing/"), QStringLiteral("book.xlsx/"), QStringLiteral("D/"),
                            QStringLiteral("D/A/")));
}

TEST_F(FolderWalkTest, FollowsLinksButEntersNoFolderTwice) {
    makeFolder("D");
    makeFolder("D/A");
    makeFile("D/A/book.xlsx");
    makeLink("D/A/up", "..");
    makeLink("D/A/self", ".");
    makeFolder("E");
    makeFile("E/linked.xlsx");
    makeLink("D/toE", "../E");
    makeLink("D/A/alsoE", "../../E");

    EXPECT_THAT(walk({QStringLiteral("D/")}, true),
                ElementsAre(QStringLiteral("D/"), QStringLiteral("D/A/"), QStringLiteral("D/toE/")));
    EXPECT_THAT(collect(QStringLiteral("D"), QStringLiteral("*.*")),
                ElementsAre(QStringLiteral("D/A/book.xlsx"), QStringLiteral("D/toE/linked.xlsx")));
}

// Unlike a missing seed, a denied seed is dropped from the result, even when given twice. Its
// files are left out of collect as well, and none of this reaches the error hook.
TEST_F(FolderWalkTest, DeniedFoldersAreDroppedWithTheirFiles) {
    makeFolder("D");
    makeFolder("D/open");
    makeFolder("D/closed");
    makeFolder("D/closed/inner");
    makeFile("D/open/a.xlsx");
    makeFile("D/closed/b.xlsx");
    const QByteArray closed = at(QStringLiteral("D/closed")).toUtf8();
    ::chmod(closed.constData(), 0);
    {
        const PermissionsEnforced enforced;
        EXPECT_THAT(walk({QStringLiteral("D/")}, true),
                    ElementsAre(QStringLiteral("D/"), QStringLiteral("D/open/")));
        EXPECT_THAT(walk({QStringLiteral("D/closed/")}, true), IsEmpty());
        EXPECT_THAT(
            walk({QStringLiteral("D/closed/"), QStringLiteral("D/open/"), QStringLiteral("D/closed/")},
                 false),
            ElementsAre(QStringLiteral("D/open/")));
        EXPECT_THAT(collect(QStringLiteral("D"), QStringLiteral("*.*")),
                    ElementsAre(QStringLiteral("D/open/a.xlsx")));
    }
    ::chmod(closed.constData(), 0755);
    EXPECT_THAT(reports_, IsEmpty());
}

// Each link makes examining itself fail in its own way, and the walk must skip just that entry.
// The link names begin with d, l, s or t, so they sort between a and z and subfolders on both
// sides must survive. A 300-byte target is longer than the 255-byte name limit of common Linux
// file systems, and loop points at itself.
TEST_F(FolderWalkTest, AnEntryThatCannotBeExaminedCostsOnlyItself) {
    makeFolder("private");
    makeFolder("private/dir");
    struct Case {
        const char* name;
        QByteArray target;
    };
    const Case cases[] = {
        {"shortcut to private", at(QStringLiteral("private/dir")).toUtf8()}, // permission denied
        {"too long", QByteArray(300, 'x')},                                  // name too long
        {"loop", "loop"},                                                    // too many links
        {"dangling", "gone"},                                                // not found
    };
    // Mode 0 here makes the first link's target impossible to examine. It is set once before the
    // loop and restored after it.
    const QByteArray privateFolder = at(QStringLiteral("private")).toUtf8();
    ::chmod(privateFolder.constData(), 0);
    for (const Case& c : cases) {
        // Subfolders on both sides of the bad entry by name, so that both the
        // ones found before it and those after it must stay.
        const QByteArray folder = QByteArray("T ") + c.name;
        makeFolder(folder);
        makeFolder(folder + "/a");
        makeFolder(folder + "/z");
        makeFile(folder + "/Book1.xlsx");
        makeFile(folder + "/z/Book2.xlsx");
        makeLink(folder + '/' + c.name, c.target);

        const QString top = QString::fromUtf8(folder);
        // Ends with each iteration, before the next case builds its folders.
        const PermissionsEnforced enforced;
        EXPECT_EQ(walk({top + QLatin1Char('/')}, true),
                  QStringList(
                      {top + QStringLiteral("/"), top + QStringLiteral("/a/"), top + QStringLiteral("/z/")}))
            << c.name;
        EXPECT_EQ(collect(top, QStringLiteral("*.*")),
                  QStringList({top + QStringLiteral("/Book1.xlsx"), top + QStringLiteral("/z/Book2.xlsx")}))
            << c.name;
    }
    ::chmod(privateFolder.constData(), 0755);
    EXPECT_THAT(reports_, IsEmpty());
}

// 300 nested folders named d, plus the top, make 301 folders listed from the top down.
TEST_F(FolderWalkTest, ADeepChainIsWalkedTestingEachFolderOnce) {
    constexpr int depth = 300;
    QByteArray path = "chain";
    QStringList expected{QStringLiteral("chain/")};
    makeFolder(path);
    for (int level = 0; level < depth; ++level) {
        path += "/d";
        makeFolder(path);
        expected.append(QString::fromUtf8(path) + QLatin1Char('/'));
    }
    makeFile(path + "/Book.xlsx");

    EXPECT_EQ(walk({QStringLiteral("chain/")}, true), expected);
    // Opening a folder, finding it and taking it are one yield each: a final pass
    // that tested the deeper levels again at every level would yield far more.
    EXPECT_LE(yields_, 3 * (depth + 1));
    EXPECT_THAT(collect(QStringLiteral("chain"), QStringLiteral("*.xl*")),
                ElementsAre(QString::fromUtf8(path) + QStringLiteral("/Book.xlsx")));
}

// Names run from Book10000.xlsx to Book11999.xlsx, all with five digits. Order by name is
// therefore the order of creation, so the expected list can be built in the loop. At least one
// yield per file shows the walk yields inside a single folder.
TEST_F(FolderWalkTest, AFolderOfManyFilesYieldsWhileItsFilesAreTaken) {
    constexpr int files = 2000;
    makeFolder("many");
    QStringList expected;
    for (int i = 0; i < files; ++i) {
        const QByteArray name = QByteArray("many/Book") + QByteArray::number(10000 + i) + ".xlsx";
        makeFile(name);
        expected.append(QString::fromUtf8(name));
    }
    EXPECT_EQ(collect(QStringLiteral("many"), QStringLiteral("*.xl*")), expected);
    EXPECT_GE(yields_, files);
}

// Each folder holds the given count of matches, a folder named folder.xlsx and a non-matching
// other.txt, so only regular matching files are counted. Upper-case .XLSX still matches *.xl*.
// Both spellings of the path must give the same names, in any order.
TEST_F(FolderWalkTest, ListFilesGivesTheMatchingFilesAtAnyCount) {
    for (const int matches : {0, 100, 101}) {
        const QByteArray folder = "n" + QByteArray::number(matches);
        makeFolder(folder);
        makeFolder(folder + "/folder.xlsx");
        makeFile(folder + "/other.txt");
        QStringList expected;
        for (int i = 0; i < matches; ++i) {
            const QByteArray name = "Book" + QByteArray::number(i) + ".XLSX";
            makeFile(folder + '/' + name);
            expected.append(QString::fromUtf8(name));
        }
        const QString path = at(QString::fromUtf8(folder));
        for (const QString& spelling : {path, path + QLatin1Char('/')}) {
            const QStringList names = ListFiles(spelling, QStringLiteral("*.xl*"));
            ASSERT_EQ(names.size(), matches) << spelling.toStdString();
            EXPECT_THAT(names, UnorderedElementsAreArray(expected));
        }
    }
    // A missing folder throws AppError instead of giving an empty list.
    EXPECT_THROW(ListFiles(at(QStringLiteral("missing")), QStringLiteral("*.*")), AppError);
}

// ~$Book1.xlsx and .~lock.Book1.xlsx# stay out even when the pattern takes every name. The hidden
// folder and the read-only hidden file are collected.
TEST_F(FolderWalkTest, CollectsMatchingFilesAndLeavesLockFilesOut) {
    makeFolder("D");
    makeFolder("D/.hidden");
    makeFolder("D/sub");
    for (const char* file :
         {"D/Book1.xlsx", "D/Old.xls", "D/Notes.txt", "D/~$Book1.xlsx", "D/README", "D/Calc.ods",
          "D/.~lock.Book1.xlsx#", "D/.hidden/inner.xlsx", "D/sub/deeper.XLSM"})
        makeFile(file);
    makeFile("D/.protected.xlsx", 0444);
    const PermissionsEnforced enforced;

    // .protected.xlsx comes first because '.' sorts below letters, and .hidden precedes sub for
    // the same reason. README is not found by txt;;README, and an extension written with its dot
    // finds nothing.
    struct Case {
        const char* extension;
        QStringList expected;
    };
    // A folder's own files by name, then those of its subfolders, level by level.
    const Case cases[] = {
        {"xl*",
         {"D/.protected.xlsx", "D/Book1.xlsx", "D/Old.xls", "D/.hidden/inner.xlsx", "D/sub/deeper.XLSM"}},
        {"*",
         {"D/.protected.xlsx", "D/Book1.xlsx", "D/Calc.ods", "D/Notes.txt", "D/Old.xls", "D/README",
          "D/.hidden/inner.xlsx", "D/sub/deeper.XLSM"}},
        {"txt", {"D/Notes.txt"}},
        {".xlsx", {}},
        {"xl*;ods;ots",
         {"D/.protected.xlsx", "D/Book1.xlsx", "D/Calc.ods", "D/Old.xls", "D/.hidden/inner.xlsx",
          "D/sub/deeper.XLSM"}},
        {"txt;;README", {"D/Notes.txt"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(collect(QStringLiteral("D"), ExtensionPattern(QString::fromUtf8(c.extension))), c.expected)
            << c.extension;
    EXPECT_EQ(ExtensionPattern(DefaultExtension()), QStringLiteral("*.xl*;*.ods;*.ots"));
}

// Names in a legacy code page (here bytes 0xFF 0xFE, and Latin-1) are taken
// as the file system gives them, in folders and files alike, and reach the
// same files again.
TEST_F(FolderWalkTest, CollectsNamesThatAreNotUtf8AsTheirBytes) {
    makeFolder("D");
    makeFolder("D/\xff\xfe");
    makeFile("D/\xff\xfe/\xff\xfe.xlsx");
    makeFile("D/caf\xe9.xlsx");
    // The folder's own file comes before the subfolder's, whatever their bytes.
    const QStringList collected = collect(QStringLiteral("D"), QStringLiteral("*.xlsx"));
    QList<QByteArray> bytes;
    for (const QString& path : collected) {
        // Each collected path, turned back into bytes, must equal the name on disk and must reach
        // its file again.
        bytes.append(FileNameBytes(path));
        EXPECT_TRUE(FileIsReachable(at(path))) << bytes.back().toHex().constData();
    }
    EXPECT_THAT(bytes, ElementsAre(QByteArray("D/caf\xe9.xlsx"), QByteArray("D/\xff\xfe/\xff\xfe.xlsx")));
    EXPECT_THAT(reports_, IsEmpty());
}

// The seed D/ becomes a path ending in a separator. The files found under it must not carry a
// doubled separator.
TEST_F(FolderWalkTest, ASeedEndingInASeparatorGivesSingleSeparators) {
    makeFolder("D");
    makeFolder("D/sub");
    makeFile("D/sub/book.xlsx");
    // The root folder comes back from the picker as "/", so its seed is "//".
    EXPECT_THAT(collect(QStringLiteral("D/"), QStringLiteral("*.*")),
                ElementsAre(QStringLiteral("D/sub/book.xlsx")));
}

} // namespace
} // namespace tallowin
