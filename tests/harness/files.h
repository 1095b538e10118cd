#pragma once
// Files and child programs in tests: read, write, run and take the output.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pxtest {

// The whole file, or nothing when it cannot be read.
QByteArray readAll(const QString& path);
// Writes the file whole; HarnessError when it cannot.
void writeAll(const QString& path, const QByteArray& data);
// Runs a program to its end (a minute at most) and gives its standard output. Without
// `exitCode`, a crash or a non-zero status is a HarnessError; with it, the status is returned
// there.
QString run(const QString& program, const QStringList& args, int* exitCode = nullptr);

}   // namespace pxtest
