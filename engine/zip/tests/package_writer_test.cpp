#include "engine/common/error.h"
#include "engine/testing/write_support.h"
#include "engine/testing/zip_bytes.h"
#include "engine/zip/package.h"
#include "engine/zip/package_writer.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tallowin::engine {
namespace {

namespace fs = std::filesystem;

class PackageWriterTest : public ::testing::Test {
protected:
    void SetUp() override { makeSource(source_); }

    // Entries compressed at levels the engine's deflate would not reproduce,
    // a stored one that deflate would shrink and a folder, so that a copy
    // that recompresses shows.
    static void makeSource(const fs::path& path) {
        static const std::string kTypes(5000, 'T'), kWorkbook = "<workbook>" + std::string(3000, 'w'),
                                                    kImage = "\x89PNG\r\n\x1a\n" + std::string(2000, 'P'),
                                                    kStyles = "<styleSheet/>", kSheet = "<worksheet/>";
        const std::vector<testing::LaidOutEntry> parts = {{"[Content_Types].xml", kTypes, 9},
                                                          {"xl/workbook.xml", kWorkbook, 1},
                                                          {"xl/media/image1.png", kImage, std::nullopt},
                                                          {"xl/styles.xml", kStyles, 2},
                                                          {"xl/worksheets/sheet1.xml", kSheet, 1},
                                                          {"customXml/", "", std::nullopt}};
        std::ofstream(path, std::ios::binary)
            << testing::laidOutZipBytes(parts, kPartTime, kPartDate, "made for a test");
    }

    std::vector<std::string> filesInDir() const { return folder_.files(); }

    // 2001-09-09 01:46:40, far from the time a test runs, as a DOS time and date.
    static constexpr std::uint16_t kPartTime = (1 << 11) | (46 << 5) | (40 / 2);
    static constexpr std::uint16_t kPartDate = ((2001 - 1980) << 9) | (9 << 5) | 9;

    testing::TempFolder folder_{"package-writer"};
    fs::path dir_ = folder_.path();
    fs::path source_ = dir_ / "book.xlsm";
};

TEST_F(PackageWriterTest, CopiesUntouchedEntriesRawAndReplacesTheOthers) {
    const fs::path target = dir_ / "out.xlsm";
    const ReplacedEntries replaced = {{"xl/styles.xml", "<styleSheet>new</styleSheet>"},
                                      {"xl/worksheets/sheet1.xml", "<worksheet/>"}};
    writePackage(*Package::openFile(source_.string()), replaced, target.string());
    const testing::ZipFile before(source_);
    const testing::ZipFile after(target);
    const auto original = before.entries();
    const auto written = after.entries();
    ASSERT_EQ(written.size(), original.size());
    for (std::size_t i = 0; i < original.size(); ++i) {
        EXPECT_EQ(written[i].name, original[i].name) << "same order and names";
        if (replaced.contains(original[i].name)) {
            EXPECT_EQ(after.read(i), replaced.at(original[i].name));
            const ZipEntry& entry = after.directory().entries[i];
            EXPECT_EQ(std::pair(entry.dosTime, entry.dosDate), std::pair(kPartTime, kPartDate))
                << original[i].name << ": time stamp kept, so outputs repeat";
        } else
            EXPECT_EQ(written[i], original[i])
                << original[i].name << ": compressed bytes, CRC and method kept";
    }
    EXPECT_EQ(after.directory().comment, "made for a test");
    EXPECT_EQ(filesInDir(), (std::vector<std::string>{"book.xlsm", "out.xlsm"})) << "no temporary file left";
    const mode_t umaskNow = ::umask(0);
    ::umask(umaskNow);
    EXPECT_EQ(fs::status(target).permissions(), static_cast<fs::perms>(0666 & ~umaskNow));
}

TEST_F(PackageWriterTest, SavesOverItsOwnSource) {
    const auto original = testing::ZipFile(source_).entries();
    ::chmod(source_.c_str(), 0640);
    writePackage(*Package::openFile(source_.string()), {{"xl/styles.xml", "<styleSheet>over</styleSheet>"}},
                 source_.string());
    const testing::ZipFile after(source_);
    const auto written = after.entries();
    ASSERT_EQ(written.size(), original.size());
    EXPECT_EQ(after.read(3), "<styleSheet>over</styleSheet>");
    EXPECT_EQ(written[4], original[4]);
    EXPECT_EQ(fs::status(source_).permissions(), static_cast<fs::perms>(0640)) << "the file keeps its mode";
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"book.xlsm"});
}

