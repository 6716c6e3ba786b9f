/*
 * Tests of the command-line highlight run, driven through RunHighlightCommand with string streams
 * in place of the terminal, so each test checks the exit status, the listing on out, the messages
 * on err and what lands in an output folder. HighlightCommandTest gives every test its own
 * QTemporaryDir, in which book() writes fixture workbooks and folder() makes empty folders.
 * contents() snapshots a folder's files by bytes, so tests can prove that nothing was written or
 * that a source was left untouched. yellowAreas runs an openpyxl script as a second reader of the
 * saved fill, and patched() damages zip bytes at known offsets to produce broken inputs.
 */
#include "batch/highlight_command.h"
#include "core/testing/fixtures.h"
#include "engine/testing/zip_builder.h"
#include "engine/xlsx/xlsx_book.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>

namespace tallowin::batch {
namespace {

using highlight::testing::SheetCells;

// One run's exit status and everything it wrote to out and err, captured whole so a test can match
// exact text.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// Every path a test uses is relative to temp_, so tests never share files and all of them
// disappear when the fixture does.
class HighlightCommandTest : public ::testing::Test {
protected:
    QString path(const QString& relative) const { return temp_.filePath(relative); }
    // The same path as a std::string, the form RunHighlightCommand takes its arguments in.
    std::string arg(const QString& relative) const { return path(relative).toStdString(); }

    // The parent folders are made first, so a nested fixture such as "in/sub/x/b.xlsx" needs a
    // single call.
    void book(const QString& relative, const std::vector<SheetCells>& sheets) const {
        QDir().mkpath(QFileInfo(path(relative)).path());
        highlight::testing::writeWorkbook(path(relative), sheets);
    }
    void folder(const QString& relative) const { QDir().mkpath(path(relative)); }

    // The progress bar is off unless asked for, so err holds the plain per-file lines; a non-null
    // interrupted flag is read by the command as it goes.
    static Result run(const std::vector<std::string>& args, bool progressBar = false,
                      const std::atomic<bool>* interrupted = nullptr) {
        std::ostringstream out, err;
        const int status = RunHighlightCommand(args, {out, err, progressBar}, interrupted);
        return {status, out.str(), err.str()};
    }

    // Every file below the folder, by relative path, with its bytes.
    std::map<QString, QByteArray> contents(const QString& relative) const {
        // The map is keyed by path relative to the folder, so snapshots of two different output
        // folders compare equal when their files and bytes match.
        std::map<QString, QByteArray> files;
        // Hidden files are included so that any leftover, such as a partly written temporary file,
        // still shows up in a snapshot.
        QDirIterator it(path(relative), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            // A file that cannot be opened fails the test rather than being counted with empty
            // bytes.
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            // The key is made relative to the same root that was walked, e.g. "<temp>/out1/a.xlsx"
            // becomes "a.xlsx".
            files[QDir(path(relative)).relativeFilePath(file.fileName())] = file.readAll();
        }
        return files;
    }

