// What a screen reader and the keyboard find in every window, before any data: each control
// that takes the focus has a name and the right role, Tab walks the controls in the order
// they are seen, and every text stands out from its background by at least 4.5:1.
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <cmath>
#include <functional>
#include <memory>

#include "app/program.h"
#include "tests/harness/windows_made.h"

using namespace px;
using pxtest::made;
using pxtest::WindowMaker;

namespace {

// True for the line edit inside a combo box or a date box, a grid's own parts and the like:
// the control they belong to is the one that is named and tabbed to. The scroll area that
// holds a whole form too large for the screen is no such control.
bool part_of_another_control(const QWidget* w, const QWidget* window)
{
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p)
            || (qobject_cast<const QAbstractScrollArea*>(p) && p->objectName() != QLatin1String("formScroller")))
            return true;
    return false;
}

// The controls Tab stops at, in the window's own order.
QList<QWidget*> tab_stops(QWidget* window)
{
    QList<QWidget*> stops;
    for (QWidget* w : window->findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window) && !part_of_another_control(w, window))
            stops << w;
    return stops;
}

QAccessible::Role expected_role(const QWidget* w)
{
    if (qobject_cast<const QPushButton*>(w))
        return QAccessible::Button;
    if (qobject_cast<const QCheckBox*>(w))
        return QAccessible::CheckBox;
    if (qobject_cast<const QComboBox*>(w))
        return QAccessible::ComboBox;
    if (qobject_cast<const QAbstractSpinBox*>(w))
        return QAccessible::SpinBox;
    if (qobject_cast<const QAbstractItemView*>(w))
        return QAccessible::Table;
    return QAccessible::EditableText;   // line edits and the statement's text
}

