#include "DBobj.h"
#include "QelQuery.h"
#include "ReintentoTrasConflicto.h"
#include "TestEnv.h"

#include <QApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <memory>
#include <optional>

class TestReintentoTrasConflicto : public QObject {
    Q_OBJECT
private slots:
    void blockedWriteEndsWithinTheBound_data();
    void blockedWriteEndsWithinTheBound();
    void reopenedSessionKeepsTheBound_data();
    void reopenedSessionKeepsTheBound();
};

namespace {

// Shorter bounds for one test.
class Plazos {
public:
    explicit Plazos(const conflicto::TPlazos& p) { conflicto::cambioPlazos(p); }
    ~Plazos() { conflicto::cambioPlazos({}); }
    Plazos(const Plazos&) = delete;
    Plazos& operator=(const Plazos&) = delete;
};

int esperaDeLaSesion(DBConn* db) {
    QSqlQuery q(db->SqlDatabase());
    return q.exec("select @@SESSION.innodb_lock_wait_timeout") && q.next() ? q.value(0).toInt()
                                                                           : -1;
}

} // namespace

void TestReintentoTrasConflicto::blockedWriteEndsWithinTheBound_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("esperaPropia");
    const QString e = testenv::currentEngine();
    QTest::newRow("session waiting 90 s") << e << 90;
    QTest::newRow("session waiting a day") << e << 86400;
}

// A save blocked by another connection's row lock tries while its bound allows, each try
// waiting for the lock only the bound's while, whatever the session's own wait, which it gets
// back; then the message. The wait cursor is up from the first try to the last, once.
void TestReintentoTrasConflicto::blockedWriteEndsWithinTheBound() {
    QFETCH(QString, engine);
    QFETCH(int, esperaPropia);
    if (engine != "mariadb")
        QSKIP("the embedded engine has no lock wait of its own");
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO", {"create table T (id integer primary key, n integer)",
                                     "insert into T values (1, 0)"}),
             QString());
    auto db = testenv::openConnection("AMPARO");
    auto otra = testenv::openConnection("AMPARO");
    QVERIFY(db && otra);
    QVERIFY(QSqlQuery(db->SqlDatabase())
                .exec(QString("set session innodb_lock_wait_timeout=%1").arg(esperaPropia)));
    otra->StartTransaction();
    TQelQuery(otra.get()).Ejecuto({"update T set n = 5 where id = 1"});

    const Plazos plazos({1, 4000});
    const int mostrado = FDBWaitCursor->VecesMostrado();
    int intentos = 0;
    QList<int> esperas;
    bool cursor = true;
    QString mensaje;
    try {
        repito_tras_conflicto({db.get()}, [&] {
            ++intentos;
            esperas << esperaDeLaSesion(db.get());
            cursor = cursor && FDBWaitCursor->Activo();
            DBTransaction t(db.get());
            TQelQuery(db.get()).Ejecuto({"update T set n = n + 1 where id = 1"});
            t.commit();
        });
    } catch (const EDatabaseError& e) {
        mensaje = e.message();
    }
    QCOMPARE(mensaje, conflicto::mensajeAgotado());
    // Each try waited its whole bound for the lock: no more tries than fit in the total.
    QVERIFY2(intentos >= 2 && intentos <= 4, qPrintable(QString::number(intentos)));
    QCOMPARE(esperas, QList<int>(intentos, 1));
    QVERIFY(cursor);
    QCOMPARE(FDBWaitCursor->VecesMostrado(), mostrado + 1);
    QVERIFY(!FDBWaitCursor->Activo());
    QCOMPARE(esperaDeLaSesion(db.get()), esperaPropia);

    // Once the other connection lets go, the same work is done at its first try.
    otra->Rollback();
    intentos = 0;
    repito_tras_conflicto({db.get()}, [&] {
        ++intentos;
        DBTransaction t(db.get());
        TQelQuery(db.get()).Ejecuto({"update T set n = n + 1 where id = 1"});
        t.commit();
    });
    QCOMPARE(intentos, 1);
    QCOMPARE(fixture.value("AMPARO", "select n from T"), QString("1"));
}

void TestReintentoTrasConflicto::reopenedSessionKeepsTheBound_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("anidada");
    const QString e = testenv::currentEngine();
    QTest::newRow("bound once") << e << false;
    QTest::newRow("bound again inside") << e << true;
}

// A connection lost and opened again while its wait is bounded (a send command that lost the
// server) keeps the bound on its new session, and gets the new session's usual wait back at
// the end without a failure.
void TestReintentoTrasConflicto::reopenedSessionKeepsTheBound() {
    QFETCH(QString, engine);
    QFETCH(bool, anidada);
    if (engine != "mariadb")
        QSKIP("the embedded engine has no lock wait of its own");
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    const int usual = esperaDeLaSesion(db.get());
    QVERIFY(usual > 15);
    const auto leo = [&] {
        TQelQuery q(db.get());
        q.Abro({"select @@SESSION.innodb_lock_wait_timeout as n"});
        return q.FieldByName("n").AsInteger();
    };
    {
        const TEsperaAcotada acotada(db.get());
        QCOMPARE(esperaDeLaSesion(db.get()), 15);
        const unsigned aperturas = db->aperturas();
        QCOMPARE(fixture.killConnection(db.get()), QString());
        // A read runs again on the connection opened again.
        QCOMPARE(leo(), 15);
        QCOMPARE(db->aperturas(), aperturas + 1);
        if (anidada) {
            {
                const TEsperaAcotada dentro(db.get());
                QCOMPARE(leo(), 15);
            }
            QCOMPARE(leo(), 15);
        }
    }
    QCOMPARE(leo(), usual);
}

QTEST_MAIN(TestReintentoTrasConflicto)
#include "tst_ReintentoTrasConflicto.moc"
