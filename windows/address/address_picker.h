#pragma once
// The address classifier: the user filters the list of settlements and streets and picks
// one row for the editor's address.
#include <memory>

#include "windows/common/secondary_window.h"

namespace Ui {
class AddressPicker;
}

class AddressPicker : public px::SecondaryWindow {
    Q_OBJECT
public:
    explicit AddressPicker(QWidget* parent = nullptr);
    ~AddressPicker() override;

    // Each activation starts with empty filters and the whole list.
    void onActivated();
    // The list for the filter texts on screen.
    void search();
    // Hands the selected row on and closes; nothing selected leaves the window open.
    void choose();
    void onRowDoubleClicked();
    void onChooseClicked();

signals:
    void addressChosen(const QString& settlement, const QString& street);

private:
    std::unique_ptr<Ui::AddressPicker> ui;
};
