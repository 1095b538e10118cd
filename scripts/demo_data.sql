-- Data of the demo school, run inside the school's database after its tables exist.
-- The text is UTF-8; the tables store cp1251, the server converts.
-- Every date is counted from CURDATE(), so the demo is current on whatever day it is loaded.
-- The demo family has two children at this school: accounts 170045 and 170061 (the second
-- with a negative balance and an order waiting for the next working day); the school's prefix
-- in the directory is "1".

SET NAMES utf8mb4;

DELETE FROM param; DELETE FROM vk; DELETE FROM ls; DELETE FROM nm; DELETE FROM dm;
DELETE FROM ds; DELETE FROM vp; DELETE FROM dp; DELETE FROM rd; DELETE FROM kladr_g; DELETE FROM ex;

-- ---------------------------------------------------------------------------------------
-- The school: set meals 1, 2, 3 and 5 are offered. The short name leaves room in the main
-- window's status line for the class after it.
INSERT INTO param (name_predpr, suff_predpr, kompl1, kompl2, kompl3, kompl4, kompl5, kompl6, kompl7, kompl8, kompl9)
VALUES ('МБОУ СОШ №17', '17', '1', '1', '1', '0', '1', '0', '0', '0', '0');

INSERT INTO vk (nomer_vk, name, del) VALUES
  (1, '1А', 0), (2, '1Б', 0), (3, '2А', 0), (4, '3В', 0), (5, '4А', 0), (6, '5А', 0), (7, '5Б', 0),
  (8, '6В', 0), (9, '7А', 0), (10, '8Б', 0), (11, '9В', 0), (12, '10А', 0), (13, '11А', 0),
  (14, '9Г', 1);   -- a class that was disbanded

-- ---------------------------------------------------------------------------------------
-- Calendar exceptions. A weekday is the date itself, or the Monday after it when it falls
-- on a weekend.
SET @hol_past = CURDATE() - INTERVAL 12 DAY;
SET @hol_past = @hol_past + INTERVAL IF(WEEKDAY(@hol_past) >= 5, 7 - WEEKDAY(@hol_past), 0) DAY;
SET @hol_next = CURDATE() + INTERVAL 7 DAY;
SET @hol_next = @hol_next + INTERVAL IF(WEEKDAY(@hol_next) >= 5, 7 - WEEKDAY(@hol_next), 0) DAY;
SET @work_sat = CURDATE() - INTERVAL 14 DAY;                                  -- the Saturday on or
SET @work_sat = @work_sat - INTERVAL ((WEEKDAY(@work_sat) + 2) MOD 7) DAY;    -- before two weeks ago

INSERT INTO rd (date, work, del) VALUES
  (@hol_past, 'Отдыхаем', 0),
  (@hol_next, 'Отдыхаем', 0),
  (@work_sat, 'Работаем', 0);

