#pragma once
// The canteen menu of one date with the dishes of each item.
#include <QDate>
#include <QWidget>

namespace Ui {
class TF4;
}

class TF4 : public QWidget {
    Q_OBJECT
public:
    explicit TF4(QWidget* parent = nullptr);
    ~TF4() override;

    // Shows the window, not modal; the first show centres it on `over`. A window already
    // shown comes to the front.
    void showOnce(QWidget* over);

    void FormActivate();
    void load_menu();
    void strGr0Click();
    // A date chosen in the picker loads its menu (unless that date is the one shown).
    void DateMenuChosen();
    void Button20Click();
    void Button21Click();
    void Button1Click();
    void Button2Click();

    Ui::TF4* form() const { return ui; }

private:
    Ui::TF4* ui;
    bool placed_ = false;
    QDate loaded_;   // the date of the menu on show
};