// The temporary name a save gives the file before the rename needs no more
// room than any name the folder takes, however long the target's is.
TEST_F(PackageWriterTest, SavesUnderTheLongestNameTheFolderTakes) {
    const std::string longest = std::string(250, 'n') + ".xlsm";
    const fs::path named = dir_ / longest;
    fs::rename(source_, named);
    const struct {
        const char* what;
        fs::path source;
        fs::path target;
    } cases[] = {
        {"from a long name", named, dir_ / "out.xlsm"},
        {"over its own source", named, named},
        {"to a long name", dir_ / "out.xlsm", dir_ / (std::string(250, 'o') + ".xlsm")},
    };
    for (const auto& c : cases) {
        writePackage(*Package::openFile(c.source.string()),
                     {{"xl/styles.xml", "<styleSheet>long</styleSheet>"}}, c.target.string());
        EXPECT_EQ(testing::ZipFile(c.target).read("xl/styles.xml"), "<styleSheet>long</styleSheet>")
            << c.what;
    }
    EXPECT_EQ(filesInDir(), (std::vector<std::string>{longest, std::string(250, 'o') + ".xlsm", "out.xlsm"}))
        << "no temporary file left";
}

TEST_F(PackageWriterTest, FailuresLeaveTheTargetAndNoTemporaryFile) {
    const fs::path target = dir_ / "out.xlsx";
    std::ofstream(target) << "previous output";
    fs::create_directory(dir_ / "folder.xlsx");
    struct Case {
        const char* name;
        fs::path target;
        int error;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"missing folder", dir_ / "missing" / "out.xlsx", ENOENT, "the folder does not exist"},
        {"a folder by that name", dir_ / "folder.xlsx", EISDIR, "a folder has that name"},
    };
    if (::geteuid() != 0) {
        fs::create_directory(dir_ / "locked");
        fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({"read-only folder", dir_ / "locked" / "out.xlsx", EACCES, "permission denied"});
    }
    const auto before = filesInDir();
    const auto source = Package::openFile(source_.string());
    for (const Case& c : cases) {
        try {
            writePackage(*source, {{"xl/styles.xml", "x"}}, c.target.string());
            ADD_FAILURE() << c.name << ": no error";
        } catch (const WriteError& e) {
            EXPECT_EQ(e.systemError(), c.error) << c.name;
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.name << ": " << e.what();
        }
        EXPECT_EQ(filesInDir(), before) << c.name;
    }
    std::string content;
    std::getline(std::ifstream(target), content);
    EXPECT_EQ(content, "previous output");
}