-- The canteen's days: working days from four weeks back to two weeks ahead, and today
-- whatever day it is (so that today's order has its menu). k turns the menus round.
CREATE TEMPORARY TABLE demo_day (d DATE NOT NULL PRIMARY KEY, k INT NOT NULL);
INSERT INTO demo_day (d, k)
SELECT x.d, TO_DAYS(x.d)
FROM (SELECT CURDATE() - INTERVAL 28 DAY + INTERVAL seq DAY AS d FROM seq_0_to_42) x
WHERE (WEEKDAY(x.d) < 5 AND x.d NOT IN (@hol_past, @hol_next)) OR x.d = @work_sat OR x.d = CURDATE();

-- ---------------------------------------------------------------------------------------
-- Dishes, by kind: 1-6 porridge, 7-12 breakfast, 13-20 salads, 21-28 soups, 29-38 main
-- courses, 39-45 side dishes, 46-52 drinks, 53-58 pastry, 59-60 bread, 61-63 fruit.
INSERT INTO nm (nomer_nm, name, del) VALUES
  (1, 'Каша овсяная молочная с маслом', 0), (2, 'Каша рисовая молочная', 0),
  (3, 'Каша гречневая молочная', 0), (4, 'Каша манная молочная', 0),
  (5, 'Каша пшённая с тыквой', 0), (6, 'Каша «Дружба» молочная', 0),
  (7, 'Омлет натуральный', 0), (8, 'Сырники со сметаной', 0),
  (9, 'Запеканка творожная со сгущённым молоком', 0), (10, 'Бутерброд с сыром', 0),
  (11, 'Бутерброд с маслом', 0), (12, 'Блинчики с повидлом', 0),
  (13, 'Салат из свежей капусты с морковью', 0), (14, 'Винегрет овощной', 0),
  (15, 'Салат из свёклы с чесноком', 0), (16, 'Салат «Витаминный»', 0),
  (17, 'Огурец свежий порционный', 0), (18, 'Помидор свежий порционный', 0),
  (19, 'Салат из моркови с яблоком', 0), (20, 'Икра кабачковая', 0),
  (21, 'Суп гороховый', 0), (22, 'Борщ со сметаной', 0),
  (23, 'Щи из свежей капусты', 0), (24, 'Суп куриный с вермишелью', 0),
  (25, 'Рассольник ленинградский', 0), (26, 'Суп картофельный с клёцками', 0),
  (27, 'Суп рыбный', 0), (28, 'Суп-лапша домашняя', 0),
  (29, 'Котлета мясная', 0), (30, 'Тефтели в томатном соусе', 0),
  (31, 'Гуляш из говядины', 0), (32, 'Курица отварная', 0),
  (33, 'Рыба запечённая', 0), (34, 'Биточки рыбные', 0),
  (35, 'Печень по-строгановски', 0), (36, 'Плов с курицей', 0),
  (37, 'Голубцы ленивые', 0), (38, 'Зразы мясные с яйцом', 0),
  (39, 'Картофельное пюре', 0), (40, 'Макароны отварные', 0),
  (41, 'Рис отварной', 0), (42, 'Гречка рассыпчатая', 0),
  (43, 'Капуста тушёная', 0), (44, 'Рагу из овощей', 0),
  (45, 'Перловка отварная', 0),
  (46, 'Чай с сахаром', 0), (47, 'Чай с лимоном', 0),
  (48, 'Какао с молоком', 0), (49, 'Компот из сухофруктов', 0),
  (50, 'Кисель ягодный', 0), (51, 'Компот из свежих яблок', 0),
  (52, 'Сок яблочный', 0),
  (53, 'Булочка с маком', 0), (54, 'Пирожок с капустой', 0),
  (55, 'Ватрушка с творогом', 0), (56, 'Кекс столичный', 0),
  (57, 'Булочка сдобная', 0), (58, 'Пирожок с повидлом', 0),
  (59, 'Хлеб пшеничный', 0), (60, 'Хлеб ржаной', 0),
  (61, 'Яблоко', 0), (62, 'Банан', 0), (63, 'Груша', 0),
  (64, 'Шницель рубленый', 1);   -- taken off the list

-- ---------------------------------------------------------------------------------------
-- The menu of every canteen day: the offered set meals, then three single dishes.
-- Within a date the items come in the order of their nomer_dm.
-- (Names compared with dm.name below are converted to cp1251: ELT() of UTF-8 literals
-- does not mix with the table's collation by itself.)

-- Breakfast: porridge, a second course, a hot drink.
INSERT INTO dm (date, name, cena, nm1, nm2, nm3, nm4, nm5)
SELECT d, 'Комплекс №1', 92.50, 1 + k MOD 6, 7 + k MOD 6, 46 + k MOD 3, NULL, NULL
FROM demo_day ORDER BY d;

-- Full lunch: salad, soup, main course, side dish, drink.
INSERT INTO dm (date, name, cena, nm1, nm2, nm3, nm4, nm5)
SELECT d, 'Комплекс №2', 148.00, 13 + k MOD 8, 21 + k MOD 8, 29 + k MOD 10, 39 + k MOD 7, 49 + k MOD 3
FROM demo_day ORDER BY d;

-- Lunch without salad: soup, main course, side dish, bread.
INSERT INTO dm (date, name, cena, nm1, nm2, nm3, nm4, nm5)
SELECT d, 'Комплекс №3', 126.00, 21 + (k + 3) MOD 8, 29 + (k + 4) MOD 10, 39 + (k + 2) MOD 7, 59 + k MOD 2, NULL
FROM demo_day ORDER BY d;

-- Afternoon snack: pastry, drink, fruit.
INSERT INTO dm (date, name, cena, nm1, nm2, nm3, nm4, nm5)
SELECT d, 'Комплекс №5', 64.00, 53 + k MOD 6, 46 + (k + 1) MOD 7, 61 + k MOD 3, NULL, NULL
FROM demo_day ORDER BY d;

-- Single dishes.
INSERT INTO dm (date, name, cena, nm1)
SELECT d, (SELECT name FROM nm WHERE nomer_nm = 53 + (k + 2) MOD 6), 28.00, 53 + (k + 2) MOD 6
FROM demo_day ORDER BY d;
INSERT INTO dm (date, name, cena, nm1)
SELECT d, 'Сок яблочный', 35.00, 52 FROM demo_day ORDER BY d;
INSERT INTO dm (date, name, cena, nm1)
SELECT d, (SELECT name FROM nm WHERE nomer_nm = 61 + (k + 1) MOD 3), 30.00, 61 + (k + 1) MOD 3
FROM demo_day ORDER BY d;

-- ---------------------------------------------------------------------------------------
-- Kinds of receipt.
INSERT INTO vp (nomer_vp, name, del) VALUES
  (1, 'Наличные', 0),
  (2, 'Банковская карта', 0),
  (3, 'Перевод Сбербанк Онлайн', 0),
  (4, 'Безналичный платёж', 0),
  (5, 'Компенсация из бюджета', 0),
  (6, 'Терминал (старый)', 1);

-- ---------------------------------------------------------------------------------------
-- Pupils. The demo pupil first, then the sister (same address, class 2А). Their balances
-- are worked out from their ledgers below.
INSERT INTO ls (nomer_ls, name, nomer_em, summa_ostatka, lgotnik, def_kompl, adr_street, adr_home, adr_flat,
                adr_npunkt, mob_phone, sms_info, nomer_vk, user, del)
VALUES ('170045', 'Соколов Дмитрий Андреевич', 12345678, 1250.50, '0', 'Комплекс №2', 'Ленина', '12', '34',
        'г. Северогорск', '9123456789', '1', 7, 'Ученик', 0),
       ('170061', 'Соколова Анна Андреевна', 10987654, 0.00, '0', 'Комплекс №1', 'Ленина', '12', '34',
        'г. Северогорск', '9123456789', '0', 3, 'Родитель', 0);

-- Classmates and the rest of the school: accounts 170001 to 170060 (170045 is taken).
INSERT INTO ls (nomer_ls, name, nomer_em, summa_ostatka, lgotnik, def_kompl, adr_street, adr_home, adr_flat,
                adr_npunkt, mob_phone, sms_info, nomer_vk, user, del)
SELECT CONCAT('1700', LPAD(seq, 2, '0')),
       CONCAT(ELT(1 + (seq * 7) MOD 25, 'Иванов', 'Петров', 'Смирнов', 'Кузнецов', 'Попов', 'Васильев',
                  'Соколов', 'Михайлов', 'Новиков', 'Фёдоров', 'Морозов', 'Волков', 'Алексеев', 'Лебедев',
                  'Семёнов', 'Егоров', 'Павлов', 'Козлов', 'Степанов', 'Николаев', 'Орлов', 'Андреев',
                  'Макаров', 'Никитин', 'Захаров'),
              IF(seq MOD 2 = 0, 'а', ''), ' ',
              IF(seq MOD 2 = 0,
                 ELT(1 + (seq * 3) MOD 10, 'Анна', 'Мария', 'Дарья', 'Полина', 'Екатерина', 'Софья',
                     'Виктория', 'Анастасия', 'Елизавета', 'Ксения'),
                 ELT(1 + (seq * 3) MOD 10, 'Алексей', 'Дмитрий', 'Максим', 'Иван', 'Артём', 'Никита',
                     'Михаил', 'Егор', 'Кирилл', 'Андрей')),
              ' ',
              ELT(1 + (seq * 5) MOD 8, 'Сергеев', 'Александров', 'Андреев', 'Владимиров', 'Игорев',
                  'Николаев', 'Викторов', 'Олегов'),
              IF(seq MOD 2 = 0, 'на', 'ич')),
       IF(seq MOD 10 = 0, 0, 20000000 + seq * 13579),
       ROUND(((seq * 3779) MOD 300000) / 100 - 500, 2),
       IF(seq MOD 6 = 0, '1', '0'),
       ELT(1 + seq MOD 5, 'Комплекс №1', 'Комплекс №2', 'Комплекс №3', 'Комплекс №5', 'Свободный выбор'),
       IF(seq MOD 7 = 0,
          ELT(1 + seq MOD 12, 'Центральная', 'Школьная', 'Садовая', 'Молодёжная', 'Лесная', 'Полевая',
              'Набережная', 'Советская', 'Мира', 'Новая', 'Луговая', 'Речная'),
          ELT(1 + seq MOD 20, 'Ленина', 'Гагарина', 'Пушкина', 'Чехова', 'Лермонтова', 'Гоголя', 'Кирова',
              'Первомайская', 'Строителей', 'Заводская', 'Комсомольская', 'Северная', 'Южная', 'Почтовая',
              'Вокзальная', 'Космонавтов', 'Парковая', 'Цветочная', 'Юбилейная', 'Дружбы')),
       CAST(1 + (seq * 11) MOD 40 AS CHAR),
       IF(seq MOD 7 = 0 OR seq MOD 3 = 0, '', CAST(1 + (seq * 37) MOD 120 AS CHAR)),
       IF(seq MOD 7 = 0, ELT(1 + seq MOD 3, 'с. Ивановка', 'д. Берёзовка', 'п. Лесной'), 'г. Северогорск'),
       IF(seq MOD 9 = 0, '', CONCAT('9', LPAD((seq * 7919123) MOD 1000000000, 9, '0'))),
       CAST(seq MOD 3 AS CHAR),
       1 + seq MOD 13,
       IF(seq MOD 4 = 0, 'Родитель', 'Ученик'),
       IF(seq = 60, 1, 0)
FROM seq_1_to_60
WHERE seq <> 45;

-- ---------------------------------------------------------------------------------------
-- Receipts of the demo pupil over the last three months.
INSERT INTO dp (nomer_ls, nomer_vp, date, summa_dp, comment, del) VALUES
  ('170045', 3, CURDATE() - INTERVAL 2 DAY, 1000.00, 'Пополнение через Сбербанк Онлайн', 0),
  ('170045', 1, CURDATE() - INTERVAL 9 DAY, 500.00, 'Внесено в кассу школы', 0),
  ('170045', 2, CURDATE() - INTERVAL 16 DAY, 1500.00, 'Оплата картой в терминале столовой', 0),
  ('170045', 3, CURDATE() - INTERVAL 23 DAY, 750.00, 'Платёж № 4839215', 0),
  ('170045', 5, CURDATE() - INTERVAL 30 DAY, 320.00, 'Компенсация за прошлый месяц', 0),
  ('170045', 1, CURDATE() - INTERVAL 37 DAY, 300.00, 'Внесено в кассу школы', 0),
  ('170045', 4, CURDATE() - INTERVAL 44 DAY, 2000.00, 'Перечисление с работы родителя', 0),
  ('170045', 2, CURDATE() - INTERVAL 51 DAY, 1200.00, 'Оплата картой в терминале столовой', 0),
  ('170045', 3, CURDATE() - INTERVAL 58 DAY, 800.00, 'Платёж № 4711873', 0),
  ('170045', 1, CURDATE() - INTERVAL 66 DAY, 450.00, NULL, 0),
  ('170045', 3, CURDATE() - INTERVAL 73 DAY, 1000.00, 'Пополнение через Сбербанк Онлайн', 0),
  ('170045', 5, CURDATE() - INTERVAL 81 DAY, 320.00, 'Компенсация за прошлый месяц', 0),
  ('170045', 1, CURDATE() - INTERVAL 88 DAY, 650.00, 'Внесено в кассу школы', 0),
  ('170045', 1, CURDATE() - INTERVAL 20 DAY, 100.00, 'Ошибочный платёж, сторнирован', 1);

-- The sister's receipts: fewer than her lunches of the last two weeks cost.
INSERT INTO dp (nomer_ls, nomer_vp, date, summa_dp, comment, del) VALUES
  ('170061', 1, CURDATE() - INTERVAL 20 DAY, 400.00, 'Внесено в кассу школы', 0),
  ('170061', 3, CURDATE() - INTERVAL 13 DAY, 250.00, 'Пополнение через Сбербанк Онлайн', 0),
  ('170061', 3, CURDATE() - INTERVAL 6 DAY, 150.00, 'Пополнение через Сбербанк Онлайн', 0);

-- A few receipts of other pupils, so that the demo pupil's ledger is not the whole table.
INSERT INTO dp (nomer_ls, nomer_vp, date, summa_dp, comment, del)
SELECT CONCAT('1700', LPAD(seq, 2, '0')), 1 + seq MOD 5, CURDATE() - INTERVAL (seq MOD 40) DAY,
       100 * (1 + seq MOD 12), NULL, 0
FROM seq_1_to_59 WHERE seq <> 45;

-- ---------------------------------------------------------------------------------------
-- Orders of the demo pupil: one set meal on every past canteen day, now and then a single
-- dish as well, one day cancelled, and today's order still waiting.
SET @sick = (SELECT MIN(d) FROM demo_day WHERE d >= CURDATE() - INTERVAL 8 DAY);

INSERT INTO ds (nomer_ls, nomer_dm, date, summa_ds, status, comment, del)
SELECT '170045', dm.nomer_dm, dm.date,
       IF(t.d = @sick, 0.00, dm.cena),
       IF(t.d = @sick, 'Отменен', 'Выполнен'),
       IF(t.d = @sick, 'Болел, заказ отменён родителем',
          ELT(1 + t.k MOD 4, 'Списано по карте', 'Комплекс по умолчанию', NULL, 'Списано по карте')),
       0
FROM demo_day t
JOIN dm ON dm.date = t.d AND NOT dm.del
       AND dm.name = CONVERT(ELT(1 + t.k MOD 5, 'Комплекс №2', 'Комплекс №2', 'Комплекс №1', 'Комплекс №2',
                                 'Комплекс №3') USING cp1251)
WHERE t.d < CURDATE()
ORDER BY t.d;

INSERT INTO ds (nomer_ls, nomer_dm, date, summa_ds, status, comment, del)
SELECT '170045', dm.nomer_dm, dm.date, dm.cena, 'Выполнен', 'Покупка на перемене', 0
FROM dm
WHERE dm.date < CURDATE() AND dm.date >= CURDATE() - INTERVAL 28 DAY AND dm.date <> @sick
  AND dm.name = 'Сок яблочный' AND TO_DAYS(dm.date) MOD 3 = 0
ORDER BY dm.date;

INSERT INTO ds (nomer_ls, nomer_dm, date, summa_ds, status, comment, del)
SELECT '170045', nomer_dm, date, cena, 'Ожидает', 'Заказ на сегодня', 0
FROM dm WHERE date = CURDATE() AND name = 'Комплекс №2';

-- The sister's orders: "Комплекс №1" served on every canteen day of the last two weeks
-- (9 or 10 days, 832.50 or 925.00 roubles: more than her receipts), and one waiting for
-- the next working day, which her negative balance does not cover.
SET @next_day = (SELECT MIN(d) FROM demo_day WHERE d > CURDATE());

INSERT INTO ds (nomer_ls, nomer_dm, date, summa_ds, status, comment, del)
SELECT '170061', dm.nomer_dm, dm.date, dm.cena, 'Выполнен', 'Списано по карте', 0
FROM demo_day t
JOIN dm ON dm.date = t.d AND NOT dm.del AND dm.name = 'Комплекс №1'
WHERE t.d < CURDATE() AND t.d >= CURDATE() - INTERVAL 14 DAY
ORDER BY t.d;

INSERT INTO ds (nomer_ls, nomer_dm, date, summa_ds, status, comment, del)
SELECT '170061', nomer_dm, date, cena, 'Ожидает', 'Заказ родителя', 0
FROM dm WHERE date = @next_day AND name = 'Комплекс №1';

-- The stored balances: live receipts less served write-offs. The demo pupil's is 3 roubles
-- short of that, as after a payment the school's own system never booked: the statement of
-- movements shows its discrepancy warning. The ledgers depend on the day of loading, so the
-- balances are worked out from them.
UPDATE ls SET summa_ostatka =
    (SELECT COALESCE(SUM(dp.summa_dp), 0) FROM dp JOIN vp ON vp.nomer_vp = dp.nomer_vp
      WHERE dp.nomer_ls = ls.nomer_ls AND NOT dp.del AND NOT vp.del)
  - (SELECT COALESCE(SUM(ds.summa_ds), 0) FROM ds JOIN dm ON dm.nomer_dm = ds.nomer_dm
      WHERE ds.nomer_ls = ls.nomer_ls AND ds.status = 'Выполнен' AND NOT ds.del AND NOT dm.del)
  - IF(nomer_ls = '170045', 3.00, 0.00)
WHERE nomer_ls IN ('170045', '170061');

-- Orders of a few classmates for today, for a canteen that has more than one customer.
INSERT INTO ds (nomer_ls, nomer_dm, date, summa_ds, status, comment, del)
SELECT CONCAT('1700', LPAD(s.seq, 2, '0')), dm.nomer_dm, dm.date, dm.cena, 'Ожидает', NULL, 0
FROM seq_1_to_20 s
JOIN dm ON dm.date = CURDATE()
       AND dm.name = CONVERT(ELT(1 + s.seq MOD 4, 'Комплекс №1', 'Комплекс №2', 'Комплекс №3', 'Комплекс №5') USING cp1251);

-- ---------------------------------------------------------------------------------------
-- Address classifier: a town and eleven villages with their streets.
CREATE TEMPORARY TABLE demo_np (
  i INT NOT NULL PRIMARY KEY, name VARCHAR(64) NOT NULL, pindex INT NOT NULL,
  n_ul INT NOT NULL, n_per INT NOT NULL, n_pr INT NOT NULL, n_mkr INT NOT NULL
) DEFAULT CHARSET=utf8mb4;
INSERT INTO demo_np VALUES
  (1, 'г. Северогорск', 452680, 60, 20, 7, 9),
  (2, 'с. Ивановка', 452701, 24, 4, 0, 0),
  (3, 'д. Берёзовка', 452703, 14, 2, 0, 0),
  (4, 'п. Лесной', 452706, 22, 5, 0, 0),
  (5, 'с. Никольское', 452712, 20, 3, 0, 0),
  (6, 'д. Сосновка', 452714, 12, 2, 0, 0),
  (7, 'с. Покровское', 452720, 23, 4, 0, 0),
  (8, 'п. Заречный', 452723, 18, 3, 0, 0),
  (9, 'д. Каменка', 452725, 13, 2, 0, 0),
  (10, 'с. Троицкое', 452731, 21, 3, 0, 0),
  (11, 'д. Ключи', 452734, 12, 2, 0, 0),
  (12, 'п. Новостройка', 452740, 16, 3, 0, 0);

-- Streets ("ул"), the village ones first: a settlement takes the first n_ul of them.
CREATE TEMPORARY TABLE demo_ul (i INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(64) NOT NULL) DEFAULT CHARSET=utf8mb4;
INSERT INTO demo_ul (name) VALUES
  ('Центральная'), ('Школьная'), ('Садовая'), ('Молодёжная'), ('Лесная'), ('Полевая'), ('Набережная'),
  ('Советская'), ('Мира'), ('Новая'), ('Луговая'), ('Речная'), ('Зелёная'), ('Колхозная'), ('Заречная'),
  ('Победы'), ('Пролетарская'), ('Совхозная'), ('Рабочая'), ('Октябрьская'), ('Ленина'), ('Гагарина'),
  ('Солнечная'), ('Берёзовая'),
  ('Пушкина'), ('Чехова'), ('Лермонтова'), ('Гоголя'), ('Кирова'), ('Первомайская'), ('Строителей'),
  ('Заводская'), ('Комсомольская'), ('Северная'), ('Южная'), ('Восточная'), ('Западная'), ('Почтовая'),
  ('Вокзальная'), ('Жукова'), ('Космонавтов'), ('Парковая'), ('Цветочная'), ('Сиреневая'), ('Юбилейная'),
  ('Дружбы'), ('Маяковского'), ('Толстого'), ('Некрасова'), ('Свердлова'), ('Чапаева'), ('Фрунзе'),
  ('Калинина'), ('Дзержинского'), ('Мичурина'), ('Островского'), ('Горького'), ('Суворова'),
  ('Кутузова'), ('Тургенева');

CREATE TEMPORARY TABLE demo_per (i INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(64) NOT NULL) DEFAULT CHARSET=utf8mb4;
INSERT INTO demo_per (name) VALUES
  ('Школьный'), ('Садовый'), ('Речной'), ('Почтовый'), ('Тихий'), ('Кооперативный'), ('Учительский'),
  ('Банный'), ('Глухой'), ('Овражный'), ('Кузнечный'), ('Полевой'), ('Лесной'), ('Трудовой'),
  ('Зелёный'), ('Ключевой'), ('Светлый'), ('Майский'), ('Озёрный'), ('Песчаный');

CREATE TEMPORARY TABLE demo_pr (i INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(64) NOT NULL) DEFAULT CHARSET=utf8mb4;
INSERT INTO demo_pr (name) VALUES
  ('Ленина'), ('Мира'), ('Победы'), ('Октябрьский'), ('Строителей'), ('Комсомольский'), ('Металлургов');

CREATE TEMPORARY TABLE demo_mkr (i INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(64) NOT NULL) DEFAULT CHARSET=utf8mb4;
INSERT INTO demo_mkr (name) VALUES
  ('Северный'), ('Южный'), ('Солнечный'), ('Звёздный'), ('Юбилейный'), ('Молодёжный'), ('1-й'), ('2-й'), ('3-й');

-- The town spreads over ten post offices; a village has one.
INSERT INTO kladr_g (npunkt, street, sokr, pindex, del)
SELECT np.name, s.name, 'ул', CAST(np.pindex + IF(np.i = 1, s.i MOD 10, 0) AS CHAR), 0
FROM demo_np np JOIN demo_ul s ON s.i <= np.n_ul ORDER BY np.i, s.i;
INSERT INTO kladr_g (npunkt, street, sokr, pindex, del)
SELECT np.name, s.name, 'пер', CAST(np.pindex + IF(np.i = 1, (s.i * 3) MOD 10, 0) AS CHAR), 0
FROM demo_np np JOIN demo_per s ON s.i <= np.n_per ORDER BY np.i, s.i;
INSERT INTO kladr_g (npunkt, street, sokr, pindex, del)
SELECT np.name, s.name, 'пр-кт', CAST(np.pindex + (s.i * 7) MOD 10 AS CHAR), 0
FROM demo_np np JOIN demo_pr s ON s.i <= np.n_pr ORDER BY np.i, s.i;
INSERT INTO kladr_g (npunkt, street, sokr, pindex, del)
SELECT np.name, s.name, 'мкр', CAST(np.pindex + (s.i * 3) MOD 10 AS CHAR), 0
FROM demo_np np JOIN demo_mkr s ON s.i <= np.n_mkr ORDER BY np.i, s.i;

-- The rest of the district: more settlements of the same region, a few thousand streets in
-- all. Some old entries lack the abbreviation or the postal index (the classifier never lists
-- those), a few are marked deleted.
CREATE TEMPORARY TABLE demo_vil (i INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(64) NOT NULL) DEFAULT CHARSET=utf8mb4;
INSERT INTO demo_vil (name) VALUES
  ('Александровка'), ('Алексеевка'), ('Андреевка'), ('Архангельское'), ('Богородское'), ('Болдино'), ('Большие Ключи'),
  ('Борисовка'), ('Веселовка'), ('Вознесенское'), ('Воскресенское'), ('Вязовка'), ('Высокое'), ('Горки'), ('Гремячево'),
  ('Дмитриевка'), ('Долгое'), ('Дубки'), ('Дубровка'), ('Ермолино'), ('Жуково'), ('Запрудное'), ('Знаменка'),
  ('Зубово'), ('Ильинское'), ('Казанка'), ('Калиновка'), ('Кириловка'), ('Клёновка'), ('Константиновка'), ('Красное'),
  ('Крутое'), ('Кузьминка'), ('Липовка'), ('Луговое'), ('Малиновка'), ('Марьино'), ('Масловка'), ('Медведево'),
  ('Михайловка'), ('Нагорное'), ('Некрасовка'), ('Новосёлки'), ('Ольховка'), ('Орловка'), ('Павловка'), ('Петровка'),
  ('Подгорное'), ('Полянка'), ('Преображенское'), ('Раздолье'), ('Родники'), ('Рождествено'), ('Рябиновка'), ('Семёновка'),
  ('Скородумовка'), ('Спасское'), ('Степановка'), ('Сухаревка'), ('Тимофеевка'), ('Успенское'), ('Фёдоровка'), ('Холмы'),
  ('Черёмушки'), ('Шишкино'), ('Юрьевка'), ('Яблоневка'), ('Ягодное');
INSERT INTO kladr_g (npunkt, street, sokr, pindex, del)
SELECT CONCAT(ELT(1 + v.i MOD 4, 'с. ', 'д. ', 'п. ', 'х. '), v.name), s.name,
       IF((v.i + s.i) MOD 53 = 0, NULL, 'ул'),
       IF((v.i * 7 + s.i) MOD 61 = 0, NULL, CAST(452800 + v.i * 3 AS CHAR)),
       (v.i * 11 + s.i) MOD 97 = 0
FROM demo_vil v JOIN demo_ul s ON s.i <= 20 + v.i MOD 41 ORDER BY v.i, s.i;
INSERT INTO kladr_g (npunkt, street, sokr, pindex, del)
SELECT CONCAT(ELT(1 + v.i MOD 4, 'с. ', 'д. ', 'п. ', 'х. '), v.name), s.name, 'пер',
       CAST(452800 + v.i * 3 AS CHAR), 0
FROM demo_vil v JOIN demo_per s ON s.i <= 2 + v.i MOD 19 ORDER BY v.i, s.i;

DROP TEMPORARY TABLE demo_day, demo_np, demo_ul, demo_per, demo_pr, demo_mkr, demo_vil;
