/*
 * Collects typed pointers to the named widgets of five windows, so that a test can work a window
 * and read what it shows. A test calls `controls()` on a window; the window's class picks the
 * overload, whose struct constructor looks up each field through `control()`. The pointers are
 * borrowed: the window keeps its widgets, and a struct must not be used after its window is gone.
 * For grids, `rowsOf()` flattens the cells into one string a row and `cellsOf()` takes a column
 * back out of those strings.
 */
#pragma once
// The controls of each window, found by their object names as a user's tools would find them;
// tests reach the windows through these, never through the forms themselves.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "windows/address/address_picker.h"
#include "windows/common/status_line.h"
#include "windows/common/text_grid.h"
#include "windows/editor/pupil_editor.h"
#include "windows/main/main_window.h"
#include "windows/menu/menu_window.h"
#include "windows/statement/statement_window.h"

namespace pxtest {

// The child of `w` named `name`; a missing one ends the test run with its name, since every
// later step would test nothing.
template <class T>
T* control(const QWidget& w, const char* name)
{
    // The search goes through all descendants, not just direct children, so a control inside a
    // group box or layout container is found from the window itself. Both the name and the class
    // must match: a QLabel named "pupilBox" does not answer a search for a QComboBox. The window
    // is const, yet the pointer found is not, so a test can click and type through it.
    T* c = w.findChild<T*>(QLatin1String(name));
    // qFatal ends the process, so the return below is reached with a non-null pointer only, and
    // callers need no check of their own.
    if (!c)
        qFatal("%s has no %s named %s", qPrintable(w.objectName()), T::staticMetaObject.className(), name);
    return c;
}

// A snapshot of the widgets as they are at construction. If the window deleted a control and built
// another under the same name, the struct would still point at the old one and would have to be
// taken again.
struct MainControls {
    QGroupBox* statusBox = nullptr;
    px::StatusLine* statusLine = nullptr;
    QLabel* balanceWarning = nullptr;
    QLabel* syncLine = nullptr;
    QComboBox* pupilBox = nullptr;
    QGroupBox* balanceBox = nullptr;
    QLabel* balanceLabel = nullptr;
    QGroupBox* personalBox = nullptr;
    QLabel* pupilLabel = nullptr;
    QLabel* accountLabel = nullptr;
    QLabel* cardLabel = nullptr;
    QLabel* defaultMealLabel = nullptr;
    QLabel* benefitLabel = nullptr;
    QLabel* settlementLabel = nullptr;
    QLabel* streetLabel = nullptr;
    QLabel* houseLabel = nullptr;
    QLabel* phoneLabel = nullptr;
    QLabel* smsLabel = nullptr;
    QPushButton* editPupilButton = nullptr;
    QPushButton* statementButton = nullptr;
    QPushButton* menuButton = nullptr;
    QGroupBox* planningBox = nullptr;
    QLabel* todayDateLabel = nullptr;
    QComboBox* todayMealBox = nullptr;
    QComboBox* todayStatusBox = nullptr;
    QLabel* nextDayDateLabel = nullptr;
    QComboBox* nextDayMealBox = nullptr;
    QComboBox* nextDayStatusBox = nullptr;
    QPushButton* confirmButton = nullptr;
    QGroupBox* receiptsBox = nullptr;
    px::TextGrid* receiptsGrid = nullptr;
    QGroupBox* writeOffsBox = nullptr;
    px::TextGrid* writeOffsGrid = nullptr;

