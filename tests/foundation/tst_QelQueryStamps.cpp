/*
 * Tests how TQelQuery stamps table changes in TABLESUPDATE and answers, through Datos_Vigentes,
 * whether a table's data is still current. Each test runs once per engine column, opens the AMPARO
 * connection against an empty TestDb, and turns stamping on with SetValidarUpdate before it asks.
 * Stamps count milliseconds, so tests that need a newer stamp step RelojDePrueba forward. Other
 * checks read TABLESUPDATE directly through the fixture, whose exec returns an empty string on
 * success.
 */
#include "DBobj.h"
#include "QelQuery.h"
#include "RelojDePrueba.h"
#include "TestEnv.h"

#include <QTest>

class TestQelQueryStamps : public QObject {
    Q_OBJECT
private slots:
    // Each _data slot adds the engine column, so the matching test repeats for every engine.
    void switchOffAnswersCurrent_data() { testenv::addEngineColumn(); }
    void switchOffAnswersCurrent();
    void firstQuestionsCreateAndStamp_data() { testenv::addEngineColumn(); }
    void firstQuestionsCreateAndStamp();
    void stampSeenOnceByOtherQuery_data() { testenv::addEngineColumn(); }
    void stampSeenOnceByOtherQuery();
    void whatGetsStamped_data() { testenv::addEngineColumn(); }
    void whatGetsStamped();
    void futureStamp_data() { testenv::addEngineColumn(); }
    void futureStamp();
};

namespace {
// Used only to probe whether TABLESUPDATE exists; a failing query comes back as text starting with
// "<ERROR".
const char* kCount = "select count(*) from TABLESUPDATE";
}

void TestQelQueryStamps::switchOffAnswersCurrent() {
    QFETCH(QString, engine);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    TQelQuery q(db.get());
    // Without SetValidarUpdate every question answers current, even for an empty table name.
    QVERIFY(q.Datos_Vigentes("DUA00004"));
    QVERIFY(q.Datos_Vigentes(QString()));
    // Nothing ran: the table does not exist.
    QVERIFY(fixture.value("AMPARO", kCount).startsWith("<ERROR"));
}

void TestQelQueryStamps::firstQuestionsCreateAndStamp() {
    QFETCH(QString, engine);
    RelojDePrueba reloj;
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    TQelQuery q(db.get());
    q.SetValidarUpdate(true);
    // An empty name is never current and leaves LastUpdate empty.
    QVERIFY(!q.Datos_Vigentes(QString()));
    QVERIFY(q.LastUpdate.isEmpty());

    const QString rows = "select count(*) from TABLESUPDATE where tabla = 'DUA00004'";
    // The first question on a name only creates TABLESUPDATE and its unique index; it writes no
    // row and still answers stale.
    QVERIFY(!q.Datos_Vigentes("DUA00004")); // creates the table and its index
    QCOMPARE(fixture.value("AMPARO", rows), QString("0"));
    // Stamps count milliseconds: the next one must be later.
    reloj.avanzo(3);
    QVERIFY(!q.Datos_Vigentes("DUA00004")); // writes the first stamp
    QCOMPARE(fixture.value("AMPARO", rows), QString("1"));
    const QString stamp =
        fixture.value("AMPARO", "select vigencia from TABLESUPDATE where tabla = 'DUA00004'");
    // A stamp is a 17-character text, the width of the far-future stamp used in futureStamp.
    QCOMPARE(stamp.size(), 17);
    // Once a stamp exists and has not changed since it was last read, the answer is current and
    // LastUpdate holds that stamp.
    QVERIFY(q.Datos_Vigentes("DUA00004"));
    QCOMPARE(q.LastUpdate, stamp);
    // The unique index refuses a second row for one table.
    QVERIFY(
        !fixture.exec("AMPARO", "insert into TABLESUPDATE (tabla) values ('DUA00004')").isEmpty());
}

