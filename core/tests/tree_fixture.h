#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tallowin::testing {

// A temporary folder tree that a test builds, addressed by paths relative to
// its root.
class TreeFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp_.isValid()); }
    // Qt cannot remove names that are not valid UTF-8; the standard library can.
    void TearDown() override { std::filesystem::remove_all(root().toStdString()); }

    QString root() const { return temp_.path(); }
    QString at(const QString& relative) const { return root() + QLatin1Char('/') + relative; }

    // Raw bytes, so that a test can make names that are not valid UTF-8.
    void makeFolder(const QByteArray& relative) const {
        ASSERT_EQ(::mkdir((root().toUtf8() + '/' + relative).constData(), 0755), 0) << relative.constData();
    }
    void makeFile(const QByteArray& relative, mode_t mode = 0644) const {
        const QByteArray path = root().toUtf8() + '/' + relative;
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_EXCL, mode);
        ASSERT_GE(fd, 0) << relative.constData();
        ::close(fd);
    }
    void makeLink(const QByteArray& relative, const QByteArray& target) const {
        ASSERT_EQ(::symlink(target.constData(), (root().toUtf8() + '/' + relative).constData()), 0);
    }

private:
    QTemporaryDir temp_;
};

// Makes permissions count while a test runs as root: drops the capabilities that
// let root read and write past them from the thread's effective set, and puts
// them back at the end. Does nothing for an ordinary user.
class PermissionsEnforced {
public:
    PermissionsEnforced() { setOverride(false); }
    ~PermissionsEnforced() { setOverride(true); }
    PermissionsEnforced(const PermissionsEnforced&) = delete;
    PermissionsEnforced& operator=(const PermissionsEnforced&) = delete;

private:
    static void setOverride(bool enabled) {
        if (::geteuid() != 0)
            return;
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
        constexpr __u32 overrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        data[0].effective = enabled ? (data[0].effective | overrides) : (data[0].effective & ~overrides);
        ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
    }
};

} // namespace tallowin::testing
