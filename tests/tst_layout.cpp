// Every window laid out so that it looks as its classic form at the default font, and grows
// with the text: at twice the font no caption, button, box or grid header clips its text, and
// every window fits a 1366x768 screen (the test's screen), in a scroll area where it cannot
// whole. The classic forms are kept in tests/data/classic_forms: the places every control had.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QXmlStreamReader>
#include <QtTest>

#include "app/program.h"
#include "tests/harness/windows_made.h"
#include "windows/common/text_grid.h"

using namespace px;
using pxtest::WindowMaker;

namespace {

constexpr int kTolerance = 3;   // pixels a control may be off its classic place

// Each named widget's rectangle in its window's coordinates, as a classic form places it;
// the form itself under an empty name, at 0,0.
QHash<QString, QRect> classic_places(const QString& form)
{
    QFile file(QStringLiteral(CLASSIC_FORMS "/%1.ui").arg(form));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no classic form %s", qPrintable(form));
    QHash<QString, QRect> places;
    QXmlStreamReader xml(&file);
    struct Open {
        QString name;
        QPoint origin;
    };
    QList<Open> widgets;
    QString property;
    QRect rect;
    QString field;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto tag = xml.name();
            if (tag == QLatin1String("widget"))
                widgets.append({xml.attributes().value(QLatin1String("name")).toString(), widgets.isEmpty() ? QPoint() : widgets.last().origin});
            else if (tag == QLatin1String("property"))
                property = xml.attributes().value(QLatin1String("name")).toString();
            else if (property == QLatin1String("geometry") && tag != QLatin1String("rect"))
                field = tag.toString();
        } else if (xml.isCharacters() && !field.isEmpty()) {
            const int v = xml.text().toInt();
            if (field == QLatin1String("x"))
                rect.moveLeft(v);
            else if (field == QLatin1String("y"))
                rect.moveTop(v);
            else if (field == QLatin1String("width"))
                rect.setWidth(v);
            else if (field == QLatin1String("height"))
                rect.setHeight(v);
        } else if (xml.isEndElement()) {
            const auto tag = xml.name();
            if (tag == QLatin1String("widget")) {
                widgets.removeLast();
            } else if (tag == QLatin1String("property")) {
                if (property == QLatin1String("geometry") && !widgets.isEmpty()) {
                    Open& w = widgets.last();
                    const QPoint parent = widgets.size() > 1 ? widgets[widgets.size() - 2].origin : QPoint();
                    w.origin = widgets.size() > 1 ? parent + rect.topLeft() : QPoint();
                    places.insert(widgets.size() > 1 ? w.name : QString(), QRect(w.origin, rect.size()));
                }
                property.clear();
            } else {
                field.clear();
            }
        }
    }
    if (xml.hasError())
        qFatal("classic form %s: %s", qPrintable(form), qPrintable(xml.errorString()));
    return places;
}

// Where a window differs from its classic form on purpose, the places it has instead.
QHash<QString, QRect> intended_places(const QString& form, QHash<QString, QRect> places)
{
    if (form == QLatin1String("pupil_editor")) {
        // The full name has a row of its own across the form, so that a long name shows whole;
        // the right column's rows from the street on come one row lower, and the house and
        // flat captions are two ("Дом:" and "кв.:") where one label held both.
        for (const char* name : {"streetCaption", "streetEdit", "pickAddressButton", "houseEdit", "flatEdit", "phoneCaption",
                                 "phoneEdit", "smsCaption", "smsBox", "saveButton", "cancelButton"})
            places[QLatin1String(name)].translate(0, 24);
        places[QStringLiteral("nameEdit")].setWidth(391);
        places[QStringLiteral("houseCaption")] = QRect(302, 80, 26, 13);
        places[QString()].setHeight(203);
    }
    return places;
}

// The form's own controls: named, shown, and not the inner parts of another control.
QList<QWidget*> form_controls(QWidget* window)
{
    QList<QWidget*> controls;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // The scroll area's content is larger than its view on purpose.
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")) || w->objectName() == QLatin1String("formContent")
            || !w->isVisibleTo(window))
            continue;
        bool inner = false;
        for (QWidget* p = w->parentWidget(); p && p != window && !inner; p = p->parentWidget())
            inner = qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractSpinBox*>(p)
                || (qobject_cast<QAbstractScrollArea*>(p) && p->objectName() != QLatin1String("formScroller"));
        if (!inner)
            controls << w;
    }
    return controls;
}

