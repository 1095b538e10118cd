// The statement of the account's money movements, shown in the print window.
#include <QPointer>

#include "core/school/school.h"
#include "core/session.h"
#include "windows/common/ui_support.h"
#include "windows/main/main_window.h"
#include "windows/statement/statement_window.h"

using namespace px;

void MainWindow::onStatementClicked()
{
    StatementWindow* window = statementWindow_.get();
    if (!window)
        return;
    // The print window shows the whole history first; a bad number leaves the lines made up
    // to it in the memo and the window hidden.
    const Session& s = session_;
    QPointer<StatementWindow> shown = window;
    window->showStatementOf(QStringLiteral(" Отчет о движении средств по лицевому счету."), {s.account().number, s.account().name, s.account().balance},
                            [this, shown] {
                                if (shown)
                                    shown->bringUp(this);
                            });
}
