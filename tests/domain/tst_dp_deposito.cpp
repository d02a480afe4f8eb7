/*
 * Exercises Tdeposito against the demo ADUANA_DEPO database, once per engine: exact lookups by
 * name and code, filling combo boxes, picking the default deposit, loading one deposit with its
 * FTP settings, and adding, updating and deleting deposit rows. Each test builds a fresh Demo
 * fixture, opens a connection and builds a Tdeposito on it. The object answers lookups from a copy
 * it reads when built. Writes go straight to the database, and the copy shows them only after
 * actualizarDataSet. The last tests check that a refused write rolls everything back and that a
 * missing table leaves the lookups answering empty.
 */
#include "TestEnv.h"
#include "WidgetText.h"
#include "dp_deposito.h"

#include <QComboBox>
#include <QTest>

#include <memory>

namespace {

// Makes an insert of one deposit name fail inside the database.
QStringList disparadorQueFalla(const TestDb& fx) {
    // MariaDB refuses the row with SIGNAL inside a BEGIN...END body; the other branch uses the
    // embedded engine's WHEN clause and raise(abort). Either way, only an insert whose name is
    // 'FALLA' fails.
    if (fx.isMariaDb())
        return {"create trigger dua14_falla before insert on DUA00014 for each row begin "
                "if new.nombre = 'FALLA' then signal sqlstate '45000' set message_text = "
                "'falla'; end if; end"};
    return {"create trigger dua14_falla before insert on DUA00014 when new.nombre = 'FALLA' "
            "begin select raise(abort, 'falla'); end"};
}

} // namespace

// Every slot's data function adds the engine column, so each test runs once for each configured
// engine.
class TestDeposito : public QObject {
    Q_OBJECT
private slots:
    void codigoPorNombreExacto_data();
    void codigoPorNombreExacto();
    void respuestasDeLaCopia_data() { testenv::addEngineColumn(); }
    void respuestasDeLaCopia();
    void listas_data();
    void listas();
    void porDefectoGanaElUltimo_data() { testenv::addEngineColumn(); }
    void porDefectoGanaElUltimo();
    void depositoActualYFtp_data() { testenv::addEngineColumn(); }
    void depositoActualYFtp();
    void ftpQueNoSeGuardaNoDejaNada_data() { testenv::addEngineColumn(); }
    void ftpQueNoSeGuardaNoDejaNada();
    void altaDeRecinto_data() { testenv::addEngineColumn(); }
    void altaDeRecinto();
    void altaQueFallaNoCambiaNada_data() { testenv::addEngineColumn(); }
    void altaQueFallaNoCambiaNada();
    void tablaIlegibleDejaCopiaInactiva_data() { testenv::addEngineColumn(); }
    void tablaIlegibleDejaCopiaInactiva();
};

void TestDeposito::codigoPorNombreExacto_data() {
    testenv::addEngineColumn();
}

void TestDeposito::codigoPorNombreExacto() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    Tdeposito d(db.get());
    // Name matching is exact: a change of case, a leading or trailing space, a code written as
    // text, or an empty name all give 0.
    const QList<QPair<QString, int>> casos{{"DEPOSITO DEMO", 41},
                                           {"DEPOSITO PUERTO", 42},
                                           {"deposito demo", 0},
                                           {"DEPOSITO DEMO ", 0},
                                           {" DEPOSITO DEMO", 0},
                                           {"41", 0},
                                           {"", 0}};
    for (const auto& [nombre, codigo] : casos)
        QVERIFY2(d.doy_codigo(nombre) == codigo, qPrintable(nombre));
    // doy_nombre takes the code as an int or as text; an unknown code or non-numeric text gives an
    // empty name.
    QCOMPARE(d.doy_nombre(60), QString("ZONA FRANCA DEMO"));
    QCOMPARE(d.doy_nombre(QString("42")), QString("DEPOSITO PUERTO"));
    QCOMPARE(d.doy_nombre(99), QString());
    QCOMPARE(d.doy_nombre(QString("x")), QString());
}