    // Leaves every pointer null, so the struct can be declared before its window exists and
    // assigned from `controls()` later; until then no field may be dereferenced.
    MainControls() = default;
    // The window must have created and named its children before this runs. Any QWidget is
    // accepted here, so a wrong window compiles and ends the run at the first name it lacks;
    // `controls()` narrows the argument to the right class.
    explicit MainControls(const QWidget& w)
    {
        // The string has to equal the object name set in the window, and the compiler cannot check
        // it: a control renamed there shows up only at run time, as a fatal message. The class in
        // angle brackets is checked against the field.
        statusBox = control<QGroupBox>(w, "statusBox");
        statusLine = control<px::StatusLine>(w, "statusLine");
        balanceWarning = control<QLabel>(w, "balanceWarning");
        syncLine = control<QLabel>(w, "syncLine");
        pupilBox = control<QComboBox>(w, "pupilBox");
        balanceBox = control<QGroupBox>(w, "balanceBox");
        balanceLabel = control<QLabel>(w, "balanceLabel");
        personalBox = control<QGroupBox>(w, "personalBox");
        pupilLabel = control<QLabel>(w, "pupilLabel");
        accountLabel = control<QLabel>(w, "accountLabel");
        cardLabel = control<QLabel>(w, "cardLabel");
        defaultMealLabel = control<QLabel>(w, "defaultMealLabel");
        benefitLabel = control<QLabel>(w, "benefitLabel");
        settlementLabel = control<QLabel>(w, "settlementLabel");
        streetLabel = control<QLabel>(w, "streetLabel");
        houseLabel = control<QLabel>(w, "houseLabel");
        phoneLabel = control<QLabel>(w, "phoneLabel");
        smsLabel = control<QLabel>(w, "smsLabel");
        editPupilButton = control<QPushButton>(w, "editPupilButton");
        statementButton = control<QPushButton>(w, "statementButton");
        menuButton = control<QPushButton>(w, "menuButton");
        planningBox = control<QGroupBox>(w, "planningBox");
        todayDateLabel = control<QLabel>(w, "todayDateLabel");
        todayMealBox = control<QComboBox>(w, "todayMealBox");
        todayStatusBox = control<QComboBox>(w, "todayStatusBox");
        nextDayDateLabel = control<QLabel>(w, "nextDayDateLabel");
        nextDayMealBox = control<QComboBox>(w, "nextDayMealBox");
        nextDayStatusBox = control<QComboBox>(w, "nextDayStatusBox");
        confirmButton = control<QPushButton>(w, "confirmButton");
        receiptsBox = control<QGroupBox>(w, "receiptsBox");
        receiptsGrid = control<px::TextGrid>(w, "receiptsGrid");
        writeOffsBox = control<QGroupBox>(w, "writeOffsBox");
        writeOffsGrid = control<px::TextGrid>(w, "writeOffsGrid");
    }
};
// Takes the window's own class rather than QWidget, because the argument's static type selects the
// struct returned; a plain QWidget reference matches none of these overloads.
inline MainControls controls(const MainWindow& w) { return MainControls(w); }

// Captions and inputs are separate look-ups, paired by name alone, as `nameCaption` with
// `nameEdit`.
struct EditorControls {
    QLabel* accountCaption = nullptr;
    QLineEdit* accountEdit = nullptr;
    QLabel* nameCaption = nullptr;
    QLineEdit* nameEdit = nullptr;
    QLabel* cardCaption = nullptr;
    QLineEdit* cardEdit = nullptr;
    QLabel* classCaption = nullptr;
    QComboBox* classBox = nullptr;
    QLabel* defaultMealCaption = nullptr;
    QComboBox* defaultMealBox = nullptr;
    QCheckBox* benefitCheck = nullptr;
    QLabel* settlementCaption = nullptr;
    QLineEdit* settlementEdit = nullptr;
    QLabel* streetCaption = nullptr;
    QLineEdit* streetEdit = nullptr;
    QPushButton* pickAddressButton = nullptr;
    QLabel* houseCaption = nullptr;
    QLineEdit* houseEdit = nullptr;
    // Has no caption field of its own, unlike `houseEdit` before it.
    QLineEdit* flatEdit = nullptr;
    QLabel* phoneCaption = nullptr;
    QLineEdit* phoneEdit = nullptr;
    QLabel* smsCaption = nullptr;
    QComboBox* smsBox = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* cancelButton = nullptr;

