// The request store's tables on both engines: a fresh schema, an older one mended once, a
// half-made one completed, and the probe that spares a current schema any work.
#include "Objetos.h"
#include "QelQuery.h"
#include "RecordingDialogs.h"
#include "ReintentoTrasConflicto.h"
#include "SolicitudDePrueba.h"
#include "TestEnv.h"
#include "ob_Amparo.h"

#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

using namespace solicitud_de_prueba;

namespace {

QString columnType(TestDb& fixture, const QString& table, const QString& column) {
    if (fixture.isMariaDb())
        return fixture.value(
            "AMPARO", "select concat(DATA_TYPE, ':', ifnull(CHARACTER_MAXIMUM_LENGTH, '')) from "
                      "information_schema.COLUMNS where TABLE_SCHEMA=DATABASE() and TABLE_NAME='" +
                          table + "' and upper(COLUMN_NAME)=upper('" + column + "')");
    return fixture.value("AMPARO", "select lower(type) from pragma_table_info('" + table +
                                       "') where upper(name)=upper('" + column + "')");
}

} // namespace

// Every TSolAmparo built in this class gets m_db.get() as both of its constructor arguments.
// Building one is what runs the schema upgrade, and cambios_de_esquema lists the statements that
// upgrade ran.
class TestObAmparoEsquema : public QObject {
    Q_OBJECT
private slots:
    void freshSchema_data();
    void freshSchema();
    // Each _data slot adds only the engine column, so its test runs once for each engine and
    // fetches no other data.
    void legacySchemaFixedOnce_data() { testenv::addEngineColumn(); }
    void legacySchemaFixedOnce();
    void halfCreatedSchemaCompletes_data() { testenv::addEngineColumn(); }
    void halfCreatedSchemaCompletes();
    void probeFailingOtherwiseRunsNoSchemaWork_data() { testenv::addEngineColumn(); }
    void probeFailingOtherwiseRunsNoSchemaWork();
    void currentSchemaReadOnce_data() { testenv::addEngineColumn(); }
    void currentSchemaReadOnce();

private:
    // The connection shared by every request object in these tests. The probe test closes it and
    // reopens it with Reabro.
    std::unique_ptr<DBConn> m_db;
};

void TestObAmparoEsquema::freshSchema_data() {
    testenv::addEngineColumn();
}

