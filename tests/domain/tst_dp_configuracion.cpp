#include "DosEstaciones.h"
#include "QelQuery.h"
#include "TestEnv.h"
#include "TransaccionAjena.h"
#include "dp_configuracion.h"

#include <QScopeGuard>
#include <QtTest>

#include <memory>
#include <mutex>

namespace {

const QString kCarga005 =
    QStringLiteral("create table CARGA005 (ruc varchar(12), mail_dna varchar(100), lugar "
                   "varchar(20), usar_firmador_externo integer, Id_firmador_externo integer, "
                   "Addr_firmador_externo varchar(100), UserDna varchar(50), PassDna varchar(50))");

} // namespace

class TestConfiguracion : public QObject {
    Q_OBJECT
private slots:
    void emptyTableInsertsThenUpdates_data() { testenv::addEngineColumn(); }
    void emptyTableInsertsThenUpdates();
    void loadsRowAndAddsDepositOnce_data() { testenv::addEngineColumn(); }
    void loadsRowAndAddsDepositOnce();
    void twoFirstSavesAtOnce_data() { testenv::addEngineColumn(); }
    void twoFirstSavesAtOnce();
    void deadlockStartsOver_data() { testenv::addEngineColumn(); }
    void deadlockStartsOver();
};

void TestConfiguracion::emptyTableInsertsThenUpdates() {
    QFETCH(QString, engine);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO", kCarga005), QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    __configuracion c(db.get());
    QVERIFY(!c.cargo());
    QCOMPARE(c.Ruc, QString());
    QVERIFY(!c.zonaFranca);
    c.Ruc = QStringLiteral("210000000019");
    c.Lugar = QStringLiteral("mvd");
    c.Mail_Dna = QStringLiteral("o'neill@example.com");
    c.UserDna = QStringLiteral("usuario");
    c.PassDna = QStringLiteral("cl\\ave'");
    c.Deposito = QStringLiteral("12");
    c.zonaFranca = true;
    c.salvo();
    QCOMPARE(fixture.value("AMPARO", "select count(*) from CARGA005"), QStringLiteral("1"));
    QCOMPARE(fixture.exec("AMPARO", "update CARGA005 set usar_firmador_externo=1, "
                                    "Id_firmador_externo=2, Addr_firmador_externo='http://x'"),
             QString());
    c.salvo();
    QCOMPARE(fixture.value("AMPARO", "select count(*) from CARGA005"), QStringLiteral("1"));

    __configuracion d(db.get());
    QVERIFY(d.cargo());
    QCOMPARE(d.Ruc, c.Ruc);
    QCOMPARE(d.Lugar, c.Lugar);
    QCOMPARE(d.Mail_Dna, c.Mail_Dna);
    QCOMPARE(d.UserDna, c.UserDna);
    QCOMPARE(d.PassDna, c.PassDna);
    QCOMPARE(d.Deposito, c.Deposito);
    QVERIFY(d.zonaFranca);
    // The program never writes the external-signer columns.
    QVERIFY(d.usar_firmador_externo);
    QCOMPARE(d.Id_firmador_externo, 2);
    QCOMPARE(d.Addr_firmador_externo, QStringLiteral("http://x"));
    QVERIFY(!d.cod_cli_oblig);
}

