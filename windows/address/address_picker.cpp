#include "windows/address/address_picker.h"

#include <QLineEdit>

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
    // The list comes a screenful at a time, ordered by street.
    list_ = new PagedList(ui->addressGrid, 4, 1);
    connect(list_, &PagedList::pageShown, this, [this](bool first) {
        if (first && ui->addressGrid->selectedRow() < 0)
            ui->addressGrid->selectRow(0);
    });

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
    list_->start(school::address_search_statement(
        {ui->settlementFilter->text(), ui->streetFilter->text(), ui->kindFilter->text(), ui->postcodeFilter->text()}));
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
