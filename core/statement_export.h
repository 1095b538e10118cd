#pragma once
// The statement of movements kept as a file: its printed lines as a PDF, its ledgers as a
// CSV table for a spreadsheet. No widget is touched.
#include <QByteArray>
#include <QFont>
#include <QFontMetricsF>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/report_format.h"
#include "core/school/school.h"

namespace px {

// `designed` where that face is installed and of fixed pitch, otherwise the system's
// fixed-pitch face at the same size and style: the statement's columns only line up in a
// fixed-pitch face.
QFont fixed_pitch(const QFont& designed);
// The statement's face in its files: "Lucida Console" 8 points, or the fixed-pitch stand-in.
QFont statement_font();
// The lines as they go on paper `width` wide: a line wider than the page broken after the last
// character that fits (at least one, so a page narrower than one character still progresses).
QStringList lines_on_paper(const QStringList& lines, const QFontMetricsF& fm, qreal width);

// Whose statement and of which period: every PDF page's head says it.
struct StatementHead {
    QString account, name;
    Period period;
};
// The head's lines: the pupil with the account, then the period.
QStringList pdf_head_lines(const StatementHead& head);
// The number at the foot of a page ("Страница 2 из 5").
QString pdf_page_number(int page, int pages);

// Writes the lines as an A4 PDF in the statement's face, as text a reader can search and
// copy: each page begins with the head's lines and ends with its number; a line wider than
// the page continues on the next line. The file is written aside and put in place whole, so
// a failure leaves a file already there as it was. Gives an error text naming the file, or
// an empty text when written.
QString write_statement_pdf(const QString& path, const QStringList& lines, const StatementHead& head);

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
