// The main() of every test executable: a private home, an offscreen
// QApplication, then GoogleTest.
#include "shell/testing/test_environment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace tallowin::testing {

namespace {
// Set once by main before any test runs; TestHome returns it, and it is empty until then.
QString testHome;

void setVariable(const char* name, const QString& value) {
    qputenv(name, QDir::toNativeSeparators(value).toLocal8Bit());
}
} // namespace

QString TestHome() {
    return testHome;
}

} // namespace tallowin::testing

int main(int argc, char** argv) {
    // QTemporaryDir replaces the XXXXXX with a unique suffix and deletes the folder when home is
    // destroyed, which happens only after RUN_ALL_TESTS has returned.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/tallowin-test-home-XXXXXX"));
    if (!home.isValid())
        return EXIT_FAILURE;
    using tallowin::testing::setVariable;
    tallowin::testing::testHome = home.path();
    setVariable("HOME", home.path());
    setVariable("XDG_CONFIG_HOME", home.path() + QStringLiteral("/.config"));
    setVariable("XDG_DATA_HOME", home.path() + QStringLiteral("/.local/share"));
    setVariable("XDG_CACHE_HOME", home.path() + QStringLiteral("/.cache"));
    const QString runtime = home.path() + QStringLiteral("/.run");
    QDir().mkpath(runtime);
    // Owner-only access, because the XDG base directory rules require the runtime folder to be
    // private, and Qt warns when it is not.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setVariable("XDG_RUNTIME_DIR", runtime);
    // Unset so that no system-wide configuration folders are searched.
    qunsetenv("XDG_CONFIG_DIRS");
    // A platform the caller chose is kept; only an unset one becomes offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);

    // GoogleTest strips its own flags from argv first, so QApplication sees only what is left.
    // Every environment change above comes before QApplication because Qt reads them when it
    // starts.
    testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