void TestObAmparoEsquema::freshSchema() {
    OPEN_DB(fixture, TestDb::Schema);
    // Drops all eight request tables, so the constructor below meets an empty store and has to
    // create everything. "if exists" keeps this step working whether or not an earlier run left
    // the tables behind.
    for (const char* t : {"AMP00001", "AMP00002", "AMP00003", "AMP00004", "AMP00005", "AMP00006",
                          "AMP00007", "AMP00008"})
        fixture.exec("AMPARO", QStringLiteral("drop table if exists ") + t);
    {
        TSolAmparo a(m_db.get(), m_db.get());
        // A non-empty change list shows that the constructor did create the schema. The inner
        // scope destroys the object before the checks run.
        QVERIFY(!a.cambios_de_esquema().isEmpty());
    }
    // One expected column per entry, with its type written as columnType reports it on each
    // engine: the SQLite declared text, and MariaDB's "type:length".
    struct Expect {
        const char *table, *column, *sqlite, *maria;
    };
    const Expect expected[] = {
        {"AMP00001", "YSaCerOri", "varchar(40)", "varchar:40"},
        {"AMP00001", "YSaNomEnEm1", "varchar(255)", "varchar:255"},
        {"AMP00001", "YSaCiuEnEm1", "varchar(255)", "varchar:255"},
        {"AMP00001", "YSaDirEnEm", "varchar(255)", "varchar:255"},
        {"AMP00001", "mensaje", "integer", "int:"},
        {"AMP00001", "sinStock", "integer", "int:"},
        {"AMP00001", "multimport", "integer", "int:"},
        {"AMP00001", "certificadonumerodocumento", "varchar(50)", "varchar:50"},
        {"AMP00002", "CANTIDAD", "double precision", "double:"},
        {"AMP00002", "FOB", "double precision", "double:"},
        {"AMP00002", "DEN_COMERCIAL", "varchar(200)", "varchar:200"},
        {"AMP00002", "den_comercial_1", "varchar(200)", "varchar:200"},
        {"AMP00002", "den_comercial_4", "varchar(200)", "varchar:200"},
        {"AMP00002", "acuerdo1", "varchar(256)", "varchar:256"},
        {"AMP00002", "uc", "integer", "int:"},
        {"AMP00002", "operacion", "varchar(1)", "varchar:1"},
        {"AMP00002", "numerado", "integer", "int:"},
        {"AMP00002", "item", "integer", "int:"},
        {"AMP00001", "YSaNumCons", "varchar(20)", "varchar:20"},
        {"AMP00004", "manif_terrestre", "varchar(30)", "varchar:30"},
        {"AMP00004", "nro_manif", "varchar(30)", "varchar:30"},
        {"AMP00004", "depo_manif", "varchar(10)", "varchar:10"},
        {"AMP00004", "numerodua", "integer", "int:"},
        {"AMP00006", "linea", "integer", "int:"},
        {"AMP00007", "ordinal", "integer", "int:"},
        {"AMP00008", "linea", "integer", "int:"},
    };
    // The table and column names go into both sides of the comparison, so a failure names the
    // column whose type differs instead of showing two bare type strings.
    for (const Expect& e : expected)
        QCOMPARE(QString(QLatin1String(e.table) + '.' + e.column + '=' +
                         columnType(fixture, e.table, e.column)),
                 QString(QLatin1String(e.table) + '.' + e.column + '=' +
                         (mariadb ? e.maria : e.sqlite)));
    // A fresh store seeds the message counter table with exactly one row, holding 0.
    QCOMPARE(fixture.column("AMPARO", "select mensaje from AMP00005"), QStringList{"0"});
    // Counts the distinct index names that start with AMP0000. MariaDB's STATISTICS view has one
    // row per indexed column, so it needs count(distinct INDEX_NAME). SQLite's sqlite_master has
    // one row per index.
    const QString indexes =
        mariadb ? "select count(distinct INDEX_NAME) from information_schema.STATISTICS where "
                  "TABLE_SCHEMA=DATABASE() and INDEX_NAME like 'AMP0000%'"
                : "select count(*) from sqlite_master where type='index' and name like 'AMP0000%'";
    QCOMPARE(fixture.value("AMPARO", indexes), QStringLiteral("10"));

    // On a schema that is now current, a second construction must report no changes at all.
    TSolAmparo again(m_db.get(), m_db.get());
    QCOMPARE(again.cambios_de_esquema(), QStringList());
}

