#pragma once
// The window that shows a text report in a read-only memo and prints it.
#include <QStringList>
#include <memory>

#include "core/report_format.h"
#include "core/school/school.h"

#include "windows/common/secondary_window.h"

namespace Ui {
class StatementWindow;
}
class QPrinter;
class QTimer;

class StatementWindow : public px::SecondaryWindow {
    Q_OBJECT
public:
    // Not modal; the first show centres it on the desktop.
    explicit StatementWindow(QWidget* parent = nullptr);
    ~StatementWindow() override;

    // The report's title and lines (the memo shows them, the printer prints them).
    void setStatement(const QString& title, const QStringList& lines);

    // The statement of movements of an account for its whole history; the period's controls
    // show its first and last movement. A bad number throws after the memo received the
    // lines made up to it.
    void showStatementOf(const QString& title, const px::school::StatementHeader& header);
    // The period's controls set to these dates and the statement made for them at once
    // (changing a date in the window does the same after a short pause).
    void setPeriod(const QDate& from, const QDate& to);
    // "Вся история": the dates back to those the window opened with.
    void onWholeHistoryClicked();
    // The period the controls give: the whole history when they show the dates the window
    // opened with.
    px::Period period() const;
    // The period of the statement on show.
    const px::Period& shownPeriod() const { return shown_; }

    // "Сохранить PDF" and "Сохранить CSV": a file dialog, then the file.
    void onSavePdfClicked();
    void onSaveCsvClicked();
    // The statement on show as a PDF, its ledgers as a CSV, into `path`; a failure is told
    // in a message naming the path and gives false.
    bool savePdf(const QString& path);
    bool saveCsv(const QString& path);

    // "Печать": the print dialog, then the memo as a text job on the chosen printer.
    void onPrintClicked();
    // "Закрыть": hides the window. A hidden window lets go of its statement (every opening
    // makes it anew); a statement that failed half-way is left in the hidden memo as made.
    void onCloseClicked();

    // The memo's lines in order (none for an empty memo).
    QStringList shownLines() const;
    // Prints the memo's lines on `printer` in the memo's font at its point size: a new page
    // when the next line does not fit, a line wider than the page broken after the last
    // character that fits. The job is ended on every path; a failure throws.
    void printText(QPrinter& printer) const;
    // The printer the dialog offers (kept between prints, as the user left it).
    QPrinter& printer();

protected:
    void releaseWhileHidden() override;

private:
    // The statement of the period into the memo (the lines made so far when a number stops it).
    void build(const px::Period& period, px::Period* listed = nullptr);
    void onDatesChanged();
    // The dialog's choice of a file for the statement, with this suffix; empty when cancelled.
    QString chooseFile(const QString& caption, const QString& suffix, const QString& filter);

    std::unique_ptr<Ui::StatementWindow> ui;
    std::unique_ptr<QPrinter> printer_;
    QTimer* rebuild_ = nullptr;   // the pause after a change of a date
    QString title_;
    px::school::StatementHeader header_;
    px::Period span_;   // the first and last movement of the whole history's statement
    px::Period shown_;   // the period of the memo's statement
    QString folder_;   // where the last file was saved
};