TEST_F(PackageWriterTest, ARefusalOfAReadOnlyFileSystemSaysSo) {
    const fs::path folder = dir_ / "read-only";
    fs::create_directory(folder);
    if (::mount("none", folder.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
        GTEST_SKIP() << "no read-only file system can be mounted here";
    try {
        writePackage(*Package::openFile(source_.string()), {}, (folder / "out.xlsx").string());
        ADD_FAILURE() << "no error";
    } catch (const WriteError& e) {
        EXPECT_EQ(e.systemError(), EROFS);
        EXPECT_NE(std::string(e.what()).find("the file system is read-only"), std::string::npos) << e.what();
    }
    ::umount(folder.c_str());
}

TEST_F(PackageWriterTest, AnEntryThatCannotBeCopiedIsTheWorkbooksFault) {
    struct Case {
        const char* name;
        const char* find; // bytes of the source to change
        std::size_t offset;
        char flip; // bits to invert there
        ErrorCode code;
    };
    const Case cases[] = {
        // The encryption flag of the first central directory entry: its
        // CRC cannot be checked without the password.
        {"encrypted", "PK\x01\x02", 8, '\x01', ErrorCode::PasswordProtected},
        // A byte of the stored image: its CRC is checked on copying.
        {"wrong checksum", "PPPP", 0, '\x01', ErrorCode::Damaged},
        // The CRC of the first entry, deflated and copied unchanged.
        {"wrong checksum of a deflated entry", "PK\x01\x02", 16, '\x01', ErrorCode::Damaged},
        // The high byte of the first entry's local header offset.
        {"local header beyond the end", "PK\x01\x02", 45, '\x40', ErrorCode::Damaged},
        // The high byte of the first entry's compressed size.
        {"data beyond the end", "PK\x01\x02", 23, '\x40', ErrorCode::Damaged},
    };
    std::string original;
    {
        std::ifstream in(source_, std::ios::binary);
        original.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (const Case& c : cases) {
        std::string bytes = original;
        const std::size_t at = bytes.find(c.find);
        ASSERT_NE(at, std::string::npos) << c.name;
        bytes[at + c.offset] = static_cast<char>(bytes[at + c.offset] ^ c.flip);
        std::ofstream(source_, std::ios::binary | std::ios::trunc) << bytes;

        const auto before = filesInDir();
        try {
            // A directory that points outside the file is refused on opening.
            writePackage(*Package::openFile(source_.string()), {{"xl/styles.xml", "x"}},
                         (dir_ / "out.xlsx").string());
            ADD_FAILURE() << c.name << ": no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), c.code) << c.name;
        }
        EXPECT_EQ(filesInDir(), before) << c.name;
    }
}

// Gives one entry new bytes and calls `whileWriting` when the writer asks
// for them, that is while the package is being written.
class EditsWithHook : public PackageEdits {
public:
    EditsWithHook(std::string entry, std::string bytes, std::function<void()> whileWriting)
        : entry_(std::move(entry)), bytes_(std::move(bytes)), whileWriting_(std::move(whileWriting)) {}
    std::optional<EntryBytes> rewrite(const std::string& entryName) override {
        if (entryName != entry_)
            return std::nullopt;
        whileWriting_();
        return EntryBytes::whole(bytes_);
    }
    ReplacedEntries added() override { return {}; }

private:
    std::string entry_;
    std::string bytes_;
    std::function<void()> whileWriting_;
};

TEST_F(PackageWriterTest, CancellingEndsTheSaveAndRemovesTheTemporaryFiles) {
    const fs::path target = dir_ / "out.xlsx";
    std::ofstream(target) << "previous output";
    const auto before = filesInDir();
    const auto source = Package::openFile(source_.string());

    std::atomic<bool> cancel = true;
    EXPECT_THROW(writePackage(*source, {}, target.string(), &cancel), WriteError);
    EXPECT_EQ(filesInDir(), before) << "cancelled before it began";

    // Cancelled while a large part is deflated, as closing the window or
    // Ctrl+C during a save does.
    cancel = false;
    EditsWithHook edits("xl/worksheets/sheet1.xml", std::string(60u << 20, 'x') + "y",
                        [&] { cancel = true; });
    try {
        writePackage(*source, edits, target.string(), &cancel);
        ADD_FAILURE() << "the save was not cancelled";
    } catch (const WriteError& e) {
        EXPECT_EQ(e.systemError(), ECANCELED) << e.what();
    }
    EXPECT_EQ(filesInDir(), before);
    std::string content;
    std::getline(std::ifstream(target), content);
    EXPECT_EQ(content, "previous output");
}

// The file being written has no name, so a process killed during a save
// leaves nothing behind; it gets its name only when complete.
TEST_F(PackageWriterTest, WritesIntoAFileWithoutANameUntilComplete) {
    const fs::path target = dir_ / "out.xlsx";
    const auto before = filesInDir();
    std::vector<std::string> whileWriting;
    EditsWithHook edits("xl/styles.xml", "<styleSheet/>", [&] { whileWriting = filesInDir(); });
    writePackage(*Package::openFile(source_.string()), edits, target.string());
    EXPECT_EQ(whileWriting, before);
    EXPECT_EQ(filesInDir(), (std::vector<std::string>{"book.xlsm", "out.xlsx"}));
}

// Every copied entry keeps its bytes and header fields, folders included, so
// the same source and edits give the same file whenever they are written.
TEST_F(PackageWriterTest, OutputsRepeatByteForByte) {
    const auto source = Package::openFile(source_.string());
    const ReplacedEntries replaced = {{"xl/styles.xml", "<styleSheet>new</styleSheet>"}};
    writePackage(*source, replaced, (dir_ / "first.xlsm").string());
    std::this_thread::sleep_for(std::chrono::milliseconds(2100)); // beyond the 2 s a zip time counts
    writePackage(*source, replaced, (dir_ / "second.xlsm").string());
    const auto bytesOf = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string first = bytesOf(dir_ / "first.xlsm");
    EXPECT_EQ(first, bytesOf(dir_ / "second.xlsm"));

    // The folder entry keeps the source's time, not the time of the save.
    const testing::ZipFile before(source_);
    const testing::ZipFile after(dir_ / "first.xlsm");
    const ZipEntry& stored = before.directory().entries.back();
    const ZipEntry& written = after.directory().entries.back();
    ASSERT_EQ(written.name, "customXml/");
    EXPECT_EQ(std::pair(written.dosTime, written.dosDate), std::pair(stored.dosTime, stored.dosDate));
}

} // namespace
} // namespace tallowin::engine