void TestObAmparoEsquema::legacySchemaFixedOnce() {
    OPEN_DB(fixture, TestDb::Schema);
    // A description of exactly 100 characters fills the legacy VARCHAR(100) column. The test later
    // checks that widening the column kept it whole.
    const QString longDesc(100, QChar('d'));
    // Builds an older store by hand. It has narrower text columns and FLOAT quantities, no
    // numerado or item column in AMP00002, no linea in AMP00006, and no AMP00007 or AMP00008
    // table. Its counter already stands at 41. Request 1 has YSaNroId 55 and items at orden 0 and
    // 1; request 2 has YSaNroId 0 and one item at orden 0.
    QCOMPARE(
        fixture.exec(
            "AMPARO",
            {"CREATE TABLE AMP00005 (mensaje INTEGER)",
             "insert into AMP00005 (mensaje) values (41)",
             "CREATE TABLE AMP00001 (CODIGO INTEGER, nombre VARCHAR(50), YSaCerOri VARCHAR(25), "
             "YSaFecEmi VARCHAR(8), YSaNroIma INTEGER, YSaNomEnEm VARCHAR(100), YSaDirEnEm "
             "VARCHAR(50), YSaCiuEnEm VARCHAR(50), YSaPaiEnEm integer, YSaFecIngre VARCHAR(8), "
             "YSaTipCons integer, Estado integer, YSaNumCons VARCHAR(12), YSaTipReg VARCHAR(1), "
             "YSaNroId Integer, mensaje Integer)",
             "CREATE TABLE AMP00002 (CODIGO INTEGER, ORDEN INTEGER, NCM VARCHAR(13), DEN_COMERCIAL "
             "VARCHAR(100), UNIDAD VARCHAR(3), CANTIDAD FLOAT, FOB FLOAT, DEPO VARCHAR(4), "
             "MOVIMIENTO INTEGER, ANO INTEGER, ACUERDO VARCHAR(240))",
             "CREATE TABLE AMP00003 (CODIGO INTEGER, ORDEN INTEGER, FACTURA VARCHAR(20), FECHA "
             "VARCHAR(8), IMAGEN INTEGER)",
             "CREATE TABLE AMP00004 (CODIGO INTEGER, ORDEN INTEGER, tipo_transp integer, "
             "tipo_manif integer, nro_manif varchar(8), depo_manif varchar(4), fecha_manif "
             "VARCHAR(8), conoc_dna integer, nro_man_terr integer, conocimiento VARCHAR(25), "
             "imagen "
             "integer)",
             "CREATE TABLE AMP00006 (CODIGO INTEGER, ORDEN INTEGER, tipo varchar(1), error "
             "integer, "
             "texto varchar(200), ayuda varchar(200), tipo_error varchar(1))",
             "insert into AMP00001 (CODIGO, nombre, YSaNroId, YSaFecEmi, YSaFecIngre) values (1, "
             "'numerada', 55, '20200102', '20200103')",
             "insert into AMP00001 (CODIGO, nombre, YSaNroId, YSaFecEmi, YSaFecIngre) values (2, "
             "'sin numero', 0, '20200102', '20200103')",
             "insert into AMP00002 (CODIGO, ORDEN, DEN_COMERCIAL, CANTIDAD) values (1, 0, '" +
                 longDesc + "', 1.5)",
             "insert into AMP00002 (CODIGO, ORDEN, DEN_COMERCIAL, CANTIDAD) values (1, 1, 'b', 2)",
             "insert into AMP00002 (CODIGO, ORDEN, DEN_COMERCIAL, CANTIDAD) values (2, 0, 'c', "
             "3)"}),
        QString());
    {
        TSolAmparo a(m_db.get(), m_db.get());
        // Adding columns is not enough here: the upgrade must also fill the new AMP00002 columns
        // for the rows that already exist.
        const QString fixes = a.cambios_de_esquema().join('\n');
        QVERIFY(fixes.contains("update AMP00002 set numerado=-1"));
        QVERIFY(fixes.contains("update AMP00002 set item=orden+1"));
    }
    // All three old items get -1. The item column is orden+1, so request 1's items at orden 0 and
    // 1 become 1 and 2, and request 2's item at orden 0 becomes 1.
    QCOMPARE(fixture.column("AMPARO", "select numerado from AMP00002 order by codigo, orden"),
             (QStringList{"-1", "-1", "-1"}));
    QCOMPARE(fixture.column("AMPARO", "select item from AMP00002 order by codigo, orden"),
             (QStringList{"1", "2", "1"}));
    // AMP00006 had no rows, so the added linea column reads back empty; only its type is checked.
    QCOMPARE(fixture.column("AMPARO", "select linea from AMP00006"), QStringList());
    QCOMPARE(columnType(fixture, "AMP00006", "linea"), mariadb ? "int:" : "integer");
    // On MariaDB the old columns must really have been altered: FLOAT to double, narrow varchars
    // widened, and the id and image columns moved to bigint.
    if (mariadb) {
        QCOMPARE(columnType(fixture, "AMP00002", "CANTIDAD"), QStringLiteral("double:"));
        QCOMPARE(columnType(fixture, "AMP00002", "DEN_COMERCIAL"), QStringLiteral("varchar:200"));
        QCOMPARE(columnType(fixture, "AMP00001", "YSaCerOri"), QStringLiteral("varchar:40"));
        // Customs and image numbers run past an integer.
        QCOMPARE(columnType(fixture, "AMP00001", "YSaNroId"), QStringLiteral("bigint:"));
        QCOMPARE(columnType(fixture, "AMP00001", "YSaNroIma"), QStringLiteral("bigint:"));
        // Every text that the request windows accept fits its column.
        QCOMPARE(columnType(fixture, "AMP00001", "YSaNumCons"), QStringLiteral("varchar:20"));
        QCOMPARE(columnType(fixture, "AMP00004", "nro_manif"), QStringLiteral("varchar:30"));
        QCOMPARE(columnType(fixture, "AMP00004", "depo_manif"), QStringLiteral("varchar:10"));
    }
    // The 100-character description comes through the change of DEN_COMERCIAL to VARCHAR(200)
    // without being cut.
    QCOMPARE(
        fixture.value("AMPARO", "select DEN_COMERCIAL from AMP00002 where orden=0 and codigo=1"),
        longDesc);
    // The counter keeps its old value of 41 instead of being reseeded with the 0 that a fresh
    // store gets.
    QCOMPARE(fixture.value("AMPARO", "select mensaje from AMP00005"), QStringLiteral("41"));

    // What the users changed since must survive the next start.
    QCOMPARE(fixture.exec("AMPARO", "update AMP00002 set numerado=1, item=9 where codigo=2"),
             QString());
    // A second start must not run the backfill again. It reports no changes, and request 2 keeps
    // numerado 1 and item 9, which a rerun of "numerado=-1" and "item=orden+1" would have
    // overwritten.
    TSolAmparo b(m_db.get(), m_db.get());
    QCOMPARE(b.cambios_de_esquema(), QStringList());
    QCOMPARE(fixture.column("AMPARO", "select numerado from AMP00002 order by codigo, orden"),
             (QStringList{"-1", "-1", "1"}));
    QCOMPARE(fixture.value("AMPARO", "select item from AMP00002 where codigo=2"),
             QStringLiteral("9"));

    // Rows older than the numbered column are numbered exactly when the request is.
    QVERIFY(b.Cargo(1));
    // Request 1 has YSaNroId 55, so both of its items stored with -1 load as numbered.
    QCOMPARE(b.AmparoItems.Count(), 2);
    QVERIFY(b.AmparoItems.Get_Item(0)->numerado);
    QVERIFY(b.AmparoItems.Get_Item(1)->numerado);
    // The 1.5 written into the old FLOAT column reads back exactly, and YSADenCom1 loads empty.
    QCOMPARE(b.AmparoItems.Get_Item(0)->YSaCntUni, 1.5);
    QCOMPARE(b.AmparoItems.Get_Item(0)->YSADenCom1, QString());
    // Request 2 has YSaNroId 0, but its item was set to numerado 1 above, and the load follows
    // that explicit value.
    QVERIFY(b.Cargo(2));
    QVERIFY(b.AmparoItems.Get_Item(0)->numerado);
    // Once the item is back at -1 it follows request 2, which has YSaNroId 0, so it loads as not
    // numbered.
    QCOMPARE(fixture.exec("AMPARO", "update AMP00002 set numerado=-1 where codigo=2"), QString());
    QVERIFY(b.Cargo(2));
    QVERIFY(!b.AmparoItems.Get_Item(0)->numerado);
}

