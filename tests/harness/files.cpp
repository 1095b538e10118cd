/*
 * Implements the tests' blocking file and process helpers, where failures surface as HarnessError
 * except in `readAll()`, which returns empty bytes.
 */
#include "tests/harness/files.h"

#include <QFile>
#include <QProcess>

#include "tests/harness/testdb.h"

namespace pxtest {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        throw HarnessError("cannot write " + path.toStdString());
}

QString run(const QString& program, const QStringList& args, int* exitCode)
{
    QProcess p;
    p.start(program, args);
    // Also false when the program could not be started, so a wrong path gives this same message.
    // On a time-out the throw destroys `p`, which kills the child.
    if (!p.waitForFinished(60000))
        throw HarnessError("did not finish: " + program.toStdString());
    if (exitCode)
        *exitCode = p.exitCode();
    else if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw HarnessError(program.toStdString() + " failed: " + p.readAllStandardError().toStdString());
    return QString::fromUtf8(p.readAllStandardOutput());
}

}   // namespace pxtest
