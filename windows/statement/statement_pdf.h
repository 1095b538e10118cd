#pragma once
// The statement of movements on paper and in a PDF file: its fixed-pitch face, lines broken to
// the page's width, and the A4 PDF writer.
#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <QStringList>

#include "core/statement_export.h"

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

// Writes the lines as an A4 PDF in the statement's face, as text a reader can search and
// copy: each page begins with the head's lines and ends with its number; a line wider than
// the page continues on the next line. The file is written aside and put in place whole, so
// a failure leaves a file already there as it was. Gives an error text naming the file, or
// an empty text when written.
QString write_statement_pdf(const QString& path, const QStringList& lines, const StatementHead& head);

}   // namespace px
