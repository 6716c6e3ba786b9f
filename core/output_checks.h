#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What a run checks about its output folder before it writes anything: that
// files can be made there, and which sources it would replace or merge.
namespace tallowin::highlight {

// The output path of a source: the output folder, a separator and the
// source's file name, doubled separators collapsed (twice: one pass leaves
// "a//b" of "a///b").
QString OutputPathFor(const QString& outputFolder, const QString& source);

// Why no new file can be made in the folder (permission denied, a read-only
// file system ...); empty when one can. Leaves nothing behind.
std::optional<QString> CannotCreateFilesIn(const QString& folder);

// The sources, in list order and each once, whose output in the folder would
// be the source itself, by whatever path or link either is named.
QStringList SourcesReplacedByOutput(const QStringList& sources, const QString& outputFolder);

// The file names, in list order, that two or more different listed files
// share, so that their outputs would end as one. A file listed twice is one
// file.
QStringList NamesSharedByDifferentFiles(const QStringList& sources);

// "a.xlsx" or "a.xlsx, b.xlsx" or "a.xlsx, b.xlsx and 3 more": at most two
// names of a list, for a message.
QString FirstNames(const QStringList& names);

} // namespace tallowin::highlight
