#pragma once
// The lines of the statement of movements: fixed columns for a fixed-pitch font, one
// character per byte of the Windows-1251 code page. Pure text routines, no database.
#include <QString>

namespace px {

// Appends blanks until the text has at least `width` characters; a longer text is kept whole.
QString pad_right(const QString& text, int width);
// Puts blanks in front until the text has at least `width` characters; never cuts.
QString pad_left(const QString& text, int width);

// A number as text: general format, at most 15 significant digits, "." as separator, no
// thousands separator, no trailing zeros, no point for a whole number ("150", "62.5").
QString general_number(double v);

namespace report {

QString head_frame();   // +---…---+, 53 characters
QString account_line(const QString& nomer_ls);
QString name_line(const QString& name);
QString balance_line(const QString& summa_ostatka);
QString table_frame();   // +----…+----…+----…+, 70 characters
// One receipt or served write-off: date, name, amount as the database gives them.
QString movement_line(const QString& date, const QString& name, const QString& amount);
QString receipts_total(double r);   // ends at character 65
QString write_offs_total(double w);   // ends at character 68, under the amounts

// True when receipts less write-offs differ from the balance by more than 1.
bool discrepancy(double r, double w, double b);
// The warning with (r - w) - b, signed.
QString discrepancy_line(double r, double w, double b);

}   // namespace report
}   // namespace px
