#pragma once
// The window that shows a text report in a read-only memo and prints it.
#include <QStringList>
#include <functional>
#include <memory>

#include "core/report_format.h"
#include "core/school/school.h"
#include "core/session.h"

#include "windows/common/secondary_window.h"

namespace Ui {
class StatementWindow;
}
class QPrinter;
class QTimer;

class StatementWindow : public px::SecondaryWindow {
    Q_OBJECT
public:
    // Not modal; the first show centres it on the desktop. The statement is read through the
    // session.
    explicit StatementWindow(px::Session& session, QWidget* parent = nullptr);
    ~StatementWindow() override;

    // The report's title and lines (the memo shows them, the printer prints them).
    void setStatement(const QString& title, const QStringList& lines);

    // The statement of movements of an account for its whole history, read on the session's
    // thread; the period's controls then show its first and last movement. A bad number is
    // reported once the memo received the lines made up to it; otherwise `made` runs then.
    void showStatementOf(const QString& title, const px::school::StatementHeader& header, std::function<void()> made = {});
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
    // The statement on show as a PDF, its ledgers as a CSV (read on the session's thread),
    // into `path`; the window's line under the buttons names the file written, a failure is told
    // in a message naming the path. `done` learns whether the file was written.
    bool savePdf(const QString& path);
    void saveCsv(const QString& path, std::function<void(bool saved)> done);

    // "Печать": the print dialog, then the memo as a text job on the chosen printer.
    void onPrintClicked();
    // "Закрыть": hides the window. A hidden window lets go of its statement (every opening
    // makes it anew); a statement that failed half-way is left in the hidden memo as made.
    void onCloseClicked();

    // The memo's lines in order (none for an empty memo).
    QStringList shownLines() const;
    // Prints the memo's lines on `printer` in the statement's face at 8 points: a new page
    // when the next line does not fit, a line wider than the page broken after the last
    // character that fits. The job is ended on every path; a failure throws.
    void printText(QPrinter& printer) const;
    // The printer the dialog offers (kept between prints, as the user left it).
    QPrinter& printer();

protected:
    void releaseWhileHidden() override;

private:
    // The statement of the period into the memo (the lines made so far when a number stops
    // it); `listed` then learns the first and last movement listed.
    void build(const px::Period& period, std::function<void(const px::Period& listed)> listed);
    void onDatesChanged();
    // A file written says so on the window's line under the buttons; a failure is told in a
    // message (`error`) and empties that line.
    void tellSaved(const QString& path, const QString& error);
    // The dialog's choice of a file for the statement, with this suffix; empty when cancelled.
    QString chooseFile(const QString& caption, const QString& suffix, const QString& filter);

    px::Session& session_;
    std::unique_ptr<Ui::StatementWindow> ui;
    std::unique_ptr<QPrinter> printer_;
    QTimer* rebuild_ = nullptr;   // the pause after a change of a date
    QString title_;
    px::school::StatementHeader header_;
    px::Period span_;   // the first and last movement of the whole history's statement
    px::Period shown_;   // the period of the memo's statement
    QString folder_;   // where the last file was saved
    int built_ = 0;   // statements asked for: an older answer is not shown
};
