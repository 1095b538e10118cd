/*
 * Keeps one account number between runs as a key=value line in a small UTF-8 file in the settings
 * file's folder. Reading reports no errors: whatever goes wrong gives an empty text, and
 * first_pupil takes an empty remembered account as none and falls back to the first good entry.
 * Writing does report its failures, as a text to show.
 */
#include "core/pupil_state.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace px {

namespace {

constexpr const char* kStateFile = "poldix_user.state";
constexpr const char* kKey = "last_account";
// A state file is a line or two; anything larger is not ours.
constexpr qint64 kMaxStateSize = 4096;

}   // namespace

QString pupil_state_path(const Settings& s)
{
    const QString settingsFile = s.file.isEmpty() ? Settings::defaultPath() : s.file;
    return QDir(QFileInfo(settingsFile).absolutePath()).filePath(QString::fromLatin1(kStateFile));
}

QString read_last_pupil(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // Asking for one byte beyond the limit exposes an oversized file: 4096 bytes pass, 4097 are
    // refused.
    const QByteArray bytes = f.read(kMaxStateSize + 1);
    if (f.error() != QFile::NoError || bytes.size() > kMaxStateSize)
        return QString();
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return QString();
    const QString key = QString::fromLatin1(kKey);
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // The first matching line wins. Only its first '=' separates, so "last_account = 12=3"
        // gives "12=3"; trimming also drops a carriage return.
        if (eq > 0 && line.left(eq).trimmed() == key)
            return line.mid(eq + 1).trimmed().toString();
    }
    return QString();
}

QString write_last_pupil(const QString& path, const QString& account)
{
    const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QStringLiteral("Не удалось сохранить выбор ученика в файл %1: %2").arg(shown, f.errorString());
    f.write(QString::fromLatin1(kKey).toUtf8() + '=' + account.toUtf8() + '\n');
    // A failed write above needs no check of its own: QSaveFile remembers it, and commit then
    // fails and leaves the former file.
    if (!f.commit())
        return QStringLiteral("Не удалось сохранить выбор ученика в файл %1: %2").arg(shown, f.errorString());
    return QString();
}

QString first_pupil(const QList<AccountEntry>& accounts, const QString& remembered)
{
    QString first;
    for (const AccountEntry& e : accounts) {
        if (!e.good())
            continue;
        if (!remembered.isEmpty() && e.number == remembered)
            return e.number;
        if (first.isEmpty())
            first = e.number;
    }
    return first;
}

}   // namespace px