// WCAG's relative luminance and contrast ratio.
double luminance(const QColor& c)
{
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double contrast_ratio(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a text is drawn on: the nearest widget, itself included, that paints a background.
QColor background_of(QWidget* w)
{
    for (QWidget* p = w; p; p = p->parentWidget()) {
        p->ensurePolished();
        if (p->autoFillBackground() || p->styleSheet().contains(QLatin1String("background")) || p->isWindow())
            return p->palette().color(QPalette::Active, p->backgroundRole());
    }
    return Qt::white;
}

}   // namespace

class TstAccessibility : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setup_application();
        QAccessible::setActive(true);
    }

    void window_data()
    {
        QTest::addColumn<WindowMaker>("make");
        QTest::addColumn<QStringList>("tabOrder");
        const QList<QStringList> orders{
            {"pupilBox", "editPupilButton", "statementButton", "menuButton", "todayMealBox", "todayStatusBox", "nextDayMealBox",
             "nextDayStatusBox", "confirmButton", "receiptsGrid", "writeOffsGrid"},
            {"previousDayButton", "dateEdit", "nextDayButton", "todayButton", "tomorrowButton", "itemsGrid", "dishesGrid"},
            {"accountEdit", "nameEdit", "cardEdit", "classBox", "defaultMealBox", "benefitCheck", "settlementEdit", "streetEdit",
             "pickAddressButton", "houseEdit", "flatEdit", "phoneEdit", "smsBox", "saveButton", "cancelButton"},
            {"settlementFilter", "streetFilter", "kindFilter", "postcodeFilter", "addressGrid", "chooseButton"},
            {"printButton", "closeButton", "savePdfButton", "saveCsvButton", "fromDateEdit", "toDateEdit", "wholeHistoryButton",
             "statementText"},
        };
        const auto all = pxtest::all_windows();
        for (int i = 0; i < all.size(); ++i)
            QTest::newRow(all[i].first) << all[i].second << orders[i];
    }

    // Every control Tab stops at is named (by its text, its caption or its own name) and has
    // the role of what it is; Tab and Shift+Tab walk them in the order they are seen.
    void window()
    {
        QFETCH(WindowMaker, make);
        QFETCH(QStringList, tabOrder);
        std::unique_ptr<QWidget> w = make();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));

        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(w.get());
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), w->windowTitle());
        QStringList names;
        for (QWidget* c : tab_stops(w.get())) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
            QVERIFY2(a, qPrintable(c->objectName()));
            QVERIFY2(!a->text(QAccessible::Name).trimmed().isEmpty(), qPrintable(c->objectName() + QStringLiteral(" has no name")));
            QCOMPARE(a->role(), expected_role(c));
            names << c->objectName();
        }
        // A control hidden until it is needed (the pupil selector of a single pupil) is no stop.
        tabOrder.removeIf([&](const QString& name) { return !w->findChild<QWidget*>(name)->isVisibleTo(w.get()); });
        QCOMPARE(QSet<QString>(names.cbegin(), names.cend()), QSet<QString>(tabOrder.cbegin(), tabOrder.cend()));

        // Tab from the first control to the last, then Shift+Tab back. Controls that are
        // disabled before any data (the main window's, the editor's save) are enabled here:
        // the order is the same once they are. In a date box Tab first steps through its day,
        // month and year, as everywhere in Qt; the box counts once.
        for (const QString& name : tabOrder)
            w->findChild<QWidget*>(name)->setEnabled(true);
        QWidget* first = w->findChild<QWidget*>(tabOrder.first());
        first->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(first->hasFocus() || first->isAncestorOf(QApplication::focusWidget()));
        const auto focused = [&] {
            QWidget* f = QApplication::focusWidget();
            for (QWidget* p = f; p; p = p->parentWidget())
                if (tabOrder.contains(p->objectName()))
                    return p->objectName();
            return f ? f->objectName() : QString();
        };
        const auto walk = [&](Qt::Key key) {
            QStringList seen{focused()};
            for (int presses = 0; seen.size() < tabOrder.size() && presses < 4 * tabOrder.size(); ++presses) {
                QTest::keyClick(QApplication::focusWidget(), key);
                if (focused() != seen.last())
                    seen << focused();
            }
            return seen;
        };
        QCOMPARE(walk(Qt::Key_Tab), tabOrder);
        QStringList backward = walk(Qt::Key_Backtab);
        std::reverse(backward.begin(), backward.end());
        QCOMPARE(backward.join(QLatin1Char(' ')), tabOrder.join(QLatin1Char(' ')));
    }

    void contrast_data()
    {
        QTest::addColumn<WindowMaker>("make");
        for (const auto& [name, make] : pxtest::all_windows())
            QTest::newRow(name) << make;
    }

    // Every label, caption and button text at least 4.5:1 against what it is drawn on.
    void contrast()
    {
        QFETCH(WindowMaker, make);
        std::unique_ptr<QWidget> w = make();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QList<QWidget*> texts{w.get()};
        for (QWidget* c : w->findChildren<QWidget*>())
            if (qobject_cast<QLabel*>(c) || qobject_cast<QGroupBox*>(c) || qobject_cast<QAbstractButton*>(c))
                texts << c;
        for (QWidget* c : texts) {
            c->ensurePolished();
            // A push button draws its text on its own face; the rest on what is behind them.
            const bool face = qobject_cast<QPushButton*>(c);
            const QColor fg = c->palette().color(QPalette::Active, face ? QPalette::ButtonText : c->foregroundRole());
            const QColor bg = face ? c->palette().color(QPalette::Active, QPalette::Button) : background_of(c);
            QVERIFY2(contrast_ratio(fg, bg) >= 4.5, qPrintable(QStringLiteral("%1: %2 on %3 is %4:1").arg(c->objectName(), fg.name(), bg.name()).arg(contrast_ratio(fg, bg), 0, 'f', 2)));
        }
    }

    void messageBoxReadOut_data()
    {
        QTest::addColumn<bool>("question");
        QTest::addColumn<QString>("text");
        QTest::newRow("message") << false << QStringLiteral("Недостаточно средств!");
        QTest::newRow("question") << true << QStringLiteral("Вы ничего не изменили!");
    }

    // The program's message boxes are alerts whose value is their text: a screen reader reads
    // the message out when the box comes up.
    void messageBoxReadOut()
    {
        QFETCH(bool, question);
        QFETCH(QString, text);
        QAccessible::Role role = QAccessible::NoRole;
        QString name, value;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
            role = a->role();
            name = a->text(QAccessible::Name);
            value = a->text(QAccessible::Value);
            box->done(QMessageBox::Ok);
        });
        poll.start();
        if (question)
            ask(text);
        else
            show_message(text);
        QCOMPARE(role, QAccessible::AlertMessage);
        QCOMPARE(value, text);
        QCOMPARE(name, app_title());
    }

    // The colours a window switches to, measured on the window they show in: the balance
    // when the planned meals exceed it.
    void warningColours()
    {
        std::unique_ptr<QWidget> w = made<MainWindow>(pxtest::session());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QLabel* balance = w->findChild<QLabel*>(QStringLiteral("balanceLabel"));
        balance->setStyleSheet(MainWindow::shortfallBalanceStyle());
        balance->ensurePolished();
        const QColor fg = balance->palette().color(QPalette::Active, balance->foregroundRole());
        QVERIFY2(contrast_ratio(fg, background_of(balance)) >= 4.5, qPrintable(fg.name()));
    }
};

QTEST_MAIN(TstAccessibility)
#include "tst_accessibility.moc"
