#include "batch/highlight_command.h"
#include "engine/workbook.h"
#include "highlight/tests/fixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>

namespace tallowin::batch {
namespace {

using highlight::testing::SheetCells;

struct Result {
    int status;
    std::string out;
    std::string err;
};

class HighlightCommandTest : public ::testing::Test {
protected:
    QString path(const QString& relative) const { return temp_.filePath(relative); }
    std::string arg(const QString& relative) const { return path(relative).toStdString(); }

    void book(const QString& relative, const std::vector<SheetCells>& sheets) const {
        QDir().mkpath(QFileInfo(path(relative)).path());
        highlight::testing::writeWorkbook(path(relative), sheets);
    }
    void folder(const QString& relative) const { QDir().mkpath(path(relative)); }

    static Result run(const std::vector<std::string>& args, bool progressBar = false,
                      const std::atomic<bool>* interrupted = nullptr) {
        std::ostringstream out, err;
        const int status = RunHighlightCommand(args, {out, err, progressBar}, interrupted);
        return {status, out.str(), err.str()};
    }

    // Every file below the folder, by relative path, with its bytes.
    std::map<QString, QByteArray> contents(const QString& relative) const {
        std::map<QString, QByteArray> files;
        QDirIterator it(path(relative), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            files[QDir(path(relative)).relativeFilePath(file.fileName())] = file.readAll();
        }
        return files;
    }

    QTemporaryDir temp_;
};

// The sheet every condition case below is listed from.
const SheetCells kCases = {{"A1", "abc"}, {"B1", "ABC "}, {"A2", " cab"},
                           {"B2", "xyz"}, {"C3", "1.5"},  {"C4", "12"}};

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
    };
    for (const auto& c : cases) {
        const Result result = run(c.args);
        EXPECT_EQ(result.status, kBadUsage) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_TRUE(contents("out").empty());
}

TEST_F(HighlightCommandTest, DryRunListsTheMatchesByTheCheckedInputAndWritesNothing) {
    book("in/a.xlsx", {kCases, {{"D4", "Abc"}}});
    folder("out");
    const std::string in = arg("in/a.xlsx");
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
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.condition;
        args.insert(args.end(), {"--dry-run", "--scope", "columns", "--output", arg("out"), in});
        const Result result = run(args);
        EXPECT_EQ(result.status, kAllDone) << result.err;
        EXPECT_EQ(result.out, c.listing) << c.condition[0];
    }
    EXPECT_TRUE(contents("out").empty());
}

// Reads the outputs with openpyxl and prints, per file, the active sheet,
// then per sheet its yellow stored cells, yellow rows and yellow columns.
// (Cells that are not stored take their row's or column's format in a
// spreadsheet application; openpyxl shows only the stored ones.)
std::string yellowSeenByOpenpyxl(const QStringList& files) {
    const char* script = R"(
import sys, openpyxl
def yellow(s): return s.fill.fill_type == 'solid' and s.fill.fgColor.rgb == 'FFFFFF00'
for path in sys.argv[1:]:
    book = openpyxl.load_workbook(path)
    print('active', book.active.title)
    for ws in book.worksheets:
        cells = [c.coordinate for row in ws.iter_rows() for c in row if yellow(c)]
        rows = [str(r) for r, d in sorted(ws.row_dimensions.items()) if yellow(d)]
        cols = [k for k, d in sorted(ws.column_dimensions.items()) if yellow(d)]
        print(ws.title, ' '.join(cells), '| rows', ' '.join(rows), '| columns', ' '.join(cols))
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + files);
    python.waitForFinished(60000);
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return python.readAllStandardOutput().toStdString();
}

