#pragma once
// What the school's lists hold, one record a row, named by what each value is. Values are
// the texts the database gives (dates as year-month-day, amounts in its decimal form, NULL
// as empty): the windows show them as they are. Which column fills which field is said once
// per list, next to its statement (core/school/school.cpp).
#include <QString>
#include <array>

namespace px::school {

// A live receipt of money on an account.
struct Receipt {
    QString date;
    QString kind;   // the kind of receipt ("Наличные", "Банковская карта", …)
    QString amount;
    QString comment;
    QString id;   // the receipt's row number
};

// A live order of an account: a set meal or a dish of the day's menu.
struct WriteOff {
    QString date;
    QString setMeal;   // the menu item's name
    QString amount;   // what the canteen charged or will charge
    QString status;   // "Ожидает", "Выполнен", "Отменен", or empty
    QString comment;
    QString id;   // the order's row number
    QString menuPrice;   // the menu item's price: what an order stored without a charge will cost
};

// An item of a date's menu.
struct MenuItem {
    static constexpr int kDishPlaces = 5;
    QString name;
    QString price;
    // The item's five dish places in their order: a dish number each, empty where none.
    std::array<QString, kDishPlaces> dishNumbers;
};

// A dish of the canteen.
struct Dish {
    QString number;
    QString name;
};

// A row of the address classifier.
struct Address {
    QString settlement;
    QString street;
    QString kind;   // the street's kind, shortened ("ул", "пр-кт", …)
    QString postcode;
};

}   // namespace px::school