    EditorControls() = default;
    explicit EditorControls(const QWidget& w)
    {
        accountCaption = control<QLabel>(w, "accountCaption");
        accountEdit = control<QLineEdit>(w, "accountEdit");
        nameCaption = control<QLabel>(w, "nameCaption");
        nameEdit = control<QLineEdit>(w, "nameEdit");
        cardCaption = control<QLabel>(w, "cardCaption");
        cardEdit = control<QLineEdit>(w, "cardEdit");
        classCaption = control<QLabel>(w, "classCaption");
        classBox = control<QComboBox>(w, "classBox");
        defaultMealCaption = control<QLabel>(w, "defaultMealCaption");
        defaultMealBox = control<QComboBox>(w, "defaultMealBox");
        benefitCheck = control<QCheckBox>(w, "benefitCheck");
        settlementCaption = control<QLabel>(w, "settlementCaption");
        settlementEdit = control<QLineEdit>(w, "settlementEdit");
        streetCaption = control<QLabel>(w, "streetCaption");
        streetEdit = control<QLineEdit>(w, "streetEdit");
        pickAddressButton = control<QPushButton>(w, "pickAddressButton");
        houseCaption = control<QLabel>(w, "houseCaption");
        houseEdit = control<QLineEdit>(w, "houseEdit");
        flatEdit = control<QLineEdit>(w, "flatEdit");
        phoneCaption = control<QLabel>(w, "phoneCaption");
        phoneEdit = control<QLineEdit>(w, "phoneEdit");
        smsCaption = control<QLabel>(w, "smsCaption");
        smsBox = control<QComboBox>(w, "smsBox");
        saveButton = control<QPushButton>(w, "saveButton");
        cancelButton = control<QPushButton>(w, "cancelButton");
    }
};
inline EditorControls controls(const PupilEditor& w) { return EditorControls(w); }

// The filters are looked up from the window and not from `filterBox`, so moving one into or out of
// that box leaves this struct valid.
struct PickerControls {
    QGroupBox* filterBox = nullptr;
    QLineEdit* settlementFilter = nullptr;
    QLineEdit* streetFilter = nullptr;
    QLineEdit* kindFilter = nullptr;
    QLineEdit* postcodeFilter = nullptr;
    px::TextGrid* addressGrid = nullptr;
    QPushButton* chooseButton = nullptr;

    PickerControls() = default;
    explicit PickerControls(const QWidget& w)
    {
        filterBox = control<QGroupBox>(w, "filterBox");
        settlementFilter = control<QLineEdit>(w, "settlementFilter");
        streetFilter = control<QLineEdit>(w, "streetFilter");
        kindFilter = control<QLineEdit>(w, "kindFilter");
        postcodeFilter = control<QLineEdit>(w, "postcodeFilter");
        addressGrid = control<px::TextGrid>(w, "addressGrid");
        chooseButton = control<QPushButton>(w, "chooseButton");
    }
};
inline PickerControls controls(const AddressPicker& w) { return PickerControls(w); }

// Names need to be unique within one window only, since each search starts at the window passed
// in; names used here may recur in another window's struct.
struct MenuControls {
    QGroupBox* dateBox = nullptr;
    QPushButton* previousDayButton = nullptr;
    QDateEdit* dateEdit = nullptr;
    QPushButton* nextDayButton = nullptr;
    QPushButton* todayButton = nullptr;
    QPushButton* tomorrowButton = nullptr;
    QGroupBox* syncBox = nullptr;
    QLabel* syncLabel = nullptr;
    QGroupBox* itemsBox = nullptr;
    px::TextGrid* itemsGrid = nullptr;
    QGroupBox* dishesBox = nullptr;
    px::TextGrid* dishesGrid = nullptr;

