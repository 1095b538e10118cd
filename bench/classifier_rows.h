#pragma once
// The bench server's classifier: a given number of generated rows of settlements and streets,
// many sharing a street, as the benchmarks that time the classifier load them.
#include <QString>

namespace pxbench {

inline QString classifier_rows(int rows)
{
    return QStringLiteral(
               "INSERT INTO kladr_g (npunkt, street, sokr, pindex)"
               " SELECT CONCAT(ELT(1 + seq MOD 10, 'г. ', 'с. ', 'д. ', 'п. ', 'с. ', 'д. ', 'д. ', 'с. ', 'п. ', 'д. '),"
               "               ELT(1 + (seq DIV 10) MOD 20, 'Северогорск', 'Ивановка', 'Берёзовка', 'Лесной', 'Никольское', 'Сосновка',"
               "                   'Покровское', 'Заречный', 'Каменка', 'Троицкое', 'Ключи', 'Новостройка', 'Озёрки', 'Дубрава',"
               "                   'Васильевка', 'Михайловка', 'Петровское', 'Александровка', 'Знаменка', 'Весёлый'),"
               "               IF(seq > 200, CONCAT('-', seq DIV 200), '')),"
               "        CONCAT(ELT(1 + seq MOD 24, 'Центральная', 'Школьная', 'Садовая', 'Молодёжная', 'Лесная', 'Полевая',"
               "                   'Набережная', 'Советская', 'Мира', 'Новая', 'Луговая', 'Речная', 'Зелёная', 'Колхозная',"
               "                   'Заречная', 'Победы', 'Пролетарская', 'Совхозная', 'Рабочая', 'Октябрьская', 'Ленина',"
               "                   'Гагарина', 'Солнечная', 'Берёзовая'), IF(seq MOD 3 = 0, CONCAT(' ', seq MOD 97), '')),"
               "        ELT(1 + seq MOD 4, 'ул', 'пер', 'пр-кт', 'ул'), CAST(450000 + seq MOD 9999 AS CHAR)"
               " FROM seq_1_to_%1;")
        .arg(rows);
}

}   // namespace pxbench