QString plain(QString text)
{
    // A mnemonic's marker is not drawn; a doubled one is an ampersand.
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// What does not show whole: each entry names the control and what it needs.
QStringList clipped_texts(QWidget* window)
{
    QStringList cut;
    const auto need = [&](QWidget* w, const QString& what, QSize needed) {
        if (needed.width() > w->width() || needed.height() > w->height())
            cut << QStringLiteral("%1 (%2): needs %3x%4, has %5x%6")
                       .arg(w->objectName(), what)
                       .arg(needed.width())
                       .arg(needed.height())
                       .arg(w->width())
                       .arg(w->height());
    };
    for (QWidget* w : form_controls(window)) {
        w->ensurePolished();
        QWidget* parent = w->parentWidget();
        if (!QRect(QPoint(), parent->size()).contains(w->geometry()))
            cut << QStringLiteral("%1: reaches past %2").arg(w->objectName(), parent->objectName());
        const QFontMetrics fm(w->font());
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (!l->text().isEmpty())
                need(l, l->text(), l->wordWrap() ? QSize(0, l->heightForWidth(l->width())) : l->sizeHint());
        } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
            const int box = c->style()->pixelMetric(QStyle::PM_IndicatorWidth) + c->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
            need(c, c->text(), QSize(box + fm.horizontalAdvance(plain(c->text())), fm.height()));
        } else if (auto* b = qobject_cast<QPushButton*>(w)) {
            need(b, b->text(), QSize(fm.horizontalAdvance(plain(b->text())) + 8, fm.height() + 4));
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            need(g, g->title(), QSize(fm.horizontalAdvance(g->title()) + 12, fm.height()));
        } else if (auto* d = qobject_cast<QDateEdit*>(w)) {
            need(d, d->text(), d->minimumSizeHint());
        } else if (qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w)) {
            need(w, QStringLiteral("a line of text"), QSize(0, fm.height() + 4));
        } else if (auto* grid = qobject_cast<TextGrid*>(w)) {
            QHeaderView* header = grid->horizontalHeader();
            // The font the sections are painted with.
            const QFontMetrics hm(header->viewport()->font());
            if (header->viewport()->font() != grid->font())
                cut << QStringLiteral("%1: header drawn in %2, the grid in %3").arg(grid->objectName(), header->viewport()->font().toString(), grid->font().toString());
            if (header->isVisible() && header->height() < hm.height())
                cut << QStringLiteral("%1: header %2 px high for a %3 px line").arg(grid->objectName()).arg(header->height()).arg(hm.height());
            if (grid->verticalHeader()->defaultSectionSize() < fm.height())
                cut << QStringLiteral("%1: rows %2 px high for a %3 px line").arg(grid->objectName()).arg(grid->verticalHeader()->defaultSectionSize()).arg(fm.height());
            const QStringList texts = grid->headerTexts();
            for (int col = 0; header->isVisible() && col < texts.size(); ++col)
                if (!grid->isColumnHidden(col) && hm.horizontalAdvance(texts[col]) + 4 > grid->columnWidth(col))
                    cut << QStringLiteral("%1: header \"%2\" in %3 px").arg(grid->objectName(), texts[col]).arg(grid->columnWidth(col));
        }
    }
    return cut;
}

}   // namespace

class TstLayout : public QObject {
    Q_OBJECT
    QFont defaultFont_;

    void rows(const char* column)
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<WindowMaker>("make");
        QTest::addColumn<double>(column);
        for (const auto& [name, make] : pxtest::all_windows()) {
            QTest::newRow(qPrintable(QStringLiteral("%1, default font").arg(QLatin1String(name)))) << QString::fromLatin1(name) << make << 1.0;
            QTest::newRow(qPrintable(QStringLiteral("%1, twice the font").arg(QLatin1String(name)))) << QString::fromLatin1(name) << make << 2.0;
        }
    }

