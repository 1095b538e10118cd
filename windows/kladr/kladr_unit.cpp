/*
 * Lets the user look up an address and hands it to the editor window. The four filter texts go to
 * the address search, its rows fill the grid, and a double click or the button passes the selected
 * row's first two cells to the editor. Closing only hides the window, so one object serves
 * repeated use, and each activation starts again with empty filters.
 */
#include "windows/kladr/kladr_unit.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include "core/school/school.h"
#include "ui_edit_unit.h"
#include "ui_kladr_unit.h"
#include "windows/common/shell_window.h"
#include "windows/common/text_grid.h"
#include "windows/common/ui_support.h"
#include "windows/edit/edit_unit.h"

using namespace px;

TSpr_kladr::TSpr_kladr(QWidget* parent) : QWidget(parent), ui(new Ui::TSpr_kladr)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("Spr_kladr"));
    window_look(this, size());
    move(491, 159);

    ui->strGrid->setColumns({109, 246, 49, 74});
    ui->strGrid->setRows(std::vector<QStringList>{});

    // The list answers the filter texts on screen: every change of a text searches (typed,
    // deleted, pasted); keys that change nothing send no statement.
    for (QLineEdit* f : {ui->fl_gor, ui->fl_ul, ui->fl_sokr, ui->fl_index})
        connect_guarded(f, &QLineEdit::textChanged, this, &TSpr_kladr::kladr_search);
    connect_guarded(ui->strGrid, &QAbstractItemView::doubleClicked, this, &TSpr_kladr::strGridDblClick);
    connect_guarded(ui->Button1, &QPushButton::clicked, this, &TSpr_kladr::Button1Click);

    ActivationRule::instance().watch(this, [this] { FormActivate(); });
}

TSpr_kladr::~TSpr_kladr()
{
    // The watch callback captures this window, so it is withdrawn before the window goes.
    ActivationRule::instance().unwatch(this);
    delete ui;
}

void TSpr_kladr::setEditor(TF2* editor) { editor_ = editor; }

void TSpr_kladr::FormActivate()
{
    guard([this] {
        for (QLineEdit* f : {ui->fl_gor, ui->fl_ul, ui->fl_sokr, ui->fl_index}) {
            // With signals blocked, clearing four filled filters costs the one search below;
            // otherwise each clear would search too, five in all.
            const QSignalBlocker block(f);
            f->clear();
        }
        kladr_search();
    });
}

void TSpr_kladr::kladr_search()
{
    std::optional<TextRows> rows = school::search_addresses({ui->fl_gor->text(), ui->fl_ul->text(), ui->fl_sokr->text(), ui->fl_index->text()});
    // Set before the result is checked, so the captions appear even when the first search fails.
    ui->strGrid->setHeaderTexts({QStringLiteral("Насел.пункт"), QStringLiteral("Улица/мкр/..."), QStringLiteral("Сокр."),
                                 QStringLiteral("Индекс")});
    if (!rows)
        return;   // a failed statement keeps the rows shown before
    ui->strGrid->setRows(std::move(*rows));
    // A preselected first row lets the button work without a click in the grid.
    if (ui->strGrid->selectedRow() < 0)
        ui->strGrid->selectRow(0);
}

void TSpr_kladr::kladr_choose()
{
    const int row = ui->strGrid->selectedRow();
    if (row < 0 || row >= ui->strGrid->dataRowCount())
        return;   // nothing listed: nothing to choose, the window stays
    // The pointer turns null if the editor is destroyed; the window then just hides.
    if (editor_)
        editor_->setAddress(ui->strGrid->cell(row, 0), ui->strGrid->cell(row, 1));
    leave();
}

void TSpr_kladr::strGridDblClick() { kladr_choose(); }

void TSpr_kladr::Button1Click() { kladr_choose(); }

void TSpr_kladr::leave()
{
    hide();
    if (editor_ && editor_->isVisible()) {
        editor_->raise();
        editor_->activateWindow();
    }
}

void TSpr_kladr::closeEvent(QCloseEvent* e)
{
    // Closing chooses nothing.
    e->ignore();
    // The ignored event leaves the window open, so hiding it is done here.
    leave();
}

void TSpr_kladr::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        // Goes through closeEvent, so Escape also chooses nothing.
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}
