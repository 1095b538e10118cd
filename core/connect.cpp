#include "core/connect.h"

#include "core/client_state.h"
#include "core/gateway.h"
#include "core/settings.h"

namespace px {

QString format_card(const QString& nomer_em)
{
    switch (nomer_em.size()) {
    case 8: return nomer_em.left(3) + QLatin1Char(',') + nomer_em.mid(3, 5);
    case 7: return QLatin1Char('0') + nomer_em.left(2) + QLatin1Char(',') + nomer_em.mid(2, 5);
    case 6: return QStringLiteral("00") + nomer_em.left(1) + QLatin1Char(',') + nomer_em.mid(1, 5);
    default: return QString();
    }
}

QString lgotnik_caption(const QString& lgotnik)
{
    return lgotnik == QLatin1String("1") ? QStringLiteral("Льготник: ДА") : QStringLiteral("Льготник: НЕТ");
}

AccountLines account_lines(const Account& a)
{
    AccountLines l;
    l.balance = a.summa_ostatka + QStringLiteral(" р.");
    l.pupil = QStringLiteral("Ученик: ") + a.name;
    l.account = QStringLiteral("Лицевой счет № ") + a.nomer_ls;
    l.card = QStringLiteral("Бесконтактная карта № ") + a.card_text;
    l.defaultMeal = QStringLiteral("Комплекс по умолчанию: ") + a.def_kompl;
    l.benefit = lgotnik_caption(a.lgotnik);
    l.settlement = QStringLiteral("Адрес.Насел.пункт: ") + a.adr_npunkt;
    l.street = QStringLiteral("Улица: ") + a.adr_street;
    l.house = QStringLiteral("Дом: ") + a.adr_home + QStringLiteral("    кв.:") + a.adr_flat;
    l.phone = QStringLiteral("Мобильный: ") + a.mob_phone;
    l.sms = sms_caption(a.sms_info);
    return l;
}

std::optional<QString> sms_caption(const QString& sms_info)
{
    if (sms_info == QLatin1String("0"))
        return QStringLiteral("Оповещение по SMS: Отсутствует");
    if (sms_info == QLatin1String("1"))
        return QStringLiteral("Оповещение по SMS: Базовое(бесплатно)");
    if (sms_info == QLatin1String("2"))
        return QStringLiteral("Оповещение по SMS: Расширенное(платное)");
    return std::nullopt;
}

// Leading and trailing blanks and control characters removed.
static QString trim_controls(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

namespace {

// Opens the central connection with the directory database selected, showing the steps in the status line.
bool connect_central(AccountView& view)
{
    ClientState& s = state();
    const Settings& cfg = settings();
    view.showStatus(QStringLiteral("Попытка подключения к серверу:  ") + cfg.central_host);
    view.showProgress();
    s.central.setTls(cfg.db_tls);
    const bool connected = s.central.connect(cfg.central_host, cfg.central_user, cfg.central_password,
                                             QStringLiteral("serverpx"), cfg.connect_timeout, cfg.read_timeout);
    // The database is selected by the connect itself: a refused database is a server that
    // took the login.
    if (!connected && !s.central.databaseRefused()) {
        view.showStatus(QStringLiteral("Ошибка! ") + trim_controls(s.central.lastError()));
        s.connect_stage = 0;
        return false;
    }
    view.showStatus(QStringLiteral("Подключение выполнено. Сервер:  ") + cfg.central_host);
    s.connect_stage = connected ? 2 : 1;
    if (s.connect_stage != 2) {
        view.showStatus(QStringLiteral("Ошибка. Что с сервером?"));
        return false;
    }
    return true;
}

// Opens the school connection with the school's database selected, showing the steps in the status line.
bool connect_school(AccountView& view)
{
    ClientState& s = state();
    const Settings& cfg = settings();
    view.showStatus(QStringLiteral("Попытка подключения к серверу:  ") + s.db_hostname);
    view.showProgress();
    // The connect names the database. A directory row without one connects without a
    // database, which is then selected apart and fails as the selection of nothing does.
    // The school's server is encrypted as the central one is.
    s.school.setTls(cfg.db_tls);
    const bool connected = s.school.connect(s.db_hostname, s.db_username, s.db_passwd, s.db_name, cfg.connect_timeout, cfg.read_timeout);
    if (!connected && !s.school.databaseRefused()) {
        view.showStatus(QStringLiteral("Ошибка! ") + trim_controls(s.school.lastError()));
        s.connect_stage = 0;
        return false;
    }
    view.showStatus(QStringLiteral("Подключение выполнено. Сервер:  ") + s.db_hostname);
    s.connect_stage = 1;

    view.showStatus(QStringLiteral("Подключаюсь к БД..."));
    if (connected && (!s.db_name.isEmpty() || s.school.selectDb(s.db_name)))
        s.connect_stage = 2;
    if (s.connect_stage != 2) {
        view.showStatus(QStringLiteral("Ошибка. Где база?"));
        return false;
    }
    return true;
}

// A server that refused a session's set-up ends the run as a refused login does.
bool session_refused(AccountView& view, const Connection& c)
{
    if (!c.sessionRefused())
        return false;
    view.showStatus(QStringLiteral("Ошибка! ") + trim_controls(c.lastError()));
    state().connect_stage = 0;
    return true;
}

// The first statement on a connection kept from an earlier run is where a link that went
// meanwhile shows: then the connection is opened anew and the statement, a read, sent once
// more.
Result central_read(AccountView& view, const QString& statement, bool kept, bool& failed)
{
    ClientState& s = state();
    failed = false;
    s.central.exec(statement);
    Result r = s.central.storeResult();
    if (!r.valid() && kept && s.central.broken()) {
        if (!connect_central(view)) {
            failed = true;
            return Result();
        }
        s.central.exec(statement);
        r = s.central.storeResult();
    }
    failed = session_refused(view, s.central);
    return r;
}

}   // namespace

void connect_and_load(AccountView& view)
{
    ClientState& s = state();
    const Settings& cfg = settings();

    // A fresh start: nothing of an earlier run counts until it is loaded again.
    s.connect_stage = 0;
    s.last_sync = QStringLiteral("Не известно...");
    s.account_missing = false;
    s.school_unknown = false;
    view.showStatus(QString());
    s.hosted = cfg.hosted();

    // Both connections of the last run are kept while they answer: a connection is opened
    // anew when its link went, when the settings or the directory name another server,
    // login or database, or ask for other encryption, and after a long idle spell.
    const bool centralKept = s.central.tls() == cfg.db_tls && s.central.reusableFor(cfg.central_host, cfg.central_user, cfg.central_password, QStringLiteral("serverpx"));
    if (centralKept) {
        view.showStatus(QStringLiteral("Подключение выполнено. Сервер:  ") + cfg.central_host);
        s.connect_stage = 2;
    } else {
        s.central.close();
        if (!connect_central(view))
            return;
    }

    // The school's server, database and login, by the account's first digit.
    {
        bool failed = false;
        Result r = central_read(view,
                                QStringLiteral("SELECT db_name,db_text_name,db_hostname,db_username,db_passwd,db_id FROM db WHERE db_prefix=")
                                    + s.central.quote(s.nomer_ls.left(1)),
                                centralKept, failed);
        if (failed)
            return;
        if (r.next()) {
            s.db_name = r.value(0);
            s.db_hostname = r.value(2);
            s.db_username = r.value(3);
            s.db_passwd = r.value(4);
            s.db_id = r.value(5);
        } else if (r.valid()) {
            // Without its directory row the school's server is unknown: an empty host would
            // reach whatever server listens on this machine's socket.
            view.showStatus(QStringLiteral("Ошибка! В справочнике нет школы с префиксом \"%1\" (первая цифра лицевого счета %2).").arg(s.nomer_ls.left(1), s.nomer_ls));
            s.connect_stage = 1;
            s.school_unknown = true;
            return;
        }
    }
    if (s.db_hostname.isEmpty()) {
        view.showStatus(QStringLiteral("Ошибка! Справочник школ не прочитан: ") + trim_controls(s.central.lastError()));
        s.connect_stage = 1;
        return;
    }

    // When the school's own system last sent its orders: shown so the user can judge how
    // current the ledgers are.
    {
        s.central.exec(QStringLiteral("SELECT dt FROM db_tables WHERE db_id=") + s.central.quote(s.db_id)
                       + QStringLiteral(" AND table_name=\"ds\""));
        Result r = s.central.storeResult();
        if (r.next()) {
            s.last_sync = r.value(0);
            view.showSyncLine(QStringLiteral("Дата и время последней синхронизации со школьной БД:  ") + s.last_sync);
        }
    }

    const bool schoolKept = s.school.tls() == cfg.db_tls && s.school.reusableFor(s.db_hostname, s.db_username, s.db_passwd, s.db_name);
    if (!schoolKept) {
        s.school.close();
        if (!connect_school(view))
            return;
    }
    s.connect_stage = 2;
    const QString connectedLine = QStringLiteral("Подключение выполнено.   Сервер:  ") + s.db_hostname + QStringLiteral(",     База данных: ") + s.db_name;
    view.showStatus(connectedLine);

    // The school's name and the set meals it offers. The first statement on a kept
    // connection: a link that went meanwhile is opened anew and the statement sent once more.
    {
        Result r = select(QStringLiteral("select name_predpr,suff_predpr,kompl1,kompl2,kompl3,kompl4,kompl5,kompl6,kompl7,kompl8,kompl9 from param limit 1"));
        if (!r.valid() && schoolKept && s.school.broken()) {
            s.school.close();
            if (!connect_school(view))
                return;
            view.showStatus(connectedLine);
            r = select(QStringLiteral("select name_predpr,suff_predpr,kompl1,kompl2,kompl3,kompl4,kompl5,kompl6,kompl7,kompl8,kompl9 from param limit 1"));
        }
        if (session_refused(view, s.school))
            return;
        if (r.next()) {
            view.showStatus(view.status() + QStringLiteral(",      ") + trim_controls(r.value(0)));
            for (unsigned n = 1; n <= 9; ++n)
                s.kompl_enabled[n] = !r.isNull(n + 1) && r.value(n + 1) == QLatin1String("1");
        }
    }

    {
        Result r = select(QStringLiteral("select name, nomer_em,")
                          + QStringLiteral(" summa_ostatka,lgotnik,def_kompl,adr_street,adr_home,adr_flat,adr_npunkt,mob_phone,sms_info,nomer_vk,user from ls")
                          + QStringLiteral(" WHERE  NOT del AND nomer_ls=") + lit(s.nomer_ls));
        if (r.next()) {
            s.name = r.value(0);
            s.nomer_em = r.value(1);
            s.card_text = format_card(s.nomer_em);
            s.summa_ostatka = r.value(2);
            s.lgotnik = r.value(3);
            s.def_kompl = r.value(4);
            s.adr_street = r.value(5);
            s.adr_home = r.value(6);
            s.adr_flat = r.value(7);
            s.adr_npunkt = r.value(8);
            s.mob_phone = r.value(9);
            s.sms_info = r.value(10);
            s.nomer_vk = r.value(11);
            s.user = r.value(12);

            view.showAccount(s);
        } else if (r.valid()) {
            s.account_missing = true;
        }
    }

    // The class name, also when the account was not found (its number is then empty).
    {
        Result r = select(QStringLiteral("select name from vk where NOT del AND nomer_vk=") + lit(s.nomer_vk));
        if (r.next()) {
            s.klass_name = r.value(0);
            view.showStatus(view.status() + QStringLiteral(",      Класс: ") + s.klass_name);
        }
    }

    // A connection without the account is no working account: the status says so.
    if (s.account_missing)
        view.showStatus(QStringLiteral("Лицевой счет № %1 не найден (удален или не заведен). Проверьте файл настроек.").arg(s.nomer_ls));
}

}   // namespace px