TEST_F(HighlightCommandTest, EveryScopeReadsBackYellowInARealClient) {
    // The second sheet has the last match, so it becomes the active sheet.
    // Styles and declared content types, which a real client insists on.
    engine::testing::BookSpec spec;
    spec.sharedStrings =
        "<si><t>total</t></si><si><t>x</t></si><si><t>Total</t></si><si><t>subtotal</t></si>";
    spec.sheetData = {
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row><row r="2"><c r="C2" t="s"><v>1</v></c></row>)",
        R"(<row r="2"><c r="B2" t="s"><v>2</v></c></row><row r="3"><c r="D3" t="s"><v>3</v></c></row>)"};
    spec.styles =
        R"(<fonts count="1"><font/></fonts><fills count="2"><fill><patternFill patternType="none"/></fill>)"
        R"(<fill><patternFill patternType="gray125"/></fill></fills><borders count="1"><border/></borders>)"
        R"(<cellStyleXfs count="1"><xf/></cellStyleXfs><cellXfs count="1"><xf xfId="0"/></cellXfs>)";
    std::string types =
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)";
    for (const auto& [part, kind] : {std::pair{"workbook", "sheet.main"},
                                     {"worksheets/sheet1", "worksheet"},
                                     {"worksheets/sheet2", "worksheet"},
                                     {"sharedStrings", "sharedStrings"},
                                     {"styles", "styles"}})
        types += R"(<Override PartName="/xl/)" + std::string(part) +
                 R"(.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.)" + kind +
                 R"(+xml"/>)";
    spec.extra = {{"[Content_Types].xml", types + "</Types>"}};
    folder("in");
    QFile source(path("in/book.xlsx"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write(QByteArray::fromStdString(engine::testing::zipBytes(engine::testing::bookEntries(spec))));
    source.close();
    const QStringList scopes = {QStringLiteral("cells"), QStringLiteral("rows"), QStringLiteral("columns")};
    QStringList outputs;
    for (const QString& scope : scopes) {
        folder(scope);
        const Result result = run({"--contains", "TOTAL", "--scope", scope.toStdString(), "--output",
                                   arg(scope), arg("in/book.xlsx")});
        ASSERT_EQ(result.status, kAllDone) << result.err;
        outputs.append(path(scope + QStringLiteral("/book.xlsx")));
    }
    EXPECT_EQ(yellowSeenByOpenpyxl(outputs), "active Sheet2\n"
                                             "Sheet1 A1 | rows  | columns \n"
                                             "Sheet2 B2 D3 | rows  | columns \n"
                                             "active Sheet2\n"
                                             "Sheet1 A1 | rows 1 | columns \n"
                                             "Sheet2 B2 D3 | rows 2 3 | columns \n"
                                             "active Sheet2\n"
                                             "Sheet1 A1 | rows  | columns A\n"
                                             "Sheet2 B2 D3 | rows  | columns B D\n");
}

TEST_F(HighlightCommandTest, OutputsAreTheSameForAnyNumberOfJobsAndTheLaterSameNamedSourceWins) {
    // The folder's own files come before its subfolders', so sub/a.xlsx is the
    // later of the two a.xlsx and x/b.xlsx the later b.xlsx.
    // The earlier a.xlsx is large, so a worker that took the later one on its
    // own would finish first and be overwritten.
    SheetCells large = {{"A1", "top a"}};
    for (int row = 2; row <= 30000; ++row)
        large.emplace_back("B" + std::to_string(row), "top");
    book("in/a.xlsx", {large});
    for (const char* name : {"b", "c", "d", "e"})
        book(QStringLiteral("in/%1.xlsx").arg(QLatin1String(name)), {{{"A1", std::string("top ") + name}}});
    book("in/sub/a.xlsx", {{{"A1", "sub a"}, {"B7", "top"}}});
    book("in/sub/x/b.xlsx", {{{"A1", "deep b"}, {"C3", "top"}}});
    for (const char* jobs : {"1", "2", "5"}) {
        folder(QStringLiteral("out%1").arg(QLatin1String(jobs)));
        const Result result = run({"--contains", "top", "--scope", "cells", "--jobs", jobs, "--output",
                                   arg(QStringLiteral("out%1").arg(QLatin1String(jobs))), arg("in")});
        EXPECT_EQ(result.status, kAllDone) << result.err;
        EXPECT_NE(result.err.find("7 files done, 0 failed, 30006 matches"), std::string::npos) << result.err;
    }
    const auto one = contents("out1");
    ASSERT_EQ(one.size(), 5u);
    EXPECT_EQ(contents("out2"), one);
    EXPECT_EQ(contents("out5"), one);
    for (const auto& [name, expected] :
         {std::pair{"a.xlsx", "sub a"}, {"b.xlsx", "deep b"}, {"c.xlsx", "top c"}}) {
        const auto output = engine::Workbook::open(arg(QStringLiteral("out1/") + QLatin1String(name)));
        EXPECT_EQ(output->worksheet(0).text(1, 1), expected);
    }
}

TEST_F(HighlightCommandTest, FolderArgumentsAddTheirTreeByExtension) {
    book("in/a.xlsx", {{{"A1", "hit"}}});
    book("in/sub/b.xlsm.xlsx", {{{"A1", "hit"}}});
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
        std::string files;
        std::istringstream lines(result.out);
        for (std::string line; std::getline(lines, line);)
            files += QDir(temp_.path())
                         .relativeFilePath(QString::fromStdString(line.substr(0, line.find('\t'))))
                         .toStdString() +
                     " ";
        std::sort(files.begin(), files.end()); // listing order is checked elsewhere
        std::string expected = c.files;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files, expected) << (c.extension.empty() ? "default" : c.extension[1]);
        EXPECT_EQ(result.status, c.files.empty() ? kBadUsage : kAllDone) << result.err;
    }
}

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
    const std::regex expected("\\[1/4\\] " + arg("in/a.xlsx") + ": 2 matches\n" +    //
                              "tallowin-batch: " + arg("in/b.xlsx") + ": [^\n]+\n" + //
                              "tallowin-batch: " + arg("missing.xlsx") + ": the file does not exist\n" +
                              "\\[4/4\\] " + arg("in/c.xlsx") + ": 1 matches\n" +
                              "tallowin-batch: 2 files done, 2 failed, 3 matches\n");
    EXPECT_TRUE(std::regex_match(lines.err, expected)) << lines.err;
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

} // namespace
} // namespace tallowin::batch
