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
    const std::vector<int> columns = {109, 246, 49, 74};
    ui->addressGrid->setColumns(columns);
    ui->addressGrid->setRows(std::vector<QStringList>{});
    // Each filter stands over the column it filters: it grows by as much as its column grew
    // with the text.
    const QList<QLineEdit*> fs = filters();
    for (qsizetype i = 0; i < fs.size(); ++i)
        fs[i]->setMinimumWidth(fs[i]->minimumWidth() + ui->addressGrid->columnWidth(int(i)) - columns[size_t(i)]);
    window_look(this);
    move(491, 159);

    // The list answers the filter texts on screen: every change of a text searches (typed,
    // deleted, pasted); keys that change nothing send no statement.
    for (QLineEdit* f : filters())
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

QList<QLineEdit*> AddressPicker::filters() const { return {ui->settlementFilter, ui->streetFilter, ui->kindFilter, ui->postcodeFilter}; }

bool AddressPicker::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate) {
        foundTexts_.clear();
        for (const QLineEdit* f : filters())
            foundTexts_ << f->text();
    }
    return SecondaryWindow::event(e);
}

void AddressPicker::onActivated()
{
    guard([this] {
        const QList<QLineEdit*> fs = filters();
        for (qsizetype i = 0; i < fs.size(); ++i) {
            // A key may reach a filter between the activation and this handler: it stays,
            // without the text the window was found with.
            const QString text = fs[i]->text();
            const QString found = i < foundTexts_.size() ? foundTexts_[i] : text;
            const QString typed = text == found ? QString() : text.startsWith(found) ? text.mid(found.size())
                                                                                     : text;
            const QSignalBlocker block(fs[i]);
            fs[i]->setText(typed);
        }
        foundTexts_.clear();
        search();
    });
}

void AddressPicker::search()
{
    ui->addressGrid->setHeaderTexts({QStringLiteral("Насел.пункт"), QStringLiteral("Улица/мкр/..."), QStringLiteral("Сокр."),
                                     QStringLiteral("Индекс")});
    list_->start(school::address_search_sql(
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