    QTemporaryDir temp_;
};

using highlight::testing::date;
using highlight::testing::percent;
using highlight::testing::thousands;

// The sheet every condition case below is listed from; row 5 holds numbers
// that the conditions see through their formats.
const SheetCells kCases = {{"A1", "abc"},        {"B1", "ABC "},          {"A2", " cab"},
                           {"B2", "xyz"},        {"C3", "1.5"},           {"C4", "12"},
                           {"C5", percent(0.1)}, {"D5", thousands(1234)}, {"E5", date(45306)}};

// Every case must exit with kBadUsage, print its message on err, list nothing on out, write
// nothing to "out" and leave "in" unchanged, since all checks run before any file is worked on.
TEST_F(HighlightCommandTest, BadUsageExitsWithTwoNamesTheProblemAndWritesNothing) {
    book("in/a.xlsx", {kCases});
    folder("out");
    folder("empty");
    const std::string in = arg("in/a.xlsx"), out = arg("out");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--scope", "cells", "--output", out, in}, "no condition"},
        {{"--match", "a", "--contains", "b", "--output", out, in}, "give one condition"},
        {{"--position", "3", "--output", out, in}, "--position and --chars go together"},
        {{"--chars", "c", "--match", "a", "--output", out, in}, "--position and --chars go together"},
        {{"--match", "a", "--scope", "diagonal", "--output", out, in},
         "--scope must be rows, columns or cells"},
        {{"--match", "a", "--jobs", "0", "--output", out, in}, "--jobs must be a whole number of at least 1"},
        {{"--match", "a", "--jobs", "2x", "--output", out, in}, "--jobs must be"},
        {{"--match", "a", in}, "no output folder"},
        {{"--match", "a", "--colour", "red", "--output", out, in}, "unknown option --colour"},
        {{"--match", "a", "--output", out, in, "--output"}, "--output needs a value"},
        // The window's checks, in its order: files, output folder, condition input.
        {{"--match", " ", "--output", arg("nowhere")}, "No files added."},
        {{"--match", "a", "--output", out, arg("empty")}, "No files added."},
        {{"--match", " ", "--output", arg("nowhere"), in},
         "--output \"" + arg("nowhere") + "\": Folder does not exist"},
        {{"--match", "a", "--output", in, in}, "Folder does not exist. Please select another folder."},
        {{"--match", "   ", "--output", out, in}, "--match: Please input characters."},
        {{"--contains", "", "--output", out, in}, "--contains: Please input characters."},
        {{"--length", "", "--output", out, in}, "--length: Please input number of characters."},
        {{"--length", "3 chars", "--output", out, in}, "--length: Please input number of characters."},
        {{"--position", "x", "--chars", "  ", "--output", out, in}, "--chars: Please input characters."},
        {{"--position", "x", "--chars", "c", "--output", out, in},
         "--position: Please input position number."},
        // No cell has a length or a position below 1.
        {{"--length", "-3", "--output", out, in}, "--length must be at least 1, not -3"},
        {{"--length", "0", "--output", out, in}, "--length must be at least 1, not 0"},
        {{"--position", "0", "--chars", "c", "--output", out, in}, "--position must be at least 1, not 0"},
        // Checked before any file is worked on; not even root can make a file in /proc.
        {{"--match", "a", "--output", "/proc", in},
         "--output \"/proc\": files cannot be saved in this folder ("},
        // The output folder holds the source itself.
        {{"--match", "a", "--output", arg("in"), in},
         "--output \"" + arg("in") +
             "\": holds 1 of the listed files (a.xlsx), which their highlighted copies "
             "would replace; give --replace-sources to replace them"},
    };
    // Snapshot of the source taken before any case runs, compared after all of them to prove that
    // no refused run touched it.
    const auto sources = contents("in");
    for (const auto& c : cases) {
        const Result result = run(c.args);
        EXPECT_EQ(result.status, kBadUsage) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
    // One check after the loop covers every case: none of them wrote an output.
    EXPECT_TRUE(contents("out").empty());
    EXPECT_EQ(contents("in"), sources);
}

// A symbolic link makes link/in another name for the sources' folder, so the check has to compare
// real files, not path strings.
TEST_F(HighlightCommandTest, OutputsReplaceListedSourcesOnlyWhenAskedTo) {
    book("in/a.xlsx", {{{"A1", "hit"}}});
    book("in/b.xlsx", {{{"A1", "hit"}}});
    folder("link");
    // QFile::link makes a symbolic link on this platform; link/in points at in.
    ASSERT_TRUE(QFile::link(path("in"), path("link/in")));
    const auto before = contents("in");
    // The same file through a link is the same file.
    const Result refused = run({"--match", "hit", "--output", arg("link/in"), arg("in/a.xlsx")});
    EXPECT_EQ(refused.status, kBadUsage) << refused.err;
    EXPECT_NE(refused.err.find("give --replace-sources"), std::string::npos) << refused.err;
    EXPECT_EQ(contents("in"), before);

    // Only a.xlsx is listed, so with --replace-sources only that file is rewritten; b.xlsx, which
    // sits in the same folder, must keep its bytes.
    const Result replaced =
        run({"--match", "hit", "--replace-sources", "--output", arg("link/in"), arg("in/a.xlsx")});
    EXPECT_EQ(replaced.status, kAllDone) << replaced.err;
    EXPECT_NE(contents("in")["a.xlsx"], before.at("a.xlsx"));
    EXPECT_EQ(contents("in")["b.xlsx"], before.at("b.xlsx"));
}

// one/a.xlsx and two/a.xlsx both map to out/a.xlsx, while two/c.xlsx, listed twice, counts as two
// files done and yet is not a shared name, so the summary names a.xlsx only.
TEST_F(HighlightCommandTest, TheSummaryNamesFileNamesThatSeveralSourcesShare) {
    book("one/a.xlsx", {{{"A1", "hit"}}});
    book("two/a.xlsx", {{{"B2", "hit"}}});
    book("two/c.xlsx", {{{"A1", "hit"}}});
    folder("out");
    // A file listed twice is one file: its name is not shared.
    const Result result = run({"--match", "hit", "--output", arg("out"), arg("one/a.xlsx"), arg("two/a.xlsx"),
                               arg("two/c.xlsx"), arg("two/c.xlsx")});
    // Four files done and four matches: one each from the two a.xlsx, and two from c.xlsx, one per
    // listing.
    EXPECT_EQ(result.status, kAllDone);
    EXPECT_TRUE(result.err.ends_with("tallowin-batch: 4 files done, 0 failed, 4 matches; 1 name shared by "
                                     "several files (a.xlsx): the output of the last one listed is kept\n"))
        << result.err;
    // text(2, 2) is B2, where only two/a.xlsx has "hit", which shows that the last listed a.xlsx
    // wins.
    const auto output = engine::XlsxBook::open(arg("out/a.xlsx"));
    EXPECT_EQ(output->worksheet(0).text(2, 2), "hit");
}

// XFE is one column past XFD, the last column a worksheet may have, so Sheet2 fails to read and
// the whole file fails.
TEST_F(HighlightCommandTest, AFileWithAWorksheetThatCannotBeReadGetsNoOutputAndItsMatchesDoNotCount) {
    // Sheet2 holds a cell beyond the last column.
    book("in/a.xlsx", {{{"A1", "hit"}}, {{"A1", "hit"}, {"XFE1", "hit"}}});
    book("in/b.xlsx", {{{"A1", "hit"}}});
    folder("out");
    const Result result = run({"--match", "hit", "--output", arg("out"), arg("in/a.xlsx"), arg("in/b.xlsx")});
    // The total is 1 match because the three hits in a.xlsx are dropped along with the file; only
    // b.xlsx's match counts.
    EXPECT_EQ(result.status, kSomeFailed);
    EXPECT_NE(result.err.find(arg("in/a.xlsx") + ": the worksheet \"Sheet2\" cannot be read: "),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(result.err.ends_with("tallowin-batch: 1 files done, 1 failed, 1 matches\n")) << result.err;
    // Only b.xlsx gets an output; a file that failed leaves no partial copy behind.
    EXPECT_EQ(contents("out").size(), 1u);
    EXPECT_EQ(contents("out").count(u"b.xlsx"_qs), 1u);
}

// B1 is stored as a date whose text is not ISO 8601; it is read as the text "hit", so the file is
// done with both A1 and B1 counted as matches.
TEST_F(HighlightCommandTest, AFileWithACellThatCouldNotBeReadIsDoneWithAWarningNamingTheCell) {
    book("in/a.xlsx", {{{"A1", "hit"}, {"B1", highlight::testing::storedDate("hit")}}});
    folder("out");
    const Result result = run({"--match", "hit", "--output", arg("out"), arg("in/a.xlsx")});
    EXPECT_EQ(result.status, kAllDone) << result.err;
    EXPECT_NE(
        result.err.find("tallowin-batch: " + arg("in/a.xlsx") +
                        ": warning: the worksheet \"Sheet1\" has cells that could not be read: B1 holds a "
                        "date that is not ISO 8601, \"hit\": shown as that text\n"),
        std::string::npos)
        << result.err;
    EXPECT_TRUE(result.err.ends_with("tallowin-batch: 1 files done, 0 failed, 2 matches\n")) << result.err;
    EXPECT_EQ(contents("out").count(u"a.xlsx"_qs), 1u);
}

// The dry run prints one line per matching cell as path, sheet, cell and shown text separated by
// tabs, whatever the scope, and writes no file even with an output folder given.
TEST_F(HighlightCommandTest, DryRunListsTheMatchesByTheCheckedInputAndWritesNothing) {
    book("in/a.xlsx", {kCases, {{"D4", "Abc"}}});
    folder("out");
    const std::string in = arg("in/a.xlsx");
    // Builds one expected listing line for the file `in`.
    auto line = [&](const std::string& sheet, const std::string& cell, const std::string& text) {
        return in + "\t" + sheet + "\t" + cell + "\t" + text + "\n";
    };
    const struct {
        std::vector<std::string> condition;
        std::string listing;
    } cases[] = {
        // Match and contains take the text trimmed; the cell's side is never trimmed.
        {{"--match", "  abc "}, line("Sheet1", "A1", "abc") + line("Sheet2", "D4", "Abc")},
        {{"--contains", " ab "},
         line("Sheet1", "A1", "abc") + line("Sheet1", "B1", "ABC ") + line("Sheet1", "A2", " cab") +
             line("Sheet2", "D4", "Abc")},
        // The number is rounded, halves to the even neighbour: 2.5 is 2.
        {{"--length", "2.5"}, line("Sheet1", "C4", "12")},
        // The position's characters are taken as typed, leading blank included.
        {{"--position", "1", "--chars", " c"}, line("Sheet1", "A2", " cab")},
        {{"--chars", "B", "--position", "2"},
         line("Sheet1", "A1", "abc") + line("Sheet1", "B1", "ABC ") + line("Sheet2", "D4", "Abc")},
        // Numbers by the text their format shows.
        {{"--match", "10%"}, line("Sheet1", "C5", "10%")},
        {{"--contains", "234.0"}, line("Sheet1", "D5", "1,234.00")},
        {{"--length", "9"}, line("Sheet1", "E5", "1/15/2024")},
        {{"--position", "2", "--chars", "/15/"}, line("Sheet1", "E5", "1/15/2024")},
    };
    // Some results follow from the cases: "--chars B --position 2" finds "abc", "ABC " and "Abc",
    // so the comparison ignores case, while " cab" has "c" at position 2 and is left out.
    for (const auto& c : cases) {
        std::vector<std::string> args = c.condition;
        // The condition comes first and the fixed arguments after it, so each case differs only in
        // its condition.
        args.insert(args.end(), {"--dry-run", "--scope", "columns", "--output", arg("out"), in});
        const Result result = run(args);
        EXPECT_EQ(result.status, kAllDone) << result.err;
        EXPECT_EQ(result.out, c.listing) << c.condition[0] << " " << c.condition[1];
    }
    // Nine dry runs with a real output folder leave it empty.
    EXPECT_TRUE(contents("out").empty());
}

// Declared here so the hidden-sheet test can use it; it is defined after that test.
QStringList yellowAreas(const QString& path);

// Both with no --output at all and with --output naming a folder that does not exist, the dry run
// succeeds and lists the single "xyz" cell.
TEST_F(HighlightCommandTest, DryRunNeedsNoOutputFolder) {
    book("in/a.xlsx", {kCases});
    const std::string in = arg("in/a.xlsx");
    for (const auto& output : {std::vector<std::string>{}, {"--output", arg("nowhere")}}) {
        std::vector<std::string> args = {"--match", "xyz", "--dry-run"};
        args.insert(args.end(), output.begin(), output.end());
        args.push_back(in);
        const Result result = run(args);
        EXPECT_EQ(result.status, kAllDone) << result.err;
        EXPECT_EQ(result.out, in + "\tSheet1\tB2\txyz\n");
    }
    // The missing output folder is not created as a side effect.
    EXPECT_FALSE(QFileInfo::exists(path("nowhere")));
}

TEST_F(HighlightCommandTest, MatchesOnAHiddenSheetAreFilledWithAWarningAndTheFileIsDone) {
    QDir().mkpath(path("in"));
    // The third argument {1} goes with the warning about Sheet2, the sheet at index 1, being
    // hidden.
    highlight::testing::writeWorkbook(path("in/a.xlsx"), {{{"A1", "none"}}, {{"B2", "hit"}}}, {1});
    folder("out");
    const Result result =
        run({"--match", "hit", "--scope", "cells", "--output", arg("out"), arg("in/a.xlsx")});
    EXPECT_EQ(result.status, kAllDone) << result.err;
    EXPECT_NE(
        result.err.find("tallowin-batch: " + arg("in/a.xlsx") + ": warning: the hidden sheet \"Sheet2\""),
        std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("1 files done, 0 failed, 1 matches"), std::string::npos) << result.err;
    // Only the match on the hidden sheet is filled, which the separate reader confirms.
    EXPECT_EQ(yellowAreas(path("out/a.xlsx")), QStringList{QStringLiteral("Sheet2!B2")});
}

// Where openpyxl, a reader independent of the engine, sees yellow in a
// workbook: "Sheet!5:5", "Sheet!B:B" and "Sheet!B5" entries, sorted.
QStringList yellowAreas(const QString& path) {
    // The reader is openpyxl run from a Python script, so what it sees does not depend on this
    // engine's own reading code.
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TALLOWIN_YELLOW_AREAS_SCRIPT), path});
    // A reader that takes more than 60 seconds or exits non-zero yields a one-entry list beginning
    // "cannot read", so the comparison fails and shows the reader's stderr instead of the test
    // hanging.
    if (!reader.waitForFinished(60000) || reader.exitCode() != 0)
        return {QStringLiteral("cannot read ") + path + QStringLiteral(": ") +
                QString::fromUtf8(reader.readAllStandardError())};
    // Empty parts are skipped, so the script's trailing newline does not add an empty entry.
    return QString::fromUtf8(reader.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// "TOTAL" is a contains condition that ignores case, so it hits "total", "Total" and "subtotal"
// but not C2's "x"; each scope adds its whole rows or columns beside the matched cells, sorted.
TEST_F(HighlightCommandTest, EveryScopeReadsBackYellowInARealClient) {
    book("in/book.xlsx", {{{"A1", "total"}, {"C2", "x"}}, {{"B2", "Total"}, {"D3", "subtotal"}}});
    const struct {
        const char* scope;
        QStringList areas;
    } cases[] = {
        {"cells", {"Sheet1!A1", "Sheet2!B2", "Sheet2!D3"}},
        {"rows", {"Sheet1!1:1", "Sheet1!A1", "Sheet2!2:2", "Sheet2!3:3", "Sheet2!B2", "Sheet2!D3"}},
        {"columns", {"Sheet1!A1", "Sheet1!A:A", "Sheet2!B2", "Sheet2!B:B", "Sheet2!D3", "Sheet2!D:D"}},
    };
    // Each scope writes to its own folder, named after the scope, so the outputs never overwrite
    // each other.
    for (const auto& c : cases) {
        const QString output = QString::fromLatin1(c.scope);
        folder(output);
        const Result result =
            run({"--contains", "TOTAL", "--scope", c.scope, "--output", arg(output), arg("in/book.xlsx")});
        EXPECT_EQ(result.status, kAllDone) << result.err;
        EXPECT_EQ(yellowAreas(path(output + QStringLiteral("/book.xlsx"))), c.areas) << c.scope;
    }
}

// Seven sources hold 30000 + 4 + 1 + 1 = 30006 matches: the large a.xlsx has A1 and 29999 B cells,
// b to e one each, and the two nested files one each.
TEST_F(HighlightCommandTest, OutputsAreTheSameForAnyNumberOfJobsAndTheLaterSameNamedSourceWins) {
    // The folder's own files come before its subfolders', so sub/a.xlsx is the
    // later of the two a.xlsx and x/b.xlsx the later b.xlsx.
    // The earlier a.xlsx is large, so a worker that took the later one on its
    // own would finish first and be overwritten.
    SheetCells large = {{"A1", "top a"}};
    // Rows 2 to 30000 are 29999 cells, which makes the first a.xlsx far slower than sub/a.xlsx.
    for (int row = 2; row <= 30000; ++row)
        large.emplace_back("B" + std::to_string(row), "top");
    book("in/a.xlsx", {large});
    for (const char* name : {"b", "c", "d", "e"})
        book(QStringLiteral("in/%1.xlsx").arg(QLatin1String(name)), {{{"A1", std::string("top ") + name}}});
    book("in/sub/a.xlsx", {{{"A1", "sub a"}, {"B7", "top"}}});
    book("in/sub/x/b.xlsx", {{{"A1", "deep b"}, {"C3", "top"}}});
    // With 1, 2 and 5 jobs, the run must give the same counts and byte-identical outputs.
    for (const char* jobs : {"1", "2", "5"}) {
        folder(QStringLiteral("out%1").arg(QLatin1String(jobs)));
        const Result result = run({"--contains", "top", "--scope", "cells", "--jobs", jobs, "--output",
                                   arg(QStringLiteral("out%1").arg(QLatin1String(jobs))), arg("in")});
        EXPECT_EQ(result.status, kAllDone) << result.err;
        EXPECT_NE(result.err.find("7 files done, 0 failed, 30006 matches"), std::string::npos) << result.err;
    }
    const auto one = contents("out1");
    // Seven sources give five outputs, since a.xlsx and b.xlsx each occur twice.
    ASSERT_EQ(one.size(), 5u);
    EXPECT_EQ(contents("out2"), one);
    EXPECT_EQ(contents("out5"), one);
    // A1 tells which source each output came from: a.xlsx from sub, b.xlsx from sub/x and c.xlsx
    // from the top folder.
    for (const auto& [name, expected] :
         {std::pair{"a.xlsx", "sub a"}, {"b.xlsx", "deep b"}, {"c.xlsx", "top c"}}) {
        const auto output = engine::XlsxBook::open(arg(QStringLiteral("out1/") + QLatin1String(name)));
        EXPECT_EQ(output->worksheet(0).text(1, 1), expected);
    }
}

// A folder argument adds the files below it whose last extension matches, "xlsx" by default.
TEST_F(HighlightCommandTest, FolderArgumentsAddTheirTreeByExtension) {
    book("in/a.xlsx", {{{"A1", "hit"}}});
    book("in/sub/b.xlsm.xlsx", {{{"A1", "hit"}}});
    // "b.xlsm.xlsx" is taken by its last extension, "xlsx".
    book("in/sub/~$a.xlsx", {{{"A1", "hit"}}}); // a lock file, never taken
    book("in/c.data", {{{"A1", "hit"}}});
    folder("out");
    const struct {
        std::vector<std::string> extension;
        std::string files; // the sources the dry run lists, in order
    } cases[] = {
        {{}, "in/a.xlsx in/sub/b.xlsm.xlsx "},
        {{"--extension", "xlsx"}, "in/a.xlsx in/sub/b.xlsm.xlsx "},
        {{"--extension", "data"}, "in/c.data "},
        {{"--extension", "*"}, "in/a.xlsx in/c.data in/sub/b.xlsm.xlsx "},
        {{"--extension", ".xlsx"}, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.extension;
        args.insert(args.end(), {"--match", "hit", "--dry-run", "--output", arg("out"), arg("in")});
        const Result result = run(args);
        // Each listing line's first tab-separated field is the source path, made relative to the
        // temporary folder for comparison.
        std::string files;
        std::istringstream lines(result.out);
        for (std::string line; std::getline(lines, line);)
            files += QDir(temp_.path())
                         .relativeFilePath(QString::fromStdString(line.substr(0, line.find('\t'))))
                         .toStdString() +
                     " ";
        std::sort(files.begin(), files.end()); // listing order is checked elsewhere
        std::string expected = c.files;
        // The expected string is sorted the same way as the listed one, so only what was listed
        // matters, not its order.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files, expected) << (c.extension.empty() ? "default" : c.extension[1]);
        EXPECT_EQ(result.status, c.files.empty() ? kBadUsage : kAllDone) << result.err;
    }
}

// The failures in the middle, a non-workbook and a missing file, each get one "tallowin-batch:"
// line, while the files around them still get their "[n/4]" progress lines, outputs and counts.
TEST_F(HighlightCommandTest, AFailedFileGetsOneLineAndTheOthersGoOn) {
    book("in/a.xlsx", {{{"A1", "hit"}, {"A2", "hit"}}});
    book("in/c.xlsx", {{{"B1", "hit"}}});
    QFile notABook(path("in/b.xlsx"));
    ASSERT_TRUE(notABook.open(QIODevice::WriteOnly));
    notABook.write("just text");
    notABook.close();
    folder("out");
    const std::vector<std::string> args = {
        "--match",           "hit",           "--output", arg("out"), arg("in/a.xlsx"), arg("in/b.xlsx"),
        arg("missing.xlsx"), arg("in/c.xlsx")};

    const Result lines = run(args);
    EXPECT_EQ(lines.status, kSomeFailed);
    // The message for b.xlsx is left open with [^\n]+, so only its place and single line are
    // checked.
    const std::regex expected("\\[1/4\\] " + arg("in/a.xlsx") + ": 2 matches\n" +    //
                              "tallowin-batch: " + arg("in/b.xlsx") + ": [^\n]+\n" + //
                              "tallowin-batch: " + arg("missing.xlsx") + ": the file does not exist\n" +
                              "\\[4/4\\] " + arg("in/c.xlsx") + ": 1 matches\n" +
                              "tallowin-batch: 2 files done, 2 failed, 3 matches\n");
    EXPECT_TRUE(std::regex_match(lines.err, expected)) << lines.err;
    // Only a.xlsx and c.xlsx have outputs.
    EXPECT_EQ(contents("out").size(), 2u);

    // On a terminal the per-file lines give way to a bar; failures and the summary stay.
    const Result bar = run(args, true);
    EXPECT_EQ(bar.status, kSomeFailed);
    EXPECT_NE(bar.err.find("] 4/4 files"), std::string::npos) << bar.err;
    EXPECT_NE(bar.err.find("\r\033[Ktallowin-batch: " + arg("missing.xlsx") + ": the file does not exist\n"),
              std::string::npos);
    EXPECT_EQ(bar.err.find("[1/4]"), std::string::npos) << "no per-file lines";
    EXPECT_TRUE(bar.err.ends_with("\r\033[Ktallowin-batch: 2 files done, 2 failed, 3 matches\n"));
}

// The flag is raised before the run starts, so neither file is begun: both count as failed, the
// status is kInterrupted and nothing is saved.
TEST_F(HighlightCommandTest, AnInterruptedRunStartsNoFurtherFileAndLeavesNothingBehind) {
    book("in/a.xlsx", {{{"A1", "hit"}}});
    book("in/b.xlsx", {{{"A1", "hit"}}});
    folder("out");
    const std::atomic<bool> interrupted{true};
    const Result result = run({"--match", "hit", "--output", arg("out"), arg("in")}, false, &interrupted);
    EXPECT_EQ(result.status, kInterrupted);
    EXPECT_NE(result.err.find("0 files done, 2 failed, 0 matches (interrupted)"), std::string::npos)
        << result.err;
    EXPECT_TRUE(contents("out").empty());
}

// An error stream that raises the interrupt flag at its first write: the
// first line comes only once the first file's outcome is in.
class InterruptOnFirstLine : public std::stringbuf {
public:
    // The flag is held by reference, so the caller's atomic must outlive this buffer.
    explicit InterruptOnFirstLine(std::atomic<bool>& flag) : flag_(flag) {}

protected:
    // Every block written through xsputn raises the flag and is then stored as usual, so str()
    // still returns all of err.
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        flag_ = true;
        return std::stringbuf::xsputn(text, count);
    }

private:
    std::atomic<bool>& flag_;
};

// The only file's first err line comes after it is saved, so the flag is raised only then; the
// file stays done, the status is kAllDone and its output remains, meaning an interrupt stops only
// files not yet started.
TEST_F(HighlightCommandTest, ASignalAfterTheSaveLeavesTheFileDone) {
    book("in/a.xlsx", {{{"A1", "hit"}}});
    folder("out");
    std::atomic<bool> interrupted{false};
    InterruptOnFirstLine errors(interrupted);
    std::ostream err(&errors);
    std::ostringstream out;
    const int status = RunHighlightCommand({"--match", "hit", "--output", arg("out"), arg("in/a.xlsx")},
                                           {out, err, false}, &interrupted);
    EXPECT_TRUE(interrupted);
    EXPECT_EQ(status, kAllDone) << errors.str();
    EXPECT_TRUE(errors.str().ends_with("tallowin-batch: 1 files done, 0 failed, 1 matches\n"))
        << errors.str();
    EXPECT_EQ(contents("out").size(), 1u);
}

// The bytes with `replacement` written `offset` bytes from the first (or,
// with `last`, the last) occurrence of `find`: in a zip made here, a name's
// first occurrence is in its local header, its last in the central directory.
std::string patched(std::string bytes, std::string_view find, bool last, std::ptrdiff_t offset,
                    std::string_view replacement) {
    // In a zip built here, find gives the name in the local header and rfind the one in the
    // central directory.
    const std::size_t at = last ? bytes.rfind(find) : bytes.find(find);
    // A missing name fails the test, because replacing at npos plus an offset would make no sense.
    EXPECT_NE(at, std::string::npos) << find;
    // Exactly replacement.size() bytes are overwritten, so the zip keeps its length and every
    // other offset still holds.
    bytes.replace(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + offset), replacement.size(),
                  replacement);
    return bytes;
}

// Each damaged input gets one failure line that says what is wrong, once,
// and none gets an output that a spreadsheet application could not open.
TEST_F(HighlightCommandTest, EachDamagedInputGetsOneClearMessage) {
    // One good workbook is the base of every damaged case, so each case differs from it by a
    // single change.
    const std::string good = highlight::testing::workbookBytes({{{"A1", "hit"}}});
    const std::string types = "[Content_Types].xml";
    const std::string sheet = "xl/worksheets/sheet1.xml";
    // Distances from a name in the central directory to its entry's fields.
    constexpr std::ptrdiff_t kFlags = -38, kMethod = -36, kCrc = -30;
    // Rows 2 then 1 make a sheet that is a valid zip but fails the worksheet's row order.
    engine::testing::BookContent rowsOutOfOrder;
    rowsOutOfOrder.sheetData = {R"(<row r="2"><c r="A2" t="inlineStr"><is><t>hit</t></is></c></row>)"
                                R"(<row r="1"><c r="A1" t="inlineStr"><is><t>hit</t></is></c></row>)"};
    // Every occurrence of the name, in the local header and in the central directory, gets a name
    // of the same length, so the zip stays consistent but has no [Content_Types].xml.
    std::string withoutTypes = good;
    // The search resumes at the replaced spot; the new name does not contain the old one, so the
    // loop ends.
    for (std::size_t at = withoutTypes.find(types); at != std::string::npos;
         at = withoutTypes.find(types, at))
        withoutTypes.replace(at, types.size(), "[Content_Typez].xml");
    // In a central directory entry the name starts 46 bytes in, after the flags at byte 8, the
    // method at 10 and the CRC at 16, hence -38, -36 and -30. The patches write method 99 (0x63,
    // little-endian) and flags 16 (0x10) or 1 (bit 0, encryption), overwrite the CRC-32 with four
    // ASCII bytes, and replace the first byte of the sheet's name in its local header with "X".
    const struct {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"a part no reader can inflate", patched(good, types, true, kMethod, std::string("\x63\0", 2)),
         "the part [Content_Types].xml is compressed by method 99, which spreadsheet packages do not use"},
        {"flags no reader knows", patched(good, types, true, kFlags, std::string("\x10\0", 2)),
         "the part [Content_Types].xml is damaged (its zip entry has flags 16, which no reader knows)"},
        {"no content types", withoutTypes, "not a workbook (the package has no [Content_Types].xml)"},
        {"two names for a part", patched(good, sheet, false, 0, "X"),
         "not a workbook (the zip entry xl/worksheets/sheet1.xml has another name in its local header)"},
        {"an encrypted part", patched(good, types, true, kFlags, std::string("\x01\0", 2)),
         "the workbook is password-protected"},
        {"a checksum that lies", patched(good, sheet, true, kCrc, "CRC!"),
         "the worksheet \"Sheet1\" cannot be read: the part xl/worksheets/sheet1.xml is damaged (its CRC "
         "does not match)"},
        {"rows out of order", engine::testing::zipBytes(engine::testing::bookEntries(rowsOutOfOrder)),
         "the worksheet \"Sheet1\" cannot be read: the part xl/worksheets/sheet1.xml has row 1 after row 2 "
         "(at byte 219)"},
    };
    // The output folder is emptied before each case, so a leftover from an earlier case cannot
    // hide a write by this one.
    for (const auto& c : cases) {
        QDir(path("out")).removeRecursively();
        folder("out");
        QFile file(path("in/damaged.xlsx"));
        QDir().mkpath(path("in"));
        // Truncate makes each case's bytes replace the previous ones entirely.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes.data(), static_cast<qint64>(c.bytes.size()));
        file.close();

        const Result result = run({"--match", "hit", "--output", arg("out"), arg("in/damaged.xlsx")});
        EXPECT_EQ(result.status, kSomeFailed) << c.what;
        // err must be exactly the one message line plus the summary, so the message appears once
        // and nothing else is said.
        EXPECT_EQ(result.err, "tallowin-batch: " + arg("in/damaged.xlsx") + ": " + c.message +
                                  "\ntallowin-batch: 0 files done, 1 failed, 0 matches\n")
            << c.what;
        EXPECT_TRUE(contents("out").empty()) << c.what;
    }
}