void TestObAmparoEsquema::halfCreatedSchemaCompletes() {
    OPEN_DB(fixture, TestDb::Schema);
    // The first start stopped right after the request header table.
    QCOMPARE(fixture.exec("AMPARO", {"CREATE TABLE AMP00005 (mensaje INTEGER)",
                                     "CREATE TABLE AMP00001 (CODIGO INTEGER, nombre VARCHAR(50))"}),
             QString());
    // Construction must create every table that the interrupted start never reached, even though
    // AMP00001 already exists with only two columns.
    TSolAmparo a(m_db.get(), m_db.get());
    // Each new table must be empty; QVERIFY2 names the table that is not.
    for (const char* t : {"AMP00002", "AMP00003", "AMP00004", "AMP00006", "AMP00007", "AMP00008"})
        QVERIFY2(fixture.value("AMPARO", QStringLiteral("select count(*) from ") + t) == "0", t);
    fillRequest(a, 2);
    a.Salvo();
    // The completed schema accepts a save, and the first request takes codigo 1.
    QCOMPARE(a.codigo, 1);
    // AMP00005 was created here with no row. The first message number drawn is 1, and after it the
    // counter holds a single row with 1.
    QCOMPARE(a.numero_nuevo_mensaje(), 1);
    QCOMPARE(fixture.column("AMPARO", "select mensaje from AMP00005"), QStringList{"1"});
    TSolAmparo again(m_db.get(), m_db.get());
    QCOMPARE(again.cambios_de_esquema(), QStringList());
}

