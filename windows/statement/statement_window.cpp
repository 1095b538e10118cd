#include "windows/statement/statement_window.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextBlock>
#include <QTimer>
#include <stdexcept>

#include "core/calendar.h"
#include "core/platform/platform.h"
#include "ui_statement_window.h"
#include "windows/common/shell_window.h"
#include "windows/common/ui_support.h"
#include "windows/statement/statement_pdf.h"

using namespace px;

StatementWindow::StatementWindow(Session& session, QWidget* parent)
    : SecondaryWindow(Placement::ScreenCentre, parent), session_(session), ui(std::make_unique<Ui::StatementWindow>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("statementWindow"));
    const int formHeight = height();
    window_look(this);
    // The rows above the memo grow with the text; the memo gives that height back (it scrolls
    // anyway), so a larger text leaves the window as high as the form and on a small screen.
    if (const int grown = ui->windowLayout->totalSizeHint().height() - formHeight; grown > 0) {
        ui->statementText->setMinimumHeight(ui->statementText->minimumHeight() - grown);
        refit_window(this);
    }
    ui->statementText->setFont(fixed_pitch(ui->statementText->font()));

    connect_guarded(ui->printButton, &QPushButton::clicked, this, &StatementWindow::onPrintClicked);
    connect_guarded(ui->closeButton, &QPushButton::clicked, this, &StatementWindow::onCloseClicked);
    connect_guarded(ui->savePdfButton, &QPushButton::clicked, this, &StatementWindow::onSavePdfClicked);
    connect_guarded(ui->saveCsvButton, &QPushButton::clicked, this, &StatementWindow::onSaveCsvClicked);
    connect_guarded(ui->wholeHistoryButton, &QPushButton::clicked, this, &StatementWindow::onWholeHistoryClicked);

    // A date typed digit by digit or stepped with the arrows passes through dates the user
    // does not want: the statement is made once the dates rest for a moment.
    rebuild_ = new QTimer(this);
    rebuild_->setSingleShot(true);
    rebuild_->setInterval(400);
    connect_guarded(rebuild_, &QTimer::timeout, this, &StatementWindow::onDatesChanged);
    for (QDateEdit* e : {ui->fromDateEdit, ui->toDateEdit}) {
        e->setDate(QDate::currentDate());
        connect(e, &QDateEdit::dateChanged, rebuild_, qOverload<>(&QTimer::start));
    }

    // Watched with nothing to run: coming back from here to the main window counts as a
    // switch between the program's windows.
    ActivationRule::instance().watch(this, [] {});
}

StatementWindow::~StatementWindow()
{
    ActivationRule::instance().unwatch(this);
}

void StatementWindow::releaseWhileHidden()
{
    // A statement of years of movements holds megabytes of text and layout; closed, it is
    // never shown again (every opening makes the statement anew).
    ui->statementText->clear();
    ui->fileStatusLabel->clear();
    platform::return_free_memory();
}

void StatementWindow::setStatement(const QString& title, const QStringList& lines)
{
    if (ui->titleLabel->text() != title) {
        ui->titleLabel->setText(title);
        // A title longer than the form's room (a larger text) widens the window.
        refit_window(this);
    }
    ui->statementText->setPlainText(lines.join(QLatin1Char('\n')));
}

void StatementWindow::showStatementOf(const QString& title, const school::StatementHeader& header, std::function<void()> made)
{
    rebuild_->stop();
    title_ = title;
    header_ = header;
    // The whole history first; the controls then show its first and last movement (today
    // for an account without any), read from the statement itself.
    build(Period{}, [this, made = std::move(made)](const Period& listed) {
        const QDate today = QDate::currentDate();
        span_ = Period{listed.from.isValid() ? listed.from : today, listed.to.isValid() ? listed.to : today};
        {
            const QSignalBlocker b0(ui->fromDateEdit), b1(ui->toDateEdit);
            ui->fromDateEdit->setDate(span_.from);
            ui->toDateEdit->setDate(span_.to);
        }
        if (made)
            made();
    });
}

void StatementWindow::setPeriod(const QDate& from, const QDate& to)
{
    {
        const QSignalBlocker b0(ui->fromDateEdit), b1(ui->toDateEdit);
        ui->fromDateEdit->setDate(from);
        ui->toDateEdit->setDate(to);
    }
    rebuild_->stop();
    build(period(), {});
}

