#include "windows/statement/statement_window.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextBlock>
#include <stdexcept>

#include "ui_statement_window.h"
#include "windows/common/shell_window.h"
#include "windows/common/ui_support.h"

using namespace px;

namespace {

// The memo's face where it is installed, otherwise the system's fixed-pitch face at the
// same size: the report's columns only line up in a fixed-pitch font.
QFont memo_font(const QFont& designed)
{
    if (QFontDatabase::families().contains(designed.family(), Qt::CaseInsensitive) && QFontInfo(designed).fixedPitch())
        return designed;
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(designed.pointSizeF());
    f.setBold(designed.bold());
    f.setItalic(designed.italic());
    return f;
}

// Length of the longest start of `line` that fits into `width`; at least one character,
// so that a page narrower than one character still makes progress.
qsizetype fitting_prefix(const QString& line, const QFontMetricsF& fm, qreal width)
{
    if (line.isEmpty())
        return 0;
    qreal used = 0;
    qsizetype n = 0;
    while (n < line.size()) {
        // A surrogate pair is one character.
        const qsizetype step = line.at(n).isHighSurrogate() && n + 1 < line.size() ? 2 : 1;
        used += fm.horizontalAdvance(line.mid(n, step));
        if (used > width)
            break;
        n += step;
    }
    if (n == 0)
        n = line.at(0).isHighSurrogate() && line.size() > 1 ? 2 : 1;
    return n;
}

}   // namespace

StatementWindow::StatementWindow(QWidget* parent) : SecondaryWindow(Placement::ScreenCentre, parent), ui(std::make_unique<Ui::StatementWindow>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("statementWindow"));
    window_look(this, size());
    ui->statementText->setFont(memo_font(ui->statementText->font()));

    connect_guarded(ui->printButton, &QPushButton::clicked, this, &StatementWindow::onPrintClicked);
    connect_guarded(ui->closeButton, &QPushButton::clicked, this, &StatementWindow::onCloseClicked);

    // Watched with nothing to run: coming back from here to the main window counts as a
    // switch between the program's windows.
    ActivationRule::instance().watch(this, [] {});
}

StatementWindow::~StatementWindow()
{
    ActivationRule::instance().unwatch(this);
}

void StatementWindow::setStatement(const QString& title, const QStringList& lines)
{
    ui->titleLabel->setText(title);
    ui->statementText->setPlainText(lines.join(QLatin1Char('\n')));
}

QPrinter& StatementWindow::printer()
{
    // Made on first use: looking up the system's printers is not needed before printing.
    if (!printer_)
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

void StatementWindow::onPrintClicked()
{
    QPrintDialog dialog(&printer(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    printText(printer());
}

void StatementWindow::onCloseClicked()
{
    hide();
}

QStringList StatementWindow::shownLines() const
{
    QStringList lines;
    const QTextDocument* doc = ui->statementText->document();
    if (doc->isEmpty())
        return lines;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        lines << b.text();
    return lines;
}

void StatementWindow::printText(QPrinter& printer) const
{
    const QStringList lines = shownLines();
    QPainter painter;
    if (!painter.begin(&printer))
        throw std::runtime_error(QStringLiteral("Не удалось начать печать на принтере \"%1\".")
                                     .arg(printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName())
                                     .toStdString());
    // From here the painter ends the job when it goes, also when an error leaves.
    // The memo's font keeps its point size, so the text is as high on paper as it is meant to be.
    painter.setFont(ui->statementText->font());
    const QFontMetricsF fm(painter.font(), &printer);
    const qreal lineHeight = fm.lineSpacing();
    const qreal pageWidth = printer.width();
    const qreal pageHeight = printer.height();

    qreal y = 0;
    const auto put = [&](const QString& piece) {
        if (y > 0 && y + lineHeight > pageHeight) {
            if (!printer.newPage())
                throw std::runtime_error("Ошибка при печати: не удалось начать новую страницу.");
            y = 0;
        }
        if (!piece.isEmpty())
            painter.drawText(QPointF(0, y + fm.ascent()), piece);
        y += lineHeight;
    };
    for (const QString& line : lines) {
        QString rest = line;
        do {
            const qsizetype n = fitting_prefix(rest, fm, pageWidth);
            put(rest.left(n));
            rest = rest.mid(n);
        } while (!rest.isEmpty());
    }
    if (!painter.end())
        throw std::runtime_error("Ошибка при печати: задание не принято принтером.");
}
