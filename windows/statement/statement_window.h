#pragma once
// The window that shows a text report in a read-only memo and prints it.
#include <QStringList>
#include <memory>

#include "windows/common/secondary_window.h"

namespace Ui {
class StatementWindow;
}
class QPrinter;

class StatementWindow : public px::SecondaryWindow {
    Q_OBJECT
public:
    // Not modal; the first show centres it on the desktop.
    explicit StatementWindow(QWidget* parent = nullptr);
    ~StatementWindow() override;

    // The report's title and lines (the memo shows them, the printer prints them).
    void setStatement(const QString& title, const QStringList& lines);

    // "Печать": the print dialog, then the memo as a text job on the chosen printer.
    void onPrintClicked();
    // "Закрыть": hides the window; the memo keeps its text.
    void onCloseClicked();

    // The memo's lines in order (none for an empty memo).
    QStringList shownLines() const;
    // Prints the memo's lines on `printer` in the memo's font at its point size: a new page
    // when the next line does not fit, a line wider than the page broken after the last
    // character that fits. The job is ended on every path; a failure throws.
    void printText(QPrinter& printer) const;
    // The printer the dialog offers (kept between prints, as the user left it).
    QPrinter& printer();

private:
    std::unique_ptr<Ui::StatementWindow> ui;
    std::unique_ptr<QPrinter> printer_;
};