void TestDeposito::respuestasDeLaCopia() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    // The flags are set before the Tdeposito is built, so the copy it reads already holds them.
    QCOMPARE(fx.exec("ADUANA_DEPO", "update DUA00014 set facturacion=1, desglose=2 where "
                                    "codigo=42"),
             QString());
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    Tdeposito d(db.get());
    QCOMPARE(d.doy_aduana(60), 2);
    QCOMPARE(d.doy_aduana(99), 0);
    // Customs 1 has DEPOSITO DEMO as its default deposit; customs 2 has none, so the answer is
    // empty.
    QCOMPARE(d.doy_defecto(1), QString("DEPOSITO DEMO"));
    QCOMPARE(d.doy_defecto(2), QString());
    // The address lookup also matches the name exactly, so lower case finds nothing.
    QCOMPARE(d.doy_direccion("ZONA FRANCA DEMO"), QString("Ruta 1 km 175, Colonia"));
    QCOMPARE(d.doy_direccion("zona franca demo"), QString());
    QCOMPARE(d.doy_cod_default(), 41);
    QVERIFY(d.es_paso_de_frontera(70));
    QVERIFY(!d.es_paso_de_frontera(41));
    QVERIFY(d.es_deposito_zona_franca(60));
    QVERIFY(!d.es_deposito_zona_franca(99));
    // Only deposit 42 has facturacion set. Its desglose value of 2 still makes tiene_desglose
    // false.
    QVERIFY(d.tiene_facturacion(42));
    QVERIFY(!d.tiene_facturacion(41));
    QVERIFY(!d.tiene_facturacion(99));
    QVERIFY(!d.tiene_desglose(42));
}

// tipo picks the loader (0 cargo_combo, 1 cargo_combo_codigos, anything else cargo_combo_1), and
// elegido is the expected current index afterwards.
void TestDeposito::listas_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("tipo");
    QTest::addColumn<int>("aduana");
    QTest::addColumn<int>("codigo");
    QTest::addColumn<QStringList>("esperado");
    QTest::addColumn<int>("elegido");
    // Every row uses the engine from testenv::currentEngine() rather than a separate row per
    // engine.
    const QString e = testenv::currentEngine();
    const QStringList todos{"DEPOSITO DEMO=41", "DEPOSITO PUERTO=42", "ZONA FRANCA DEMO=60",
                            "PASO DE FRONTERA RIVERA=70"};
    // Customs 0 and code 0 list all four deposits and leave no item current.
    QTest::newRow("todos") << e << 0 << 0 << 0 << todos << -1;
    QTest::newRow("por aduana") << e << 0 << 1 << 0
                                << QStringList{"DEPOSITO DEMO=41", "DEPOSITO PUERTO=42"} << -1;
    // A nonzero code lists only that deposit, whatever the customs, and makes it current.
    QTest::newRow("el codigo gana a la aduana")
        << e << 0 << 1 << 60 << QStringList{"ZONA FRANCA DEMO=60"} << 0;
    // A customs with no deposits leaves the combo empty, so the preloaded item is gone too.
    QTest::newRow("aduana sin depositos") << e << 0 << 5 << 0 << QStringList{} << -1;
    // The code variant shows codes as the text. With one entry, as for customs 2, that entry
    // becomes current; the full list leaves none current.
    QTest::newRow("codigos") << e << 1 << 2 << 0 << QStringList{"60=60"} << 0;
    QTest::newRow("codigos todos")
        << e << 1 << 0 << 0 << QStringList{"41=41", "42=42", "60=60", "70=70"} << -1;
    // cargo_combo_1 gets codigo != 0 as its flag; true keeps only kind "D" deposits, for one
    // customs or for customs 0 alike.
    QTest::newRow("tipo D de una aduana")
        << e << 2 << 1 << 1 << QStringList{"DEPOSITO DEMO=41", "DEPOSITO PUERTO=42"} << -1;
    QTest::newRow("tipo D de todas")
        << e << 2 << 0 << 1 << QStringList{"DEPOSITO DEMO=41", "DEPOSITO PUERTO=42"} << -1;
    // With the flag false, customs 8 lists its border crossing even though it is not kind "D".
    QTest::newRow("cualquier tipo de una aduana")
        << e << 2 << 8 << 0 << QStringList{"PASO DE FRONTERA RIVERA=70"} << 0;
}

