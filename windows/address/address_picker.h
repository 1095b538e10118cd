#pragma once
// The address classifier: the user filters the list of settlements and streets and picks
// one row for the editor's address.
#include <QList>
#include <QStringList>
#include <memory>

#include "windows/common/paged_list.h"
#include "windows/common/secondary_window.h"

class QLineEdit;

namespace Ui {
class AddressPicker;
}

class AddressPicker : public px::SecondaryWindow {
    Q_OBJECT
public:
    explicit AddressPicker(QWidget* parent = nullptr);
    ~AddressPicker() override;

    // Each activation starts with empty filters and the whole list; keys typed into a filter
    // after the window was activated stay.
    void onActivated();
    // The list for the filter texts on screen: its first screenful comes as soon as the server
    // answers, further rows as the user scrolls down to them. Typing goes on meanwhile; each
    // change starts a new search.
    void search();
    // True while the list has rows still to come from the server.
    bool hasMoreRows() const { return list_->hasMoreRows(); }
    // True while a page of the current search is on its way.
    bool searching() const { return list_->fetching(); }
    const px::PagedList& list() const { return *list_; }
    // Hands the selected row on and closes; nothing selected leaves the window open.
    void choose();
    void onRowDoubleClicked();
    void onChooseClicked();

signals:
    void addressChosen(const QString& settlement, const QString& street);

protected:
    bool event(QEvent* e) override;

private:
    QList<QLineEdit*> filters() const;
    // The filter texts as the window found them at its activation: the emptying comes after the
    // activation has been delivered, and what was typed since then is kept.
    QStringList foundTexts_;
    std::unique_ptr<Ui::AddressPicker> ui;
    px::PagedList* list_;   // owned by the grid
};
