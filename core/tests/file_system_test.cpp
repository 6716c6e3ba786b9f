/*
 * Checks the file-system helpers. Matching and bad-character tests run on plain strings.
 * Attribute, error-number and reachability tests first build folders, files, links and a FIFO
 * under the fixture's temporary root, then hold a PermissionsEnforced object while checking. Each
 * table-driven test streams the failing path or pattern, so one run shows every case that differs.
 * An inotify watch checks that the reachability test opens the regular file and not the FIFO.
 */
#include "core/file_system.h"
#include "core/tests/tree_fixture.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace tallowin {
namespace {

using testing::PermissionsEnforced;
using testing::TreeFixture;

// Patterns split at ';' and any part may match. Case is ignored, Ä against ä included. A '?' takes
// one character, so €.txt matches '?.txt' though € is three bytes in UTF-8. '*.*' also takes names
// with no dot, like README. The whole name must match, so report.xlsx.bak fails '*.xlsx'. The last
// case has many ways to place each star and must still come back false.
TEST(MatchesWildcard, FollowsTheListingRules) {
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    };
    const Case cases[] = {
        {"Book1.xlsx", "*.xl*", true},
        {"OLD.XLS", "*.xl*", true},
        {"Ärger.xlsm", "ärger.*", true},
        {"notes.txt", "*.xl*", false},
        {"Calc.ods", "*.xl*", false}, // OpenDocument only when the user's pattern asks for it
        {"Calc.ods", "*.xl*;*.ods", true},
        {"Book1.xlsx", "*.xl*;*.ods", true},
        {"notes.txt", "*.xl*;*.ods", false},
        {"Calc.ODS", "*.ods", true},
        {"Calc.ods", "*.*", true},
        {"xlsx", "*.xl*", false},
        {"README", "*.*", true},
        {"README", "*.txt", false},
        {"a.b.txt", "*.txt", true},
        {"a.txt", "?.txt", true},
        {"ab.txt", "?.txt", false},
        {"€.txt", "?.txt", true},
        {"Book.xlsx", "*..xlsx", false},
        {"report.xlsx.bak", "*.xlsx", false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*c", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesWildcard(QString::fromUtf8(c.name), QString::fromUtf8(c.pattern)), c.matches)
            << c.name << " against " << c.pattern;
}

// Control characters count wherever they sit: C0, DEL and U+0085 in its UTF-8 form. Bytes that do
// not form UTF-8, such as Latin-1 é or the overlong pair, raise nothing, but a tab beside 0xFF
// still counts.
TEST(HasBadChars, RefusesOnlyControlCharacters) {
    struct Case {
        QByteArray name;
        bool bad;
    };
    const Case cases[] = {
        {"Data", false},
        {"Δεδομένα 2024", false},
        {"€ “quoted” – what?", false},
        {"tab\tname", true},
        {"del\x7f", true},
        {"next\xc2\x85line", true}, // U+0085, a C1 control
        // Not UTF-8: kept as bytes.
        {"latin1 \xe9t\xe9", false},
        {"overlong \xc0\xaf", false},
        {"tab\t\xff", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasBadChars(c.name), c.bad) << c.name.toHex().constData();
}

class FileSystemTest : public TreeFixture {};

TEST_F(FileSystemTest, AttributeValuesMapOntoThisPlatform) {
    makeFolder("plain");
    makeFolder(".hidden");
    makeFolder("locked");
    ::chmod(at(QStringLiteral("locked")).toUtf8().constData(), 0555);
    makeFile("book.xlsx");
    makeFile(".~lock.book.xlsx#");
    makeFile(".readonly.xlsx", 0444);
    makeFile("readonly.xlsx", 0444);
    const PermissionsEnforced enforced;
    struct Case {
        const char* path;
        int attributes;
    };
    const Case cases[] = {
        {"plain", 16},          {"plain/", 16},        {".hidden", 18},
        {"locked", 17},         {"book.xlsx", 32},     {".~lock.book.xlsx#", 34},
        {".readonly.xlsx", 35}, {"readonly.xlsx", 33},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileAttributes(at(QString::fromUtf8(c.path))), c.attributes) << c.path;
}

// A path that cannot be read throws AppError instead of returning a value, so any return counts as
// a failure. A missing name and a file inside a mode-0 folder must give different numbers.
TEST_F(FileSystemTest, MissingAndDeniedPathsRaiseTheirErrorNumbers) {
    makeFolder("closed");
    makeFile("closed/inner.xlsx");
    ::chmod(at(QStringLiteral("closed")).toUtf8().constData(), 0);
    const PermissionsEnforced enforced;
    struct Case {
        const char* path;
        int number;
    };
    const Case cases[] = {{"missing.xlsx", 76}, {"closed/inner.xlsx", 70}};
    for (const Case& c : cases) {
        try {
            FileAttributes(at(QString::fromUtf8(c.path)));
            ADD_FAILURE() << c.path << " gave attributes";
        } catch (const AppError& error) {
            EXPECT_EQ(error.number(), c.number) << c.path;
        }
    }
}

// A link is followed to its target, so link.xlsx counts while dangling.xlsx does not. A folder, a
// FIFO, a missing or mode-0 file and the empty path all give false.
TEST_F(FileSystemTest, OnlyRegularFilesThatOpenAreReachable) {
    makeFolder("folder");
    makeFile("book.xlsx");
    makeFile("unreadable.xlsx", 0);
    makeLink("link.xlsx", "book.xlsx");
    makeLink("dangling.xlsx", "gone.xlsx");
    ASSERT_EQ(::mkfifo(at(QStringLiteral("pipe.xlsx")).toUtf8().constData(), 0644), 0);
    const PermissionsEnforced enforced;
    struct Case {
        const char* path;
        bool reachable;
    };
    const Case cases[] = {{"book.xlsx", true},     {"link.xlsx", true},      {"folder", false},
                          {"missing.xlsx", false}, {"dangling.xlsx", false}, {"unreadable.xlsx", false},
                          {"pipe.xlsx", false}};
    for (const Case& c : cases)
        EXPECT_EQ(FileIsReachable(at(QString::fromUtf8(c.path))), c.reachable) << c.path;
    EXPECT_FALSE(FileIsReachable(QString()));
}

// Opening a FIFO releases a writer waiting on it, and opening a device can act
// on the device, so the test must not open what is not a regular file. The
// system's open events tell which names it opened.
TEST_F(FileSystemTest, TheReachabilityTestOpensOnlyRegularFiles) {
    makeFile("book.xlsx");
    ASSERT_EQ(::mkfifo(at(QStringLiteral("pipe.xlsx")).toUtf8().constData(), 0644), 0);
    // Non-blocking, so the read loop below ends once the queued events are drained instead of
    // waiting for more.
    const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(events, 0);
    const int bookWatch =
        ::inotify_add_watch(events, at(QStringLiteral("book.xlsx")).toUtf8().constData(), IN_OPEN);
    const int pipeWatch =
        ::inotify_add_watch(events, at(QStringLiteral("pipe.xlsx")).toUtf8().constData(), IN_OPEN);
    ASSERT_GE(bookWatch, 0);
    ASSERT_GE(pipeWatch, 0);

    EXPECT_TRUE(FileIsReachable(at(QStringLiteral("book.xlsx"))));
    EXPECT_FALSE(FileIsReachable(at(QStringLiteral("pipe.xlsx"))));

    // Aligned for inotify_event so the cast below reads each header at a valid address. Each
    // record is the header plus len bytes of name.
    alignas(inotify_event) char buffer[4096];
    std::vector<int> opened;
    for (ssize_t size; (size = ::read(events, buffer, sizeof buffer)) > 0;) {
        for (ssize_t offset = 0; offset < size;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            opened.push_back(event->wd);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(events);
    // Any open of the FIFO would add pipeWatch to the list and fail this check.
    EXPECT_EQ(opened, std::vector<int>{bookWatch});
}

// Only strings made of separators count. The empty string is not the root.
TEST(IsRootFolder, IsTrueForSeparatorsOnly) {
    EXPECT_TRUE(IsRootFolder(QStringLiteral("/")));
    EXPECT_TRUE(IsRootFolder(QStringLiteral("//")));
    EXPECT_FALSE(IsRootFolder(QStringLiteral("/home/")));
    EXPECT_FALSE(IsRootFolder(QString()));
}

} // namespace
} // namespace tallowin
