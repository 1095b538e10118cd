// The statement of the account's money movements, shown in the print window.
#include <QLabel>
#include <QPlainTextEdit>

#include "core/client_state.h"
#include "core/gateway.h"
#include "core/report_format.h"
#include "core/ui_support.h"
#include "ui_print_unit.h"
#include "windows/main/main_unit.h"
#include "windows/print/print_unit.h"

using namespace px;

void TF1::Button11Click()
{
    if (!f3_)
        return;
    Ui::Tf3* out = f3_->form();
    out->Label1->setText(QStringLiteral(" Отчет о движении средств по лицевому счету."));
    out->Memo1->clear();

    // The lines gather here and reach the memo in one go, also when a bad number stops the
    // report: the memo then keeps what was made up to that point.
    QStringList lines;
    const auto fill = [&] { out->Memo1->setPlainText(lines.join(QLatin1Char('\n'))); };
    try {
        build_report(lines);
    } catch (...) {
        fill();
        throw;
    }
    fill();
    f3_->showReport(this);
}

void TF1::build_report(QStringList& lines)
{
    const ClientState& s = state();

    lines << report::head_frame() << report::account_line(s.nomer_ls) << report::name_line(s.name)
          << report::balance_line(s.summa_ostatka) << report::head_frame() << QString()
          << QStringLiteral("Поступление/списание денежных средств :") << QString() << report::table_frame();

    double r = 0;
    {
        Result res = select(QStringLiteral("SELECT dp.date,vp.name,dp.summa_dp FROM dp,vp ")
                            + QStringLiteral("WHERE dp.nomer_ls=") + lit(s.nomer_ls)
                            + QStringLiteral(" AND dp.nomer_vp=vp.nomer_vp AND NOT dp.del AND NOT vp.del")
                            + QStringLiteral(" ORDER BY dp.date DESC "));
        while (res.next()) {
            lines << report::movement_line(res.value(0), res.value(1), res.value(2));
            r += to_number(res.value(2));
        }
    }
    lines << report::table_frame() << report::receipts_total(r) << QString()
          << QStringLiteral("Списание денежных средств за обеды :") << QString() << report::table_frame();

    double w = 0;
    {
        Result res = select(QStringLiteral("SELECT ds.date,dm.name,ds.summa_ds FROM ds,dm ")
                            + QStringLiteral("WHERE ds.nomer_ls=") + lit(s.nomer_ls)
                            + QStringLiteral(" AND ds.status=\"Выполнен\" AND ds.nomer_dm=dm.nomer_dm AND NOT ds.del AND NOT dm.del")
                            + QStringLiteral(" ORDER BY ds.date DESC "));
        while (res.next()) {
            lines << report::movement_line(res.value(0), res.value(1), res.value(2));
            w += to_number(res.value(2));
        }
    }
    lines << report::table_frame() << report::write_offs_total(w);

    const double b = to_number(s.summa_ostatka);
    if (report::discrepancy(r, w, b))
        lines << report::discrepancy_line(r, w, b);
}
