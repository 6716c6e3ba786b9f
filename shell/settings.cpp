#include "shell/settings.h"

#include "core/app_error.h"

#include <QFile>
#include <QSettings>
#include <memory>

namespace tallowin {

namespace {

std::unique_ptr<QSettings> openStore() {
    auto store =
        std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quorvant"));
    store->beginGroup(QStringLiteral("Tallowin"));
    return store;
}

void throwOnFailure(const QSettings& store) {
    switch (store.status()) {
    case QSettings::NoError:
        return;
    case QSettings::AccessError:
        throw AppError(ErrorNumber::PermissionDenied, QStringLiteral("Permission denied"));
    case QSettings::FormatError:
        throw AppError(ErrorNumber::InvalidArgument, QStringLiteral("The settings file is damaged"));
    }
}

// A change that could not be written stays pending in the process, and every
// later opening of the store then reports an access error for it, although the
// store still reads.
bool onlyAWriteFailed(const QSettings& store) {
    if (store.status() != QSettings::AccessError)
        return false;
    QFile file(store.fileName());
    return !file.exists() || file.open(QIODevice::ReadOnly);
}

} // namespace

QString ReadSetting(const QString& key, const QString& defaultValue) {
    const auto store = openStore();
    if (!onlyAWriteFailed(*store))
        throwOnFailure(*store);
    const QVariant value = store->value(key);
    return value.isValid() ? value.toString() : defaultValue;
}

void WriteSetting(const QString& key, const QString& value) {
    const auto store = openStore();
    store->setValue(key, value);
    store->sync();
    throwOnFailure(*store);
}

QString SettingsFilePath() {
    return openStore()->fileName();
}

} // namespace tallowin