// A probe that fails because the connection is gone says so; it never reads as "missing",
// so no table is made again and no data is fixed again.
void TestObAmparoEsquema::probeFailingOtherwiseRunsNoSchemaWork() {
    OPEN_DB(fixture, TestDb::Schema);
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 1);
    a.Salvo();
    // A snapshot of what is stored, so the test can show that the failing probes and the
    // constructor wrote nothing.
    const QStringList before = storedState(m_db.get());
    // With the connection closed, the table probe, the numbered-column probe and a new constructor
    // must each throw EDatabaseError. None of them may take a table it cannot read as absent.
    m_db->DeConnect();
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, a.tablas_creadas());
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, a.campo_numerado_creado());
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, TSolAmparo(m_db.get(), m_db.get()));
    // While disconnected, only the size of the stored state is compared; the full contents are
    // compared once Reabro has reopened the connection.
    QCOMPARE(storedState(m_db.get()).size(), before.size());
    QVERIFY(m_db->Reabro());
    QCOMPARE(storedState(m_db.get()), before);
    TSolAmparo again(m_db.get(), m_db.get());
    QCOMPARE(again.cambios_de_esquema(), QStringList());
}

// On a current schema the upgrade reads each request table once, the indexes once and (where
// columns are widened) the column descriptions once, and changes nothing.
void TestObAmparoEsquema::currentSchemaReadOnce() {
    OPEN_DB(fixture, TestDb::Schema);
    { TSolAmparo first(m_db.get(), m_db.get()); }
    QStringList statements;
    // simplified() turns newlines and runs of spaces into single spaces, so the filter below
    // matches however a statement was laid out.
    setStatementTap([&](const QString& s) { statements << s.simplified(); });
    TSolAmparo again(m_db.get(), m_db.get());
    setStatementTap({});
    QCOMPARE(again.cambios_de_esquema(), QStringList());
    for (const char* t : {"AMP00001", "AMP00002", "AMP00003", "AMP00004", "AMP00005", "AMP00006",
                          "AMP00007", "AMP00008"})
        QCOMPARE(statements.filter(QStringLiteral(" from %1 ").arg(t)).size(), 1);
    // Eight table reads plus the index read and the column read allow at most 10 statements. On
    // failure every recorded statement is printed.
    QVERIFY2(statements.size() <= 10, qPrintable(statements.join('\n')));
}

QTEST_GUILESS_MAIN(TestObAmparoEsquema)
#include "tst_ob_Amparo_esquema.moc"
