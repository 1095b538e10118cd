#pragma once
// The window that shows a text report in a read-only memo and prints it.
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>

namespace Ui {
class Tf3;
}
class QPrinter;

class Tf3 : public QWidget {
    Q_OBJECT
public:
    explicit Tf3(QWidget* parent = nullptr);
    ~Tf3() override;

    // The report's title and lines (the memo shows them, the printer prints them).
    void setReport(const QString& title, const QStringList& lines);
    // Shows the window, not modal; the first show centres it on the desktop. Leaving it
    // gives the activation back to `opener`.
    void showReport(QWidget* opener = nullptr);

    // "Печать": the print dialog, then the memo as a text job on the chosen printer.
    void Button1Click();
    // "Закрыть": hides the window; the memo keeps its text.
    void Button2Click();

    // The memo's lines in order (none for an empty memo).
    QStringList memoLines() const;
    // Prints the memo's lines on `printer` in the memo's font at its point size: a new page
    // when the next line does not fit, a line wider than the page broken after the last
    // character that fits. The job is ended on every path; a failure throws.
    void printMemo(QPrinter& printer) const;
    // The printer the dialog offers (kept between prints, as the user left it).
    QPrinter& printer();

    Ui::Tf3* form() const { return ui; }

    void setVisible(bool visible) override;

private:
    Ui::Tf3* ui;
    std::unique_ptr<QPrinter> printer_;
    bool placed_ = false;
    QPointer<QWidget> opener_;
};