void TestDeposito::listas() {
    QFETCH(QString, engine);
    QFETCH(int, tipo);
    QFETCH(int, aduana);
    QFETCH(int, codigo);
    QFETCH(QStringList, esperado);
    QFETCH(int, elegido);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    Tdeposito d(db.get());
    // The stale "viejo" item shows whether each loader clears the combo before filling it.
    QComboBox c;
    c.addItem("viejo");
    if (tipo == 0)
        d.cargo_combo(&c, aduana, codigo);
    else if (tipo == 1)
        d.cargo_combo_codigos(&c, aduana, codigo);
    else
        d.cargo_combo_1(&c, aduana, codigo != 0);
    QCOMPARE(testenv::comboEntries(c), esperado);
    QCOMPARE(c.currentIndex(), elegido);
}

void TestDeposito::porDefectoGanaElUltimo() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    QCOMPARE(fx.exec("ADUANA_DEPO", "update DUA00014 set defecto=1 where codigo in (42, 60)"),
             QString());
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    // Deposit 41 stays flagged from the demo data, so 41 and 42 are both flagged kind "D" deposits
    // and the answer is 42.
    Tdeposito d(db.get());
    // 60 is flagged too but is not of kind "D".
    QCOMPARE(d.doy_cod_default(), 42);
}

void TestDeposito::depositoActualYFtp() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    {
        Tdeposito d(db.get());
        // An unknown code returns false and leaves _cod at 0.
        QVERIFY(!d.cargo_por_codigo(99));
        QCOMPARE(d._cod, 0);
        QVERIFY(d.cargo_por_codigo(41));
        // The demo default 41 loads with both default fields set, customs 1, and no FTP settings
        // yet.
        QCOMPARE(d._nombre, QString("DEPOSITO DEMO"));
        QVERIFY(d._def);
        QVERIFY(d._defecto);
        QCOMPARE(d.aduana, 1);
        QCOMPARE(d._ftp_url, QString());
        // The second alta_ftp for the same deposit replaces the first one, so the table ends with
        // a single row. The quote in the first password checks that the value is written intact.
        QVERIFY(
            d.alta_ftp(41, 21, "ftp.deposito.example", "usu", "cla've", "/entrada", "EDI41", 1));
        QVERIFY(d.alta_ftp(41, 2121, "ftp2.deposito.example", "usu2", "x", "/in", "EDI", 2));
    }
    QCOMPARE(fx.value("ADUANA_DEPO", "select count(*) from DEPOSITO_FTP"), QString("1"));
    // A later object finds the table and the settings where the first one left them.
    Tdeposito d(db.get());
    QVERIFY(d.cargo_por_nombre("ZONA FRANCA DEMO"));
    QCOMPARE(d._cod, 60);
    QVERIFY(!d._def);
    // A deposit without an FTP row loads port 0.
    QCOMPARE(d._ftp_puerto, 0);
    QVERIFY(d.cargo_por_nombre("DEPOSITO DEMO"));
    QCOMPARE(d._ftp_url, QString("ftp2.deposito.example"));
    QCOMPARE(d._ftp_puerto, 2121);
    QCOMPARE(d._ftp_usuario, QString("usu2"));
    QCOMPARE(d._ftp_passwd, QString("x"));
    QCOMPARE(d._ftp_dir, QString("/in"));
    QCOMPARE(d._ftp_seguridad, 2);
    QCOMPARE(d._ftp_idedi, QString("EDI"));
    QVERIFY(!d.cargo_por_nombre("NO EXISTE"));
    // A failed load by name leaves the fields of the deposit loaded before.
    QCOMPARE(d._nombre, QString("DEPOSITO DEMO"));
}

// The pre-made table's check refuses ports of 65536 and over.
void TestDeposito::ftpQueNoSeGuardaNoDejaNada() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    // A table made beforehand is used as it is, with its own rules.
    QCOMPARE(fx.exec("ADUANA_DEPO",
                     "create table DEPOSITO_FTP (codDepo integer not null primary key, url "
                     "varchar(200), puerto integer check (puerto < 65536), usuario varchar(100), "
                     "passwd varchar(100), directorio varchar(200), seguridad integer, idedi "
                     "varchar(50))"),
             QString());
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    Tdeposito d(db.get());
    // A refused save returns false instead of throwing and leaves no row.
    QVERIFY(!d.alta_ftp(42, 70000, "u", "a", "b", "/", "E", 0));
    QCOMPARE(fx.value("ADUANA_DEPO", "select count(*) from DEPOSITO_FTP"), QString("0"));
    QVERIFY(d.alta_ftp(42, 21, "u", "a", "b", "/", "E", 0));
    // A refused replacement keeps the row already saved, as the url "u" read below shows.
    QVERIFY(!d.alta_ftp(42, 70000, "otra", "a", "b", "/", "E", 0));
    QCOMPARE(fx.value("ADUANA_DEPO", "select url from DEPOSITO_FTP where codDepo=42"),
             QString("u"));
}