// A file's name is the bytes the file system holds: a name in a legacy code
// page (here 0xFF 0xFE) or one of the most bytes a name may have is taken by
// name and through a folder, shown with replacement characters and saved
// under its own name.
TEST_F(HighlightCommandTest, NamesThatAreNotUtf8OrOfTheMostBytesAreHighlighted) {
    // Qt's file classes would lose such a name: the test goes by bytes.
    const std::filesystem::path root = QFile::encodeName(temp_.path()).toStdString();
    // 250 bytes plus ".xlsx" make 255, the longest name a common Linux file system allows; the
    // second name is two bytes that are not valid UTF-8.
    const std::string names[] = {std::string(250, 'n') + ".xlsx", "\xff\xfe.xlsx"}; // in walk order
    std::filesystem::create_directory(root / "in");
    for (const std::string& name : names)
        std::ofstream(root / "in" / name, std::ios::binary)
            << highlight::testing::workbookBytes({{{"A1", "hit"}}});
    // Built from the byte-encoded root, so every path handed to the command keeps the raw bytes.
    const std::string in = (root / "in").string();
    // Each of the two invalid bytes is shown as one U+FFFD, encoded in UTF-8 as EF BF BD.
    const std::string expected = "[1/2] " + in + "/" + names[0] + ": 1 matches\n" + //
                                 "[2/2] " + in + "/\xEF\xBF\xBD\xEF\xBF\xBD.xlsx: 1 matches\n" +
                                 "tallowin-batch: 2 files done, 0 failed, 2 matches\n";
    const struct {
        const char* what;
        std::vector<std::string> inputs;
    } ways[] = {
        {"by name", {in + "/" + names[0], in + "/" + names[1]}},
        {"through a folder", {in}},
    };
    for (const auto& way : ways) {
        // Each way gets its own output folder, with a space in its name, so the outputs of the two
        // runs are checked apart.
        const std::filesystem::path out = root / ("out " + std::string(way.what));
        std::filesystem::create_directory(out);
        std::vector<std::string> args = {"--match", "hit", "--output", out.string()};
        args.insert(args.end(), way.inputs.begin(), way.inputs.end());
        const Result result = run(args);
        EXPECT_EQ(result.status, kAllDone) << way.what;
        EXPECT_EQ(result.err, expected) << way.what;
        // The saved copies carry the sources' own byte names, not the replacement characters shown
        // on err.
        for (const std::string& name : names)
            EXPECT_TRUE(std::filesystem::is_regular_file(out / name)) << way.what << ": " << name;
        // Exactly two entries: no stray or renamed copy sits beside them.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 2) << way.what;
    }
    // Such a folder is recognised as the sources' own: nothing replaces them unasked.
    const Result refused = run({"--match", "hit", "--output", in, in + "/" + names[1]});
    EXPECT_EQ(refused.status, kBadUsage) << refused.err;
    EXPECT_NE(refused.err.find("give --replace-sources"), std::string::npos) << refused.err;
    // The tree is removed here by bytes rather than left to temp_, whose cleanup goes through Qt.
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace tallowin::batch
