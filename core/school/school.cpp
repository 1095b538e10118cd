/*
 * Builds the statements for the school's database and turns their rows into records, lookups and
 * report lines. List reads mostly go through records_of and single values through lookup; both
 * rest on rows_for, so a failed read stays distinct from one that found nothing. Changes go
 * through run_query, and replace_day_order chains checks and two writes in a fixed order. The
 * statement and the ledger share period_condition, so both cut a period the same way. Caller's
 * texts enter a statement through lit, and the column order of each SELECT must match the code
 * that reads its rows.
 */
#include "core/school/school.h"

#include <algorithm>

#include "core/calendar.h"
#include "core/mysql.h"
#include "core/numbers.h"
#include "core/report_format.h"

namespace px::school {

namespace {

// The records of a statement's rows, each made by `from_row`.
template <class Record>
Read<QList<Record>> records_of(const QString& sql, int columns, Record (*from_row)(const TextRows&, int))
{
    Read<QList<Record>> out;
    Result r = rows_for(out, sql);
    if (!out.ok())
        return out;
    // `columns` must cover every cell index that `from_row` reads, so a column added to a SELECT
    // has to be added to its count and its row function too.
    const TextRows rows = TextRows::fromResult(r, columns);
    out.value.reserve(rows.rowCount());
    for (int i = 0; i < rows.rowCount(); ++i)
        out.value.append(from_row(rows, i));
    return out;
}

// Takes the first column of the first row and ignores further rows. When the read succeeds without
// a row, `value` stays unset while ok() is true: this is how callers tell "not there" from "could
// not ask". A NULL column still sets `value`, to an empty text.
Lookup lookup(const QString& sql)
{
    Lookup l;
    Result r = rows_for(l, sql);
    if (r.next())
        l.value = r.value(0);
    return l;
}

}   // namespace

// Carries no LIMIT, so a caller can append one, as receipts() does. The order is by date only, so
// receipts of one day may change places between two queries.
QString receipts_sql(const QString& account)
{
    return QStringLiteral("SELECT dp.date,vp.name,dp.summa_dp,dp.comment,dp.id_dp from dp,vp WHERE dp.nomer_vp=vp.nomer_vp AND nomer_ls=")
        + lit(account) + QStringLiteral(" AND NOT dp.del AND NOT vp.del ORDER BY dp.date DESC");
}

namespace {

Receipt receipt_from_row(const TextRows& rows, int i)
{
    return {rows.cell(i, 0), rows.cell(i, 1), rows.cell(i, 2), rows.cell(i, 3), rows.cell(i, 4)};
}

}   // namespace

Read<QList<Receipt>> receipts(const QString& account, int count)
{
    // arg() is applied to the LIMIT text alone, before the parts are joined; a percent sign inside
    // the account literal is therefore never taken for a place marker.
    return records_of(receipts_sql(account) + QStringLiteral(" LIMIT 0,%1").arg(count), 5, &receipt_from_row);
}

namespace {

WriteOff write_off_from_row(const TextRows& rows, int i)
{
    return {rows.cell(i, 0), rows.cell(i, 1), rows.cell(i, 2), rows.cell(i, 3), rows.cell(i, 4), rows.cell(i, 5), rows.cell(i, 6)};
}

}   // namespace

// An order is matched to its menu item by both number and date, and the join drops orders whose
// menu item is deleted. Orders of any status are listed, but no more than the 100 newest.
Read<QList<WriteOff>> write_offs(const QString& account)
{
    return records_of(QStringLiteral("SELECT ds.date, dm.name, ds.summa_ds, ds.status, ds.comment, ds.id_ds, dm.cena from ds,dm WHERE ds.date=dm.date AND ds.nomer_ls=")
                          + lit(account)
                          + QStringLiteral(" AND ds.nomer_dm=dm.nomer_dm AND NOT ds.del AND NOT dm.del ORDER BY ds.date DESC limit 100"),
                      7, &write_off_from_row);
}

namespace {

MenuItem menu_item_from_row(const TextRows& rows, int i)
{
    MenuItem item{rows.cell(i, 0), rows.cell(i, 1), {}};
    // The dish places follow name and price: place 0 is cell 2 and place 4 is cell 6, which makes
    // the seven columns menu_of asks for.
    for (int place = 0; place < MenuItem::kDishPlaces; ++place)
        item.dishNumbers[size_t(place)] = rows.cell(i, 2 + place);
    return item;
}

}   // namespace

// With a single date asked for, nomer_dm is what really orders the items.
Read<QList<MenuItem>> menu_of(const QDate& date)
{
    return records_of(QStringLiteral("SELECT name,cena,nm1,nm2,nm3,nm4,nm5 from dm WHERE  date =")
                          + lit(sql_date(date))
                          + QStringLiteral(" AND NOT del ORDER BY date DESC, nomer_dm"),
                      2 + MenuItem::kDishPlaces, &menu_item_from_row);
}

// Sends one query per number, so the result follows the order of `numbers`. A number with no live
// dish is left out, which means the list can be shorter than the input and must be matched by
// Dish::number, not by position. A failed query does not stop the rest: the read ends up failed
// with the last failure's reason, and the names that were found are kept.
Read<QList<Dish>> dishes(const QStringList& numbers)
{
    Read<QList<Dish>> found;
    for (const QString& number : numbers) {
        Lookup name = lookup(QStringLiteral("select name from nm WHERE nomer_nm=") + lit(number) + QStringLiteral(" AND NOT del"));
        if (!name.ok())
            found.fail(name.reason);
        else if (name.value)
            found.value.append(Dish{number, *name.value});
    }
    return found;
}

// Each filter field is looked for anywhere inside its column. INSTR gives 1 for an empty needle,
// so a blank field does not narrow the search, and unlike LIKE it gives "%" and "_" no special
// meaning. No LIMIT is set, and the order is by street only.
QString address_search_sql(const AddressFilter& f)
{
    return QStringLiteral("select npunkt,street,sokr,pindex from kladr_g WHERE NOT del")
        + QStringLiteral(" AND instr(npunkt,") + lit(f.settlement)
        + QStringLiteral(")>0 AND instr(street,") + lit(f.street)
        + QStringLiteral(")>0 AND instr(sokr,") + lit(f.kind)
        + QStringLiteral(")>0 AND instr(pindex,") + lit(f.index)
        + QStringLiteral(")>0 ORDER BY street");
}

Address address_from_row(const TextRows& rows, int i)
{
    return {rows.cell(i, 0), rows.cell(i, 1), rows.cell(i, 2), rows.cell(i, 3)};
}

Read<QList<Address>> search_addresses(const AddressFilter& f)
{
    return records_of(address_search_sql(f), 4, &address_from_row);
}

Read<QStringList> class_names()
{
    Read<QStringList> names;
    Result r = rows_for(names, QStringLiteral("select name FROM vk WHERE NOT del ORDER BY name"));
    while (r.next())
        names.value << r.value(0);
    return names;
}

// Should several live classes share the name, the first row the server returns decides.
Lookup class_number(const QString& className)
{
    return lookup(QStringLiteral("select nomer_vk  from vk WHERE NOT del AND name =") + lit(className));
}

namespace {

// Another live account whose column holds the value.
Lookup other_account_with(const char* column, const QString& value, const QString& account)
{
    // `column` goes into the statement as a bare identifier, so it must be a fixed name from this
    // code and never a typed text. Excluding the account itself lets a pupil keep the present name
    // or card without being reported as a duplicate.
    return lookup(QStringLiteral("select nomer_ls from ls WHERE NOT del AND %1 =").arg(QLatin1String(column)) + lit(value)
                  + QStringLiteral(" AND nomer_ls <> ") + lit(account));
}

}   // namespace

Lookup other_account_named(const QString& name, const QString& account)
{
    return other_account_with("name", name, account);
}

Lookup other_account_with_card(const QString& card, const QString& account)
{
    return other_account_with("nomer_em", card, account);
}

// The id only proves that a live row with exactly this settlement and street exists; an unset
// value with ok() true means the pair is not in the classifier.
Lookup address_known(const QString& settlement, const QString& street)
{
    return lookup(QStringLiteral("select id_kladr from kladr_g WHERE NOT del AND npunkt =") + lit(settlement)
                  + QStringLiteral(" AND street =") + lit(street));
}

Lookup account_column_length(const QString& column)
{
    Lookup l = lookup(QStringLiteral("select CHARACTER_MAXIMUM_LENGTH from information_schema.COLUMNS "
                                     "WHERE TABLE_SCHEMA=DATABASE() AND TABLE_NAME=\"ls\" AND COLUMN_NAME=")
                      + lit(column));
    // The length is NULL for such a column and arrives as an empty text. Clearing it gives callers
    // one answer, "no length", for both a non-text column and one that does not exist.
    if (l.value && l.value->isEmpty())
        l.value.reset();   // not a text column
    return l;
}

// Writes all the listed columns on every save, so `p` must be filled completely: a field left
// empty replaces what was stored. The account number only selects the row and is not changed.
QueryOutcome save_pupil(const Account& p)
{
    const QString sql = QStringLiteral("UPDATE ls SET name=") + lit(p.name)
        + QStringLiteral(",nomer_em=") + lit(p.cardNumber)
        + QStringLiteral(",user=") + lit(p.user)
        + QStringLiteral(",nomer_vk=") + lit(p.classNumber)
        + QStringLiteral(",def_kompl=") + lit(p.defaultMeal)
        + QStringLiteral(",lgotnik=") + lit(p.privileged)
        + QStringLiteral(",adr_street=") + lit(p.street)
        + QStringLiteral(",adr_home=") + lit(p.house)
        + QStringLiteral(",adr_flat=") + lit(p.flat)
        + QStringLiteral(",adr_npunkt=") + lit(p.settlement)
        + QStringLiteral(",mob_phone=") + lit(p.phone)
        + QStringLiteral(",sms_info=") + lit(p.smsLevel)
        + QStringLiteral(" WHERE nomer_ls=") + lit(p.number)
        + QStringLiteral(" AND NOT del");
    // An UPDATE that matches no row is not an error in SQL, hence the stricter row rule for an
    // account deleted in the meantime.
    return run_query(sql, RowRule::MustMatch);
}

// Works from steps that change nothing to steps that do: find the menu item, check the journal,
// build the new order, look for live orders, withdraw them, insert. The outcome's status tells how
// far it got, and `write` holds the result of the last change sent, if there was one.
DayOrderOutcome replace_day_order(const QString& account, const QDate& day, const QString& meal, const QString& status)
{
    DayOrderOutcome out;
    const QString date = sql_date(day);
    const Lookup item = lookup(QStringLiteral("select nomer_dm from dm WHERE NOT del AND name =") + lit(meal)
                               + QStringLiteral(" AND date=") + lit(date));
    if (!item.ok() || !item.value || item.value->isEmpty()) {
        // A lookup that failed must not be reported as a meal missing from the menu.
        out.status = item.ok() ? DayOrderOutcome::NoMenuItem : DayOrderOutcome::CheckFailed;
        return out;
    }
    // Nothing of the day is sent unless its journal can take rows: a withdrawal without the
    // new order would leave the day with none.
    if (!journal_ready()) {
        out.status = DayOrderOutcome::HeldBack;
        return out;
    }
    // The new order is built before anything is sent: a value that cannot be sent (text the
    // code page cannot hold) must not leave the day's order withdrawn and none in its place.
    const QString insert = QStringLiteral("INSERT INTO ds SET nomer_ls=") + lit(account)
        + QStringLiteral(",nomer_dm=") + lit(*item.value)
        + QStringLiteral(",date=") + lit(date)
        + QStringLiteral(",summa_ds=\"0.00") + QStringLiteral("\",comment=\"Изменено/Введено пользователем через ИМП\",status=")
        + lit(status);
    // The day's unserved live orders as stored now: another installation or the canteen may
    // have written since the window was prepared.
    const QString where = QStringLiteral(" WHERE nomer_ls=") + lit(account) + QStringLiteral(" AND date=") + lit(date)
        + QStringLiteral(" AND (status IS NULL OR status<>\"Выполнен\") AND NOT del");
    // `where` names NULL explicitly because NULL<>"Выполнен" is not true in SQL, and an order
    // without a status would be passed over. Served orders do not match, so the new order is added
    // beside them.
    const Lookup live = lookup(QStringLiteral("select id_ds from ds") + where + QStringLiteral(" limit 1"));
    if (!live.ok()) {
        out.status = DayOrderOutcome::CheckFailed;
        return out;
    }
    bool withdrawn = false;
    if (live.value) {
        // Has the same condition as the lookup but no limit, so it withdraws every unserved order
        // of the day, not just the one found.
        out.write = run_query(QStringLiteral("UPDATE ds SET del=TRUE") + where);
        if (!out.write.ok()) {
            // The insert is not sent after a failed withdrawal; otherwise the day could end with
            // both the old and the new order.
            out.status = out.write.status == QueryOutcome::HeldBack ? DayOrderOutcome::HeldBack : DayOrderOutcome::NotSaved;
            return out;
        }
        withdrawn = true;
    }
    out.write = run_query(insert);
    if (out.write.ok())
        out.status = DayOrderOutcome::Stored;
    else if (withdrawn)
        out.status = DayOrderOutcome::WithdrawnOnly;
    else
        out.status = out.write.status == QueryOutcome::HeldBack ? DayOrderOutcome::HeldBack : DayOrderOutcome::NotSaved;
    return out;
}

namespace {

// The period's bounds on a date column, as conditions to add to a WHERE; nothing for the
// whole history.
QString period_condition(const QString& column, const Period& p)
{
    // Each bound is added on its own, so a period with only a start gives a single ">=" condition.
    // The text begins with AND and must follow an existing condition.
    QString c;
    if (!p.from.isNull())
        c += QStringLiteral(" AND ") + column + QStringLiteral(">=") + lit(sql_date(p.from));
    if (!p.to.isNull())
        c += QStringLiteral(" AND ") + column + QStringLiteral("<=") + lit(sql_date(p.to));
    return c;
}

}   // namespace

// Lines go straight into the result as they are read, so after a failure `value` holds the part
// built so far, and `reason` explains the break.
Read<StatementText> build_statement(const StatementHeader& h, const Period& period)
{
    Read<StatementText> out;
    QStringList& lines = out.value.lines;
    // Starts with both ends null and widens with each dated movement of either table, so it shows
    // what was really listed, not the period asked for.
    Period& span = out.value.listed;
    lines << report::head_frame() << report::account_line(h.account) << report::name_line(h.name)
          << report::balance_line(h.balance);
    if (!period.whole())
        lines << report::period_line(period);
    lines << report::head_frame() << QString()
          << QStringLiteral("Поступление/списание денежных средств :") << QString() << report::table_frame();

    // Each movement's line, and the total of its amounts; false once the read has failed.
    const auto movements = [&](const QString& sql, double& total) {
        total = 0;
        Result res = rows_for(out, sql);
        if (!out.ok())
            out.reason = QStringLiteral("Отчет построен не полностью: сервер школы не ответил (%1).").arg(out.reason);
        while (res.next()) {
            lines << report::movement_line(res.value(0), res.value(1), res.value(2));
            // The row's line is already added here, so an amount that cannot be read is the last
            // line of the broken-off statement.
            const std::optional<double> amount = number_or_none(res.value(2));
            if (!amount) {
                out.fail(not_a_number(res.value(2)));
                return false;
            }
            total += *amount;
            // The first ten characters are the year-month-day part. A row whose date cannot be
            // read is still listed and totalled but does not widen the span.
            const QDate d = QDate::fromString(res.value(0).left(10), Qt::ISODate);
            if (d.isValid()) {
                // Does not rely on row order: 2026-12-05 followed by 2026-12-01 moves only the
                // start, giving the span from the 1st to the 5th.
                span.from = span.from.isValid() ? std::min(span.from, d) : d;
                span.to = span.to.isValid() ? std::max(span.to, d) : d;
            }
        }
        return out.ok();
    };
    double r = 0, w = 0;
    if (!movements(QStringLiteral("SELECT dp.date,vp.name,dp.summa_dp FROM dp,vp ")
                       + QStringLiteral("WHERE dp.nomer_ls=") + lit(h.account)
                       + QStringLiteral(" AND dp.nomer_vp=vp.nomer_vp AND NOT dp.del AND NOT vp.del")
                       + period_condition(QStringLiteral("dp.date"), period)
                       + QStringLiteral(" ORDER BY dp.date DESC "),
                   r))
        return out;
    lines << report::table_frame() << report::receipts_total(r) << QString()
          << QStringLiteral("Списание денежных средств за обеды :") << QString() << report::table_frame();
    // Only served orders are taken, since waiting and cancelled ones have not been taken off the
    // balance and would upset the comparison below.
    if (!movements(QStringLiteral("SELECT ds.date,dm.name,ds.summa_ds FROM ds,dm ")
                       + QStringLiteral("WHERE ds.nomer_ls=") + lit(h.account)
                       + QStringLiteral(" AND ds.status=\"Выполнен\" AND ds.nomer_dm=dm.nomer_dm AND NOT ds.del AND NOT dm.del")
                       + period_condition(QStringLiteral("ds.date"), period)
                       + QStringLiteral(" ORDER BY ds.date DESC "),
                   w))
        return out;
    lines << report::table_frame() << report::write_offs_total(w);

    // Read after both tables, so an unreadable balance still leaves them complete in the result.
    // It fails the read for a limited period as well, although no comparison is made then.
    const std::optional<double> b = number_or_none(h.balance);
    if (!b) {
        out.fail(not_a_number(h.balance));
        return out;
    }
    // Receipts of 1000, write-offs of 300 and a balance of 650 differ by 50 and add the warning;
    // with a balance of 699.50 the difference of 0.5 is tolerated.
    if (period.whole() && report::discrepancy(r, w, *b))
        lines << report::discrepancy_line(r, w, *b);
    return out;
}

// Lists receipts first, then write-offs, each newest first, with the row number settling the order
// within a day. Unlike build_statement it takes write-offs of any status.
Read<QList<LedgerRow>> ledger_rows(const QString& account, const Period& period)
{
    Read<QList<LedgerRow>> out;
    const auto read = [&](LedgerRow::Kind kind, const QString& sql) {
        Result res = rows_for(out, sql);
        while (res.next()) {
            LedgerRow row;
            row.kind = kind;
            row.date = res.value(0);
            row.name = res.value(1);
            row.amount = res.value(2);
            row.comment = res.value(3);
            // The receipts' statement has only four columns; the fifth, the status, exists for
            // write-offs alone.
            if (kind == LedgerRow::WriteOff)
                row.status = res.value(4);
            out.value << row;
        }
        return out.ok();
    };
    // The second read must not run after a failed first one: rows_for sets `failed` anew on each
    // call, so a success would hide the earlier failure. The short-circuit of || ensures this.
    if (!read(LedgerRow::Receipt, QStringLiteral("SELECT dp.date,vp.name,dp.summa_dp,dp.comment FROM dp,vp WHERE dp.nomer_ls=") + lit(account) + QStringLiteral(" AND dp.nomer_vp=vp.nomer_vp AND NOT dp.del AND NOT vp.del") + period_condition(QStringLiteral("dp.date"), period) + QStringLiteral(" ORDER BY dp.date DESC, dp.id_dp DESC"))
        || !read(LedgerRow::WriteOff, QStringLiteral("SELECT ds.date,dm.name,ds.summa_ds,ds.comment,ds.status FROM ds,dm WHERE ds.nomer_ls=") + lit(account) + QStringLiteral(" AND ds.nomer_dm=dm.nomer_dm AND NOT ds.del AND NOT dm.del") + period_condition(QStringLiteral("ds.date"), period) + QStringLiteral(" ORDER BY ds.date DESC, ds.id_ds DESC")))
        out.value.clear();   // a partial table must not pass for the whole
    return out;
}

// Takes the earliest and latest dates over both tables without joining the receipt kinds or the
// menu, so orders of any status count. UNION ALL keeps duplicate dates, which cannot change a
// minimum or maximum.
Read<std::optional<Period>> movement_dates(const QString& account)
{
    Read<std::optional<Period>> out;
    Result res = rows_for(out, QStringLiteral("SELECT MIN(d),MAX(d) FROM (SELECT date AS d FROM dp WHERE nomer_ls=") + lit(account) + QStringLiteral(" AND NOT del UNION ALL SELECT date FROM ds WHERE nomer_ls=") + lit(account) + QStringLiteral(" AND NOT del) AS movements"));
    if (!res.next())
        return out;
    Period p{QDate::fromString(res.value(0), Qt::ISODate), QDate::fromString(res.value(1), Qt::ISODate)};
    // An aggregate without GROUP BY gives one row even when there are no movements, with NULL in
    // both columns. Neither date is valid then, and `value` stays unset in a read that succeeded.
    if (p.from.isValid() && p.to.isValid())
        out.value = p;
    return out;
}

}   // namespace px::school
