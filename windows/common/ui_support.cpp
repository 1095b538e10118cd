#include "windows/common/ui_support.h"

#include "core/session.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGridLayout>
#include <QThread>
#include <cmath>

#include "core/report_format.h"

namespace px {

QString app_title()
{
    return QStringLiteral("Индивидуальный модуль пользователя \"Полдикс\"");
}

// A box sizes itself to its text; a short text would cut the title in the title bar.
static void fit_title(QMessageBox& box)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    // The title bar's font is the window manager's; the application font with room for the
    // bar's buttons is a fair measure.
    const int width = box.fontMetrics().horizontalAdvance(box.windowTitle()) + 120;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

void show_message(const QString& text, QWidget* parent)
{
    QMessageBox box(QMessageBox::NoIcon, app_title(), text, QMessageBox::Ok, parent);
    fit_title(box);
    box.exec();
}

bool ask(const QString& text, QMessageBox::Icon icon, QWidget* parent)
{
    QMessageBox box(icon, app_title(), text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    fit_title(box);
    return box.exec() == QMessageBox::Ok;
}

void guard(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        show_message(QString::fromUtf8(e.what()));
    } catch (...) {
        show_message(QStringLiteral("Неизвестная ошибка."));
    }
}

namespace {
// A job of the session that throws is reported as a handler that throws is (guard()).
const bool jobFailuresReported = [] {
    set_job_failure_report([](std::exception_ptr failure) { guard([&] { std::rethrow_exception(failure); }); });
    return true;
}();
}   // namespace

void show_busy_cursor_while_working(Session& session)
{
    QObject::connect(&session, &Session::busyChanged, &session, [](bool busy) {
        if (busy)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QGuiApplication::restoreOverrideCursor();
    });
}

// ---- activation rule ----

ActivationRule& ActivationRule::instance()
{
    static ActivationRule* rule = new ActivationRule;   // lives as long as the process
    return *rule;
}

ActivationRule::ActivationRule() = default;

void ActivationRule::watch(QWidget* window, std::function<void()> onActivate)
{
    if (!installed_ && qApp) {
        qApp->installEventFilter(this);
        installed_ = true;
    }
    unwatch(window);
    watched_.push_back({window, std::move(onActivate), false});
}

void ActivationRule::unwatch(QWidget* window)
{
    std::erase_if(watched_, [&](const Watched& w) { return w.window == window || w.window.isNull(); });
}

ActivationRule::Watched* ActivationRule::find(const QWidget* w)
{
    for (Watched& x : watched_)
        if (x.window == w)
            return &x;
    return nullptr;
}

bool ActivationRule::eventFilter(QObject* obj, QEvent* ev)
{
    if (ev->type() != QEvent::WindowActivate || !obj->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(obj);
    if (!w->isWindow())
        return false;
    // Activation is seen once per window change; children get the event too.
    if (w == last_)
        return false;
    // The previous window may be gone already (a message box on the stack): what counts
    // is whether it was one of ours.
    const bool fromWatched = !hadActive_ || lastWatched_;
    Watched* target = find(w);
    last_ = w;
    hadActive_ = true;
    lastWatched_ = target != nullptr;
    if (!target)
        return false;
    const bool firstShow = !target->seen;
    target->seen = true;
    if (!firstShow && !fromWatched)
        return false;
    QPointer<QWidget> guardWindow = w;
    auto run = target->onActivate;
    // Run after the activation has been delivered, so the handler may open modal boxes.
    QMetaObject::invokeMethod(
        w,
        [guardWindow, run] {
            if (guardWindow && !program_ending())
                run();
        },
        Qt::QueuedConnection);
    return false;
}

}   // namespace px
