#pragma once

#include <QString>
#include <stdexcept>

namespace tallowin {

// Error numbers the program's handlers test for or report.
namespace ErrorNumber {
inline constexpr int InvalidArgument = 5;
inline constexpr int Overflow = 6;
inline constexpr int PermissionDenied = 70;
inline constexpr int PathNotFound = 76;
inline constexpr int InvalidPicture = 481;
inline constexpr int DialogBufferTooSmall = 20476;
} // namespace ErrorNumber

// A failure of one step of a handler: a number and a description that the error
// report shows. Every routine that can fail throws this (or any std::exception,
// whose what() text becomes the description).
class AppError : public std::runtime_error {
public:
    AppError(int number, const QString& description)
        : std::runtime_error(description.toStdString()), number_(number) {}
    int number() const { return number_; }
    QString description() const { return QString::fromUtf8(what()); }

private:
    int number_;
};

} // namespace tallowin