void TestDeposito::altaDeRecinto() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    Tdeposito d(db.get());
    // A new code under a name already used takes that row's place.
    d.alta_recinto(43, "DEPOSITO PUERTO", "D", 1, false);
    QCOMPARE(fx.column("ADUANA_DEPO", "select codigo from DUA00014 where nombre='DEPOSITO "
                                      "PUERTO'"),
             QStringList{"43"});
    QCOMPARE(fx.value("ADUANA_DEPO", "select defecto from DUA00014 where codigo=41"), QString("1"));
    // As the new default, it leaves exactly one deposit flagged.
    d.alta_recinto(44, "DEPOSITO O'HIGGINS", "D", 2, true);
    QCOMPARE(fx.column("ADUANA_DEPO", "select codigo from DUA00014 where defecto=1"),
             QStringList{"44"});
    QCOMPARE(fx.value("ADUANA_DEPO", "select tarifa from DUA00014 where codigo=44"), QString("0"));
    // An existing code is updated in place.
    d.alta_recinto(60, "ZONA FRANCA NUEVA", "Z", 3, true);
    QCOMPARE(fx.value("ADUANA_DEPO", "select nombre from DUA00014 where codigo=60"),
             QString("ZONA FRANCA NUEVA"));
    QCOMPARE(fx.value("ADUANA_DEPO", "select aduana from DUA00014 where codigo=60"), QString("3"));
    QCOMPARE(fx.column("ADUANA_DEPO", "select codigo from DUA00014 where defecto=1"),
             QStringList{"60"});
    d.borro(70);
    QCOMPARE(fx.value("ADUANA_DEPO", "select count(*) from DUA00014 where codigo=70"),
             QString("0"));
    // The copy is what was read; a reload shows the writes.
    QCOMPARE(d.doy_codigo("ZONA FRANCA NUEVA"), 0);
    d.actualizarDataSet();
    QCOMPARE(d.doy_codigo("ZONA FRANCA NUEVA"), 60);
    QCOMPARE(d.doy_nombre(70), QString());
}

void TestDeposito::altaQueFallaNoCambiaNada() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    // The trigger refuses any insert named 'FALLA', and deposit 42 is renamed to that name.
    QCOMPARE(fx.exec("ADUANA_DEPO", disparadorQueFalla(fx)), QString());
    QCOMPARE(fx.exec("ADUANA_DEPO", "update DUA00014 set nombre='FALLA' where codigo=42"),
             QString());
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    Tdeposito d(db.get());
    const QStringList antes = fx.column("ADUANA_DEPO", "select codigo from DUA00014 order by "
                                                       "codigo");
    const QString defecto = fx.value("ADUANA_DEPO", "select codigo from DUA00014 where defecto=1");
    // Clearing the defaults and removing the same-named row run before the refused insert.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, d.alta_recinto(99, "FALLA", "D", 1, true));
    QCOMPARE(fx.column("ADUANA_DEPO", "select codigo from DUA00014 order by codigo"), antes);
    QCOMPARE(fx.value("ADUANA_DEPO", "select codigo from DUA00014 where defecto=1"), defecto);
    QCOMPARE(fx.value("ADUANA_DEPO", "select nombre from DUA00014 where codigo=42"),
             QString("FALLA"));
    // The failed save leaves no transaction open on the connection.
    QVERIFY(!db->InTransaction());
}

void TestDeposito::tablaIlegibleDejaCopiaInactiva() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    // With the table dropped, building the object does not throw, and lookups answer 0 or an empty
    // name.
    QCOMPARE(fx.exec("ADUANA_DEPO", "drop table DUA00014"), QString());
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    Tdeposito d(db.get());
    QCOMPARE(d.doy_codigo("DEPOSITO DEMO"), 0);
    QCOMPARE(d.doy_nombre(41), QString());
}

QTEST_MAIN(TestDeposito)
#include "tst_dp_deposito.moc"