void StatementWindow::onWholeHistoryClicked()
{
    setPeriod(span_.from, span_.to);
}

Period StatementWindow::period() const
{
    const QDate from = ui->fromDateEdit->date(), to = ui->toDateEdit->date();
    // The dates the window opened with stand for the whole history, the statement that is
    // checked against the balance.
    if (span_.from.isValid() && from == span_.from && to == span_.to)
        return Period{};
    return Period{from, to};
}

void StatementWindow::onDatesChanged()
{
    const Period p = period();
    if (p.from != shown_.from || p.to != shown_.to)
        build(p, {});
}

void StatementWindow::build(const Period& period, std::function<void(const Period& listed)> listed)
{
    // Dates can be changed faster than the server answers: only the newest answer shows.
    const int asked = ++built_;
    session_.ask(
        this,
        [header = header_, period] { return school::build_statement(header, period); },
        [this, asked, period, listed = std::move(listed)](const school::Read<school::StatementText>& made) {
            if (asked != built_)
                return;
            // The period on show is the memo's: it changes with the lines, not before. A
            // failure is reported once the lines made up to it show.
            shown_ = period;
            setStatement(title_, made->lines);
            if (!made.ok())
                show_message(made.reason);
            else if (listed)
                listed(made->listed);
        });
}

QString StatementWindow::chooseFile(const QString& caption, const QString& suffix, const QString& filter)
{
    if (folder_.isEmpty())
        folder_ = first_save_folder();
    QString name = QStringLiteral("Отчет %1").arg(header_.account);
    if (!shown_.whole())
        name += QLatin1Char(' ') + (shown_.from.isValid() ? short_date(shown_.from) : QString()) + QLatin1Char('-')
            + (shown_.to.isValid() ? short_date(shown_.to) : QString());
    QFileDialog dialog(this, caption, QDir(folder_).filePath(name + QLatin1Char('.') + suffix), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    QString path = dialog.selectedFiles().first();
    folder_ = QFileInfo(path).absolutePath();
    return path;
}

void StatementWindow::onSavePdfClicked()
{
    const QString path = chooseFile(QStringLiteral("Сохранить PDF"), QStringLiteral("pdf"), QStringLiteral("PDF (*.pdf)"));
    if (!path.isEmpty())
        savePdf(path);
}

void StatementWindow::onSaveCsvClicked()
{
    const QString path = chooseFile(QStringLiteral("Сохранить CSV"), QStringLiteral("csv"), QStringLiteral("CSV (*.csv)"));
    if (!path.isEmpty())
        saveCsv(path, {});
}

bool StatementWindow::savePdf(const QString& path)
{
    const QString error = write_statement_pdf(path, shownLines(), StatementHead{header_.account, header_.name, shown_});
    tellSaved(path, error);
    return error.isEmpty();
}

void StatementWindow::saveCsv(const QString& path, std::function<void(bool saved)> done)
{
    session_.ask(
        this, [account = header_.account, period = shown_] { return school::ledger_rows(account, period); },
        [this, path, done = std::move(done)](const school::Read<QList<school::LedgerRow>>& rows) {
            // A table made of a failed read would pass for an account without movements.
            QString error;
            if (!rows.ok())
                error = QStringLiteral("Файл %1 не записан: сервер школы не ответил.").arg(QDir::toNativeSeparators(path));
            else
                error = write_statement_csv(path, *rows);
            tellSaved(path, error);
            if (done)
                done(error.isEmpty());
        });
}

void StatementWindow::tellSaved(const QString& path, const QString& error)
{
    // Where the user looks after the dialog, and read out by a screen reader; the line speaks
    // of the last save only.
    if (error.isEmpty()) {
        ui->fileStatusLabel->setText(QStringLiteral("Файл сохранен: %1.").arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())));
    } else {
        ui->fileStatusLabel->clear();
        show_message(error, this);
    }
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
    // The statement's face at 8 points, as in its PDF: the memo's font grows with the
    // program's text size on screen, the paper keeps its own.
    painter.setFont(statement_font());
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
    for (const QString& piece : lines_on_paper(lines, fm, pageWidth))
        put(piece);
    if (!painter.end())
        throw std::runtime_error("Ошибка при печати: задание не принято принтером.");
}
