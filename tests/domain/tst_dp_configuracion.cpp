#include "TestEnv.h"
#include "dp_configuracion.h"

#include <QtTest>

#include <memory>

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
