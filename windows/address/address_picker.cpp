#include "windows/address/address_picker.h"

#include <QHeaderView>
#include <QHideEvent>
#include <QLineEdit>
#include <QScrollBar>

#include "core/school/school.h"
#include "ui_address_picker.h"
#include "windows/common/shell_window.h"
#include "windows/common/text_grid.h"
#include "windows/common/ui_support.h"

using namespace px;

AddressPicker::AddressPicker(QWidget* parent) : SecondaryWindow(Placement::AsDesigned, parent), ui(std::make_unique<Ui::AddressPicker>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("addressPicker"));
    window_look(this, size());
    move(491, 159);

    ui->addressGrid->setColumns({109, 246, 49, 74});
    ui->addressGrid->setRows(std::vector<QStringList>{});

    // The list answers the filter texts on screen: every change of a text searches (typed,
    // deleted, pasted); keys that change nothing send no statement.
    for (QLineEdit* f : {ui->settlementFilter, ui->streetFilter, ui->kindFilter, ui->postcodeFilter})
        connect_guarded(f, &QLineEdit::textChanged, this, &AddressPicker::search);
    connect_guarded(ui->addressGrid, &QAbstractItemView::doubleClicked, this, &AddressPicker::onRowDoubleClicked);
    connect_guarded(ui->chooseButton, &QPushButton::clicked, this, &AddressPicker::onChooseClicked);
    connect(&searcher_, &school::AddressSearch::pageReady, this, [this](const school::AddressPage& page) { guard([&] { showPage(page); }); });
    // Scrolling (by the bar, the wheel or the keys) towards the last rows listed brings more.
    QScrollBar* bar = ui->addressGrid->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { fetchIfNeeded(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { fetchIfNeeded(); });

    ActivationRule::instance().watch(this, [this] { onActivated(); });
}

AddressPicker::~AddressPicker()
{
    ActivationRule::instance().unwatch(this);
}

void AddressPicker::onActivated()
{
    guard([this] {
        for (QLineEdit* f : {ui->settlementFilter, ui->streetFilter, ui->kindFilter, ui->postcodeFilter}) {
            const QSignalBlocker block(f);
            f->clear();
        }
        search();
    });
}

void AddressPicker::search()
{
    ui->addressGrid->setHeaderTexts({QStringLiteral("Насел.пункт"), QStringLiteral("Улица/мкр/..."), QStringLiteral("Сокр."),
                                     QStringLiteral("Индекс")});
    searcher_.start({ui->settlementFilter->text(), ui->streetFilter->text(), ui->kindFilter->text(), ui->postcodeFilter->text()},
                    screenful());
    firstPage_ = true;
    fetching_ = true;
}

int AddressPicker::screenful() const
{
    const int rowHeight = std::max(1, ui->addressGrid->verticalHeader()->defaultSectionSize());
    return ui->addressGrid->viewport()->height() / rowHeight + 2;
}

void AddressPicker::showPage(const school::AddressPage& page)
{
    fetching_ = false;
    if (page.failed)
        return;   // a failed statement keeps the rows shown before
    TextGrid* grid = ui->addressGrid;
    complete_ = page.complete;
    if (firstPage_) {
        firstPage_ = false;
        grid->setRows(page.rows);
        if (grid->selectedRow() < 0)
            grid->selectRow(0);
    } else {
        grid->replaceRowsFrom(page.from, page.rows);
    }
    fetchIfNeeded();
}

void AddressPicker::fetchIfNeeded()
{
    if (complete_ || fetching_ || firstPage_)
        return;
    TextGrid* grid = ui->addressGrid;
    const int rows = grid->dataRowCount();
    const int lastVisible = grid->rowAt(grid->viewport()->height() - 1);
    if (lastVisible >= 0 && lastVisible < rows - screenful())
        return;   // more than a screenful still below
    // From the first row of the last street listed: its rows may come in another order.
    const TextRows& listed = grid->textModel()->rows();
    const QByteArrayView lastStreet = listed.raw(rows - 1, 1);
    int groupStart = rows - 1;
    while (groupStart > 0 && listed.raw(groupStart - 1, 1) == lastStreet)
        --groupStart;
    searcher_.fetch(groupStart, rows - groupStart + std::max(screenful() * 4, 200));
    fetching_ = true;
}

void AddressPicker::choose()
{
    const int row = ui->addressGrid->selectedRow();
    if (row < 0 || row >= ui->addressGrid->dataRowCount())
        return;   // nothing listed: nothing to choose, the window stays
    emit addressChosen(ui->addressGrid->cell(row, 0), ui->addressGrid->cell(row, 1));
    close();
}

void AddressPicker::onRowDoubleClicked() { choose(); }

void AddressPicker::onChooseClicked() { choose(); }
