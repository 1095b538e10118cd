#include <QtTest>
class X : public QObject { Q_OBJECT private slots: void none() { QSKIP("later"); } };
QTEST_MAIN(X)
#include "tst_planning.moc"