void TestQelQueryStamps::stampSeenOnceByOtherQuery() {
    QFETCH(QString, engine);
    RelojDePrueba reloj;
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO", {"create table DUA00004 (cod integer, nombre varchar(30))",
                                     "insert into DUA00004 values (1, 'uno')"}),
             QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    TQelQuery reader(db.get());
    TQelQuery writer(db.get());
    reader.SetValidarUpdate(true);
    writer.SetValidarUpdate(true);
    // The question is repeated until the reader has a stamp on record; only then can it answer
    // current.
    reader.Datos_Vigentes("DUA00004");
    reader.Datos_Vigentes("DUA00004");
    QVERIFY(reader.Datos_Vigentes("DUA00004"));

    reloj.avanzo(5); // stamps count milliseconds
    writer.GetSql() << "update DUA00004 set nombre = 'dos'"
                    << "where cod = 1";
    writer.ExecSQL();
    QCOMPARE(writer.RowsAffected(), 1);
    // The writer's successful update wrote a newer stamp, so the reader sees stale exactly once
    // and then current again.
    QVERIFY(!reader.Datos_Vigentes("DUA00004"));
    QVERIFY(reader.Datos_Vigentes("DUA00004"));

    // A statement that fails is not stamped.
    const QString before =
        fixture.value("AMPARO", "select vigencia from TABLESUPDATE where tabla='DUA00004'");
    reloj.avanzo(5);
    // The writer is closed and its SQL emptied before it is reused for the next statement.
    writer.SetActive(false);
    writer.GetSql().clear();
    writer.GetSql() << "update DUA00004 set nocolumn = 1"
                    << "where cod = 1";
    // The unknown column makes the update throw, and the stamp must stay unchanged.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, writer.ExecSQL());
    QCOMPARE(fixture.value("AMPARO", "select vigencia from TABLESUPDATE where tabla='DUA00004'"),
             before);
    QVERIFY(reader.Datos_Vigentes("DUA00004"));
}

void TestQelQueryStamps::whatGetsStamped() {
    QFETCH(QString, engine);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    TQelQuery q(db.get());
    q.SetValidarUpdate(true);
    // Asking about any name creates TABLESUPDATE; the delete then clears it so only the following
    // statements leave rows.
    q.Datos_Vigentes("X"); // makes the table
    QCOMPARE(fixture.exec("AMPARO", "delete from TABLESUPDATE"), QString());
    q.GetSql().clear();
    q.GetSql() << "create table CARGA099 (a integer)";
    q.ExecSQL();
    // A create table statement is stamped under an empty table name.
    QCOMPARE(fixture.column("AMPARO", "select tabla from TABLESUPDATE"), QStringList({""}));
    q.GetSql().clear();
    q.GetSql() << "insert into carga099(a) values (1)";
    // The insert is stamped under the table name in capitals, though the statement wrote it in
    // lower case.
    q.ExecSQL();
    QCOMPARE(fixture.column("AMPARO", "select tabla from TABLESUPDATE order by tabla"),
             QStringList({"", "CARGA099"}));
    q.GetSql().clear();
    // A write to TABLESUPDATE itself adds only its own row and no stamp for TABLESUPDATE.
    q.GetSql() << "insert into TABLESUPDATE (tabla, vigencia) values ('OTRA', '1')";
    q.ExecSQL();
    QCOMPARE(fixture.column("AMPARO", "select tabla from TABLESUPDATE order by tabla"),
             QStringList({"", "CARGA099", "OTRA"}));
    // The stamp keeps the rows that the statement itself matched.
    q.GetSql().clear();
    q.GetSql() << "delete from CARGA099"
               << "where a = 1";
    q.ExecSQL();
    // Stamping after the delete must not replace the statement's own affected-row count.
    QCOMPARE(q.RowsAffected(), 1);
}

void TestQelQueryStamps::futureStamp() {
    QFETCH(QString, engine);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    TQelQuery q(db.get());
    q.SetValidarUpdate(true);
    q.Datos_Vigentes("T");
    q.Datos_Vigentes("T");
    QVERIFY(q.Datos_Vigentes("T"));
    // A stamp set far past the clock's time must not keep the table stale for ever.
    QCOMPARE(fixture.exec("AMPARO",
                          "update TABLESUPDATE set vigencia='29991231235959999' where tabla='T'"),
             QString());
    // The changed stamp makes the table stale once; after that it answers current again.
    QVERIFY(!q.Datos_Vigentes("T"));
    QVERIFY(q.Datos_Vigentes("T"));
    // Until a still later stamp is written.
    q.Seteo_Vigencia("T", "29991231235959999");
    QVERIFY(q.Datos_Vigentes("T"));
}

QTEST_GUILESS_MAIN(TestQelQueryStamps)
#include "tst_QelQueryStamps.moc"
