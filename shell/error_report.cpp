/*
 * Builds and shows the error report. ErrorTrap::report turns the caught exception into a
 * description. ShowErrorReport wraps that description in the report text and a message request
 * with the error title and warning icon, and the given dialogs object shows it.
 */
#include "shell/error_report.h"

#include "core/app_error.h"

namespace tallowin {

namespace {
QString describe(const std::exception_ptr& error) {
    try {
        // Rethrowing lets the catch order pick the most specific text: an AppError's description
        // before a std::exception's what(), and a fixed text for anything else.
        std::rethrow_exception(error);
    } catch (const AppError& appError) {
        return appError.description();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
} // namespace

QString SupportAddress() {
    // The macro comes from the build and must expand to a string literal.
    return QStringLiteral(TALLOWIN_SUPPORT_EMAIL);
}

QString ErrorReportText(const QString& description, const ErrorLocation& where, int line,
                        const QString& supportAddress) {
    QString text = description + QStringLiteral("\r\nin ") + where.project + QLatin1Char('.') + where.module +
                   QLatin1Char('.') + where.procedure + QStringLiteral(" at line ") + QString::number(line);
    // Without an address to send it to, asking for a screenshot would only mislead.
    if (!supportAddress.isEmpty())
        text += QStringLiteral("\r\rPlease email screenshot of this message to ") + supportAddress;
    return text;
}

void ShowErrorReport(Dialogs& dialogs, const QString& description, const ErrorLocation& where, int line) {
    MessageRequest report;
    report.text = ErrorReportText(description, where, line);
    report.title = kErrorReportTitle;
    report.icon = MessageIcon::Exclamation;
    dialogs.message(report);
}

void ErrorTrap::report(int line, const std::exception_ptr& error) {
    // The trap's own location and dialogs are used, so each step only supplies its line number.
    ShowErrorReport(dialogs_, describe(error), where_, line);
}

} // namespace tallowin