// Two stations that both found the table empty save the settings at the same moment: one row,
// holding the whole of one station's save (the last one), and neither station fails.
void TestConfiguracion::twoFirstSavesAtOnce() {
    QFETCH(QString, engine);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO", kCarga005), QString());
    {
        auto db = testenv::openConnection("AMPARO");
        QVERIFY(db);
        __configuracion columnas(db.get());
        QVERIFY(!columnas.cargo());
    }
    for (int ronda = 0; ronda < 12; ++ronda) {
        QCOMPARE(fixture.exec("AMPARO", "delete from CARGA005"), QString());
        DosEstaciones estaciones;
        estaciones.corro([&](int yo, DBConn* db) {
            std::unique_ptr<__configuracion> c;
            {
                std::lock_guard<std::mutex> l(estaciones.cerrojo());
                c = std::make_unique<__configuracion>(db);
            }
            if (c->cargo())
                throw EDatabaseError("la tabla no estaba vacía");
            c->Ruc = QString("21000000001%1").arg(yo);
            c->Lugar = QString("lugar %1").arg(yo);
            c->Mail_Dna = QString("estacion%1@example.com").arg(yo);
            c->Deposito = QString::number(yo);
            estaciones.encuentro(yo);
            c->salvo();
        });
        const QStringList& fallas = estaciones.fallas;
        QVERIFY2(fallas.isEmpty(), qPrintable(fallas.join("; ")));
        const QStringList filas =
            fixture.rows("AMPARO", "select ruc, lugar, mail_dna, deposito from CARGA005");
        QCOMPARE(filas.size(), 1);
        const QString yo = filas.first().right(1);
        QCOMPARE(filas.first(),
                 QString("21000000001%1 | lugar %1 | estacion%1@example.com | %1").arg(yo));
    }
}

// The server breaks a deadlock between the settings' save and another program's transaction by
// undoing the save: the save starts over once the other program is done, and every row holds
// what the user saved; the server's message never reaches the user.
void TestConfiguracion::deadlockStartsOver() {
    QFETCH(QString, engine);
    if (engine != "mariadb")
        QSKIP("the embedded engine runs one writer at a time: its writers never deadlock");
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO", kCarga005), QString());
    QCOMPARE(fixture.exec("AMPARO", TransaccionAjena::crear_peso()), QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    __configuracion c(db.get());
    QVERIFY(!c.cargo());
    c.Ruc = QStringLiteral("210000000019");
    c.Lugar = QStringLiteral("del programa");
    int intentos = 0;
    setStatementTap([&](const QString& t) {
        if (t.startsWith("update CARGA005 set"))
            ++intentos;
    });
    const auto sinEscucha = qScopeGuard([] { setStatementTap({}); });
    // The save inserts its row and then waits to update the other program's new one; the other
    // program then asks for the save's row.
    TransaccionAjena otra({"insert into CARGA005 (ruc) values ('AJENA')"}, "update CARGA005 set",
                          {"update CARGA005 set lugar='ajena' where 1=1"});
    QString error;
    try {
        c.salvo();
    } catch (const EDatabaseError& e) {
        error = e.message();
    }
    QCOMPARE(otra.termino(), QString());
    QVERIFY(otra.vioEspera());
    QCOMPARE(error, QString());
    QCOMPARE(intentos, 2);
    // The other program's row may have been committed before the second try read the table or
    // after: either way the save's update reaches every row.
    const QStringList filas = fixture.rows("AMPARO", "select ruc, lugar from CARGA005");
    QVERIFY(!filas.isEmpty());
    for (const QString& fila : filas)
        QCOMPARE(fila, QString("210000000019 | del programa"));
}

void TestConfiguracion::loadsRowAndAddsDepositOnce() {
    QFETCH(QString, engine);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO", {kCarga005, "alter table CARGA005 add zonaFranca int",
                                     "insert into CARGA005 (ruc, usar_firmador_externo, "
                                     "zonaFranca) values ('1', 2, 2)"}),
             QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    __configuracion c(db.get()); // the free-zone column is there: nothing is added
    QVERIFY(c.cargo());
    QVERIFY(!c.usar_firmador_externo);
    QVERIFY(!c.zonaFranca);
    QCOMPARE(c.Deposito, QString());
    QCOMPARE(fixture.exec("AMPARO", "update CARGA005 set deposito='7'"), QString());
    QVERIFY(c.cargo());
    QCOMPARE(c.Deposito, QStringLiteral("7"));
    __configuracion again(db.get());
    QVERIFY(again.cargo());
    QCOMPARE(again.Deposito, QStringLiteral("7"));
}

QTEST_GUILESS_MAIN(TestConfiguracion)
#include "tst_dp_configuracion.moc"
