#pragma once
// The statement of movements kept as a file: the texts of its PDF pages (drawn by
// windows/statement/statement_pdf), its ledgers as a CSV table for a spreadsheet.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/report_format.h"
#include "core/school/school.h"

namespace px {

// The error text of a file that could not be written: the file's full path and the reason.
QString cannot_write_file(const QString& path, const QString& reason);

// Where the first save dialog of a run opens: the user's documents folder when it exists,
// otherwise the home folder. Never the program's own folder, where a file dialog given a
// folder that does not exist would open.
QString first_save_folder();

// Whose statement and of which period: every PDF page's head says it.
struct StatementHead {
    QString account, name;
    Period period;
};
// The head's lines: the pupil with the account, then the period.
QStringList pdf_head_lines(const StatementHead& head);
// The number at the foot of a page ("Страница 2 из 5").
QString pdf_page_number(int page, int pages);

// The ledgers as a table a spreadsheet in a Russian locale opens as it is: UTF-8 with a byte
// order mark, a header row, ";" between fields and CRLF between rows; a field holding ";",
// a double quote, CR or LF stands in double quotes with its quotes doubled (RFC 4180).
// Columns: date (dd.MM.yyyy), kind ("Поступление" or "Списание"), name (the kind of receipt
// or the menu item), amount (decimal comma), status, comment.
QByteArray statement_csv(const QList<school::LedgerRow>& rows);
// The same into a file, written aside and put in place whole; the error text names the
// file, empty when written.
QString write_statement_csv(const QString& path, const QList<school::LedgerRow>& rows);

}   // namespace px
