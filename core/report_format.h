#pragma once
// The lines of the statement of movements: fixed columns for a fixed-pitch font, one
// character per byte of the Windows-1251 code page. Pure text routines, no database.
#include <QDate>
#include <QString>

namespace px {

// Appends blanks until the text has at least `width` characters; a longer text is kept whole.
QString pad_right(const QString& text, int width);
// Puts blanks in front until the text has at least `width` characters; never cuts.
QString pad_left(const QString& text, int width);

// A number as text: general format, at most 15 significant digits, "." as separator, no
// thousands separator, no trailing zeros, no point for a whole number ("150", "62.5").
QString general_number(double v);

// The dates a statement covers, both ends included. A null end is open: the history's start
// or its end; both open is the whole history, the only period the balance can be checked
// against.
struct Period {
    QDate from, to;

    bool whole() const { return from.isNull() && to.isNull(); }
};

namespace report {

// The period in words, dates as the program writes them: "с 01.12.2026 по 31.12.2026",
// "с 01.12.2026", "по 31.12.2026", or "вся история счета" for the whole history.
QString period_words(const Period& p);
// The head box's line naming a period ("| Период: с … по …", as wide as the box); a
// statement of the whole history has none.
QString period_line(const Period& p);

QString head_frame();   // +---…---+, 53 characters
QString account_line(const QString& account);
QString name_line(const QString& name);
QString balance_line(const QString& balance);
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
