#include "batch/dump_text.h"
#include "batch/highlight_command.h"
#include "engine/testing/zip_builder.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace tallowin::batch {
namespace {

namespace fs = std::filesystem;

// The environment variable set for the test's time, then restored.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    char chunk[4096];
    for (std::size_t count; pipe && (count = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        output.append(chunk, count);
    EXPECT_TRUE(pipe && pclose(pipe) == 0) << command;
    return output;
}

// (file, row, column) -> text, from --dump-text lines or the fixture script's list.
using Texts = std::map<std::tuple<std::string, int, int>, std::string>;

Texts readTexts(const std::string& lines, int textField) {
    Texts texts;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        if (static_cast<int>(fields.size()) > textField)
            texts[{fields[0], std::stoi(fields[textField - 2]), std::stoi(fields[textField - 1])}] =
                fields[textField];
    }
    return texts;
}

// Every test has a folder of its own, which is also TMPDIR, so that the
// LibreOffice profiles a run makes there, and the processes that name them,
// can be looked for afterwards.
class FormulaRecalcTest : public ::testing::Test {
protected:
    FormulaRecalcTest() : folder_(dir_.path().toStdString()), tmpdir_("TMPDIR", folder_) {}

    // Writes the script-made workbooks; returns their paths and the texts a
    // spreadsheet application shows in their formula cells.
    std::pair<std::vector<std::string>, Texts> scriptMadeBooks() const {
        const fs::path books = fs::path(folder_) / "books";
        fs::create_directories(books);
        const std::string expected =
            run("/usr/bin/python3 " TALLOWIN_FORMULA_BOOKS_SCRIPT " " + books.string());
        return {{(books / "openpyxl.xlsx").string(), (books / "xlsxwriter.xlsx").string(),
                 (books / "xlwt.xls").string(), (books / "odfpy.ods").string()},
                readTexts(expected, 4)};
    }

    // A workbook whose formulas store results the application shows as they are.
    std::string trustedBook() const {
        engine::testing::BookContent content;
        content.sheetData = {R"(<row r="1"><c r="A1"><v>2</v></c><c r="B1"><f>A1*3</f><v>6</v></c></row>)"};
        const std::string path = folder_ + "/trusted.xlsx";
        std::ofstream(path, std::ios::binary)
            << engine::testing::zipBytes(engine::testing::bookEntries(content));
        return path;
    }

    // A folder holding only an executable "soffice" with the given script.
    std::string fakeOffice(const std::string& script) const {
        const fs::path bin = fs::path(folder_) / "fake-bin";
        fs::create_directories(bin);
        std::ofstream(bin / "soffice") << "#!/bin/sh\n" << script << '\n';
        fs::permissions(bin / "soffice", fs::perms::owner_all);
        return bin.string();
    }

    // What a run left behind: LibreOffice profiles, and processes that name this folder.
    void expectNothingLeft() const {
        for (const auto& entry : fs::directory_iterator(folder_))
            EXPECT_FALSE(entry.path().filename().string().starts_with("tallowin-office-")) << entry.path();
        for (const auto& process : fs::directory_iterator("/proc")) {
            std::ifstream cmdline(process.path() / "cmdline");
            std::string arguments((std::istreambuf_iterator<char>(cmdline)),
                                  std::istreambuf_iterator<char>());
            EXPECT_EQ(arguments.find(folder_), std::string::npos) << arguments;
        }
    }