private slots:
    void initTestCase()
    {
        setup_application();
        QCOMPARE(QGuiApplication::primaryScreen()->size(), QSize(1366, 768));
        defaultFont_ = QApplication::font();
    }

    void cleanup() { QApplication::setFont(defaultFont_); }

    void classicPlaces_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<WindowMaker>("make");
        for (const auto& [name, make] : pxtest::all_windows())
            QTest::newRow(name) << QString::fromLatin1(name) << make;
    }

    // At the default font every control is where its classic form put it, and so big, but
    // for the changes made on purpose.
    void classicPlaces()
    {
        QFETCH(QString, form);
        QFETCH(WindowMaker, make);
        std::unique_ptr<QWidget> w = make();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        if (w->logicalDpiY() != 96)
            QSKIP("the classic places are those of text at 96 dpi");
        const QHash<QString, QRect> places = intended_places(form, classic_places(form));
        QVERIFY(places.size() > 3);
        QStringList moved;
        const auto off = [](const QRect& a, const QRect& b) {
            return std::max({std::abs(a.left() - b.left()), std::abs(a.top() - b.top()), std::abs(a.right() - b.right()), std::abs(a.bottom() - b.bottom())});
        };
        for (auto it = places.cbegin(); it != places.cend(); ++it) {
            QRect now;
            if (it.key().isEmpty()) {
                now = QRect(QPoint(), w->size());
            } else {
                QWidget* c = w->findChild<QWidget*>(it.key());
                QVERIFY2(c, qPrintable(it.key()));
                if (!c->isVisibleTo(w.get()))
                    continue;
                now = QRect(c->mapTo(w.get(), QPoint()), c->size());
            }
            if (off(now, it.value()) > kTolerance)
                moved << QStringLiteral("%1: (%2,%3 %4x%5) was (%6,%7 %8x%9)")
                             .arg(it.key())
                             .arg(now.x())
                             .arg(now.y())
                             .arg(now.width())
                             .arg(now.height())
                             .arg(it.value().x())
                             .arg(it.value().y())
                             .arg(it.value().width())
                             .arg(it.value().height());
        }
        moved.sort();
        QVERIFY2(moved.isEmpty(), qPrintable(moved.join(QLatin1String("\n"))));
    }

    void textShowsWhole_data() { rows("fontScale"); }

    // No text clipped, at the default font and at twice it; every window on the screen, the
    // default size whole and without scrolling.
    void textShowsWhole()
    {
        QFETCH(QString, form);
        QFETCH(WindowMaker, make);
        QFETCH(double, fontScale);
        QFont font = QApplication::font();
        font.setPointSizeF(font.pointSizeF() * fontScale);
        QApplication::setFont(font);
        std::unique_ptr<QWidget> w = make();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY2(w->layout(), "the form is laid out");
        const QStringList cut = clipped_texts(w.get());
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String("\n"))));

        const QRect screen = w->screen()->availableGeometry();
        QVERIFY2(w->width() <= screen.width() && w->height() <= screen.height(),
                 qPrintable(QStringLiteral("%1x%2").arg(w->width()).arg(w->height())));
        auto* scroller = w->findChild<QScrollArea*>(QStringLiteral("formScroller"));
        if (fontScale == 1.0 && w->logicalDpiY() == 96)
            QVERIFY2(!scroller, "the default size needs no scrolling");
        // Whole, unless it scrolls: the window is as big as its form asks.
        if (!scroller)
            QCOMPARE(w->size(), w->layout()->totalSizeHint());
    }

    // A form too large for the screen scrolls inside a window that fits: whole, in its own
    // order of controls.
    void tooLargeFormScrolls()
    {
        QFont font = QApplication::font();
        font.setPointSizeF(font.pointSizeF() * 3);
        QApplication::setFont(font);
        std::unique_ptr<QWidget> w = pxtest::all_windows().first().second();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto* scroller = w->findChild<QScrollArea*>(QStringLiteral("formScroller"));
        QVERIFY(scroller);
        QWidget* form = scroller->widget();
        QCOMPARE(form->size(), form->layout()->totalSizeHint());
        QVERIFY(form->width() > scroller->viewport()->width() || form->height() > scroller->viewport()->height());
        const QRect screen = w->screen()->availableGeometry();
        QVERIFY(w->width() <= screen.width() && w->height() <= screen.height());
        const QStringList cut = clipped_texts(w.get());
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String("\n"))));
        // Tab still goes from the pupil data's buttons on to the menu's.
        auto* edit = w->findChild<QWidget*>(QStringLiteral("editPupilButton"));
        QCOMPARE(edit->nextInFocusChain()->objectName(), QStringLiteral("statementButton"));
    }
};

QTEST_MAIN(TstLayout)
#include "tst_layout.moc"