    MenuControls() = default;
    explicit MenuControls(const QWidget& w)
    {
        dateBox = control<QGroupBox>(w, "dateBox");
        previousDayButton = control<QPushButton>(w, "previousDayButton");
        dateEdit = control<QDateEdit>(w, "dateEdit");
        nextDayButton = control<QPushButton>(w, "nextDayButton");
        todayButton = control<QPushButton>(w, "todayButton");
        tomorrowButton = control<QPushButton>(w, "tomorrowButton");
        syncBox = control<QGroupBox>(w, "syncBox");
        syncLabel = control<QLabel>(w, "syncLabel");
        itemsBox = control<QGroupBox>(w, "itemsBox");
        itemsGrid = control<px::TextGrid>(w, "itemsGrid");
        dishesBox = control<QGroupBox>(w, "dishesBox");
        dishesGrid = control<px::TextGrid>(w, "dishesGrid");
    }
};
inline MenuControls controls(const MenuWindow& w) { return MenuControls(w); }

// Holds two date edits of one class, so nothing but their names keeps the start and the end of the
// period apart.
struct StatementControls {
    QLabel* titleLabel = nullptr;
    QPushButton* printButton = nullptr;
    QPushButton* closeButton = nullptr;
    QPushButton* savePdfButton = nullptr;
    QPushButton* saveCsvButton = nullptr;
    QLabel* periodCaption = nullptr;
    QDateEdit* fromDateEdit = nullptr;
    QLabel* toCaption = nullptr;
    QDateEdit* toDateEdit = nullptr;
    QPushButton* wholeHistoryButton = nullptr;
    QLabel* fileStatusLabel = nullptr;
    QPlainTextEdit* statementText = nullptr;

    StatementControls() = default;
    explicit StatementControls(const QWidget& w)
    {
        titleLabel = control<QLabel>(w, "titleLabel");
        printButton = control<QPushButton>(w, "printButton");
        closeButton = control<QPushButton>(w, "closeButton");
        savePdfButton = control<QPushButton>(w, "savePdfButton");
        saveCsvButton = control<QPushButton>(w, "saveCsvButton");
        periodCaption = control<QLabel>(w, "periodCaption");
        // Exchanging this name with "toDateEdit" would still compile and find a widget, and tests
        // would then silently set the wrong end of the period.
        fromDateEdit = control<QDateEdit>(w, "fromDateEdit");
        toCaption = control<QLabel>(w, "toCaption");
        toDateEdit = control<QDateEdit>(w, "toDateEdit");
        wholeHistoryButton = control<QPushButton>(w, "wholeHistoryButton");
        fileStatusLabel = control<QLabel>(w, "fileStatusLabel");
        statementText = control<QPlainTextEdit>(w, "statementText");
    }
};
inline StatementControls controls(const StatementWindow& w) { return StatementControls(w); }

// A grid's data rows, the first `columns` cells of each joined by '|'.
inline QStringList rowsOf(const px::TextGrid* g, int columns)
{
    // With `columns` 2, rows (a, b, c) and (d, e, f) become "a|b" and "d|e". A grid without data
    // rows gives an empty list. The texts are copies, so the call must be repeated after the grid
    // changes.
    QStringList out;
    for (int r = 0; r < g->dataRowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < columns; ++c)
            cells << g->cell(r, c);
        // The separator is not escaped: a cell that itself holds '|' adds a field, and `cellsOf()`
        // then reads the columns after it shifted by one.
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// The cell `column` of each such row.
inline QStringList cellsOf(const QStringList& rows, int column)
{
    // Columns count from 0, and start and end are the same field: column 1 of "a|b|c" is "b", and
    // of "a||c" an empty string. A column beyond the joined ones also gives an empty string, so
    // the result has one entry for each row.
    QStringList out;
    for (const QString& r : rows)
        out << r.section(QLatin1Char('|'), column, column);
    return out;
}

}   // namespace pxtest