    QTemporaryDir dir_;
    std::string folder_;
    ScopedEnvironment tmpdir_;
};

// One LibreOffice for every file: the formula cells of workbooks written by
// openpyxl, XlsxWriter, xlwt and odfpy read as the application shows them,
// through their own number formats (dates, "0.00", booleans, errors,
// another sheet, a defined name, TODAY()).
TEST_F(FormulaRecalcTest, ScriptMadeWorkbooksShowRecalculatedTexts) {
    const auto [books, expected] = scriptMadeBooks();
    std::ostringstream out, err;
    EXPECT_EQ(dumpText(books, 1, out, err, recalc::RecalcMode::Auto), 0);
    EXPECT_EQ(err.str(), "");
    const Texts shown = readTexts(out.str(), 5);
    ASSERT_FALSE(expected.empty());
    for (const auto& [cell, text] : expected) {
        const auto found = shown.find(cell);
        EXPECT_EQ(found == shown.end() ? "(nothing)" : found->second, text)
            << std::get<0>(cell) << " row " << std::get<1>(cell) << " column " << std::get<2>(cell);
    }
    expectNothingLeft();
}

// The scan matches the recalculated texts: "CHASE Nut" exists only as a
// formula result, which openpyxl never stores.
TEST_F(FormulaRecalcTest, HighlightFindsRecalculatedTexts) {
    const auto books = scriptMadeBooks().first;
    std::ostringstream out, err;
    const int status = RunHighlightCommand(
        {"--contains", "chase", "--scope", "cells", "--dry-run", "--jobs", "1", books[0], books[2]},
        {out, err, false});
    EXPECT_EQ(status, kAllDone) << err.str();
    EXPECT_EQ(out.str(), books[0] + "\tData\tF4\tCHASE Nut\n" + books[2] + "\tData\tF4\tCHASE Nut\n");
    EXPECT_EQ(err.str().find("warning"), std::string::npos) << err.str();
    expectNothingLeft();
}

// Without LibreOffice on the PATH the stored results are read as before, and
// the user is told which file holds formula cells whose text is not known,
// how many and what to install; a file whose results are all trusted needs
// no LibreOffice and gets no warning.
TEST_F(FormulaRecalcTest, WithoutLibreOfficeStoredResultsAndAWarning) {
    const auto books = scriptMadeBooks().first;
    const std::string trusted = trustedBook();
    const ScopedEnvironment path("PATH", folder_ + "/no-such-folder");
    std::ostringstream out, err;
    EXPECT_EQ(dumpText({books[1], trusted}, 1, out, err, recalc::RecalcMode::Auto), 0);
    EXPECT_EQ(err.str(),
              "tallowin-batch: " + books[1] +
                  ": warning: 13 formula cells show the result stored in the file, which may not be "
                  "what a spreadsheet application shows: LibreOffice is not installed (install "
                  "libreoffice-calc-nogui and python3-uno)\n");
    const Texts shown = readTexts(out.str(), 5);
    EXPECT_EQ(shown.at({books[1], 2, 6}), "0"); // XlsxWriter's stored 0
    EXPECT_EQ(shown.at({trusted, 1, 2}), "6");

    std::ostringstream highlightOut, highlightErr;
    RunHighlightCommand({"--contains", "bolt", "--dry-run", books[0], trusted},
                        {highlightOut, highlightErr, false});
    EXPECT_NE(highlightErr.str().find(books[0] + ": warning: 13 formula cells show"), std::string::npos)
        << highlightErr.str();
    EXPECT_NE(highlightErr.str().find("2 files done, 0 failed, 1 matches, 1 with formula text not known"),
              std::string::npos)
        << highlightErr.str();
}

// A LibreOffice that never answers, or that dies at once: the run goes on
// with the stored results, says why, and leaves no process or profile.
TEST_F(FormulaRecalcTest, HangingOrDyingLibreOfficeLeavesStoredResults) {
    const std::string book = scriptMadeBooks().first[0];
    const std::string trusted = trustedBook();
    for (const auto& [script, why] :
         {std::pair<std::string, std::string>{"while :; do sleep 1; done",
                                              "LibreOffice did not start within 2 seconds"},
          {"exit 3", "LibreOffice stopped as it started (exit status 3)"}}) {
        const ScopedEnvironment path("PATH", fakeOffice(script) + ":/usr/bin:/bin");
        std::ostringstream out, err;
        EXPECT_EQ(dumpText({book, book, trusted}, 1, out, err, recalc::RecalcMode::Auto, 2), 0);
        const std::string warning =
            "tallowin-batch: " + book +
            ": warning: 13 formula cells show the result stored in the file, which may "
            "not be what a spreadsheet application shows: " +
            why + "\n";
        EXPECT_EQ(err.str(), warning + warning);
        expectNothingLeft();
    }
}

// --recalculate never reads every stored result as before, without LibreOffice.
TEST_F(FormulaRecalcTest, NeverRecalculatesNothing) {
    const std::string book = scriptMadeBooks().first[1];
    const ScopedEnvironment path("PATH", fakeOffice("touch " + folder_ + "/started") + ":/usr/bin:/bin");
    std::ostringstream out, err;
    EXPECT_EQ(dumpText({book}, 1, out, err, recalc::RecalcMode::Never), 0);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(readTexts(out.str(), 5).at({book, 3, 6}), "0");
    EXPECT_FALSE(fs::exists(folder_ + "/started"));
}

} // namespace
} // namespace tallowin::batch
