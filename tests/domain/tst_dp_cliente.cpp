/*
 * Exercises the consignee register __cliente on the engine the test environment selects: its
 * start-up column upgrades and their data fixes, saves and loads, keys taken under concurrency and
 * deadlock, pick lists and their stamp-driven cache, look-ups and duplicate checks. Each test
 * builds a Fixture, which creates an empty AMPARO database holding only DUA00004 with the chosen
 * columns and opens a connection to it. open() then constructs the register, which runs the
 * upgrades, so rows meant to exist before a start must be inserted first. Rows go in, and results
 * come back, through the fixture's own statements rather than the register.
 */
#include "AperturaOdbc.h"
#include "ComboBusqueda.h"
#include "DosEstaciones.h"
#include "Objetos.h"
#include "TestEnv.h"
#include "TransaccionAjena.h"
#include "WidgetText.h"
#include "dp_cliente.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTreeWidget>
#include <QtTest>

#include <QScopeGuard>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// DUA00004 as the warehouse suite defines it, before this program adds its columns.
const QStringList kBase = {"cod integer not null primary key",
                           "codext varchar(20)",
                           "tipo integer",
                           "codigo varchar(20)",
                           "nombre varchar(200)",
                           "dire varchar(200)",
                           "desglose integer",
                           "ciudad varchar(100)",
                           "pais integer",
                           "cod_post varchar(30)",
                           "telefonos varchar(100)",
                           "fax varchar(50)",
                           "mail varchar(200)",
                           "contactos varchar(200)",
                           "razon varchar(200)",
                           "actividad integer",
                           "ListaCred integer",
                           "ListaNegra integer",
                           "debito integer",
                           "categoria integer",
                           "HabLstNegra integer",
                           "Id_oblig integer",
                           "ctacte varchar(50)",
                           "caja_ahorro varchar(50)",
                           "identificadorBanco varchar(50)",
                           "nivel integer"};

// The columns the register adds, in the order it adds them.
const QStringList kAdded = {
    "tarifa integer",   "doc_Zumbal varchar(50)", "mailfact varchar(200)",    "usuariozf integer",
    "idwsfrac integer", "idwspagos integer",      "departamento varchar(200)"};

// The first word of a column definition, lower-cased: "ListaCred integer" gives "listacred",
// matching the lower-cased names tableColumns returns.
QString columnName(const QString& definition) {
    return definition.section(' ', 0, 0).toLower();
}

// Applies columnName to each definition, keeping their order, so expected column lists compare
// position by position.
QStringList names(const QStringList& definitions) {
    QStringList out;
    for (const QString& d : definitions)
        out << columnName(d);
    return out;
}

// The item data of each entry as an integer; an entry without data gives 0.
QList<int> comboCodes(const QComboBox& c) {
    QList<int> out;
    for (int i = 0; i < c.count(); ++i)
        out << c.itemData(i).toInt();
    return out;
}

// A fresh request database with DUA00004 made of the given columns (and table constraints),
// a connection to it and, once open() ran, the register on that connection.
class Fixture {
public:
    // The default columns are the full schema, base plus added, so open() has nothing to add. Any
    // failure is stored in error and the constructor stops early, leaving conn null; tests must
    // pass REQUIRE_FIXTURE before touching conn.
    Fixture(const QStringList& columns = kBase + kAdded, const QString& constraints = QString())
        : db(testenv::currentEngine(), TestDb::Empty) {
        if (!db.ok()) {
            error = db.error();
            return;
        }
        // Table constraints, when given, follow the column list inside the same create statement.
        QString ddl = "create table DUA00004 (" + columns.join(", ");
        if (!constraints.isEmpty())
            ddl += ", " + constraints;
        error = db.exec("AMPARO", ddl + ")");
        if (!error.isEmpty())
            return;
        // The connection is opened only after the table exists.
        conn = testenv::openConnection("AMPARO");
        if (!conn)
            error = "no connection to AMPARO";
    }
    // Opens the register (runs the start-up upgrades).
    __cliente& open() {
        // The new register is constructed before any register already held in cli is destroyed.
        // The same connection is passed as both of its arguments.
        cli = std::make_unique<__cliente>(conn.get(), conn.get());
        return *cli;
    }
    QString exec(const QString& statement) { return db.exec("AMPARO", statement); }
    QString value(const QString& query) { return db.value("AMPARO", query); }
    QStringList column(const QString& query) { return db.column("AMPARO", query); }
    // Inserts a consignee row straight into the table.
    QString add(int cod, const QString& nombre, int tipo, const QString& codigo,
                const QString& more = QString(), const QString& moreValues = QString()) {
        return exec(QString("insert into DUA00004 (cod, nombre, tipo, codigo%1) values (%2, '%3', "
                            "%4, '%5'%6)")
                        .arg(more.isEmpty() ? QString() : ", " + more)
                        .arg(cod)
                        .arg(QString(nombre).replace("'", "''"))
                        .arg(tipo)
                        .arg(codigo)
                        .arg(moreValues.isEmpty() ? QString() : ", " + moreValues));
    }
    // The query matches no rows, but its record still lists every column in table order. On
    // failure the single entry "<error text>" makes any column comparison fail and show why.
    QStringList tableColumns() {
        QSqlQuery q(conn->SqlDatabase());
        if (!q.exec("select * from DUA00004 where 1=0"))
            return {"<" + q.lastError().text() + ">"};
        const QSqlRecord rec = q.record();
        QStringList out;
        for (int i = 0; i < rec.count(); ++i)
            out << rec.fieldName(i).toLower();
        return out;
    }

    // The test database; exec, value and column run their statements against its AMPARO database.
    TestDb db;
    // The connection the register uses; it stays null when the fixture failed.
    std::unique_ptr<DBConn> conn;
    // The register built by open(); resetting it ends that register before the next open().
    std::unique_ptr<__cliente> cli;
    // Empty while the fixture is usable; otherwise the first failure met while building it.
    QString error;
};

// Wrapped in do/while(0) so the macro acts as one statement; QFAIL returns from the calling test
// function.
#define REQUIRE_FIXTURE(f)                                                                         \
    do {                                                                                           \
        if (!(f).error.isEmpty())                                                                  \
            QFAIL(qPrintable((f).error));                                                          \
    } while (0)

// Every stored field of a record, for comparing two records.
QStringList snapshot(const __cliente& c) {
    // Flags become "1" or "0". The order is fixed, so index 1 is always codext, which
    // saveAndReload blanks out.
    auto b = [](bool v) { return QString(v ? "1" : "0"); };
    return {QString::number(c.codigo),
            c.codext,
            QString::number(c.tipo_doc),
            c.nro_doc,
            c.nombre,
            c.direccion,
            b(c.desglose),
            c.ciudad,
            c.departamento,
            QString::number(c.pais),
            c.cod_post,
            c.telefonos,
            c.fax,
            c.mail,
            c.mailFact,
            c.contactos,
            c.razon,
            QString::number(c.actividad),
            b(c.ListaCred),
            b(c.ListaNegra),
            b(c.cliente_debito),
            QString::number(c.categoria),
            b(c.HabLN),
            b(c.Id_obli),
            QString::number(c.tarifa),
            c.ctacte,
            c.caja_ahorro,
            c.identificadorBanco,
            c.doc_Zumbal,
            b(c.usuarioZF),
            QString::number(c.IdWsFrac),
            QString::number(c.IdWsPagos)};
}

} // namespace

class TestDpCliente : public QObject {
    Q_OBJECT
private slots:
    void upgrades_data();
    void upgrades();
    // Tests whose _data only calls testenv::addEngineColumn get their rows from it; the others
    // build their own rows.
    void depositDemoData_data() { testenv::addEngineColumn(); }
    void depositDemoData();
    void secondRegisterOnlyChecksColumns_data() { testenv::addEngineColumn(); }
    void secondRegisterOnlyChecksColumns();
    void probeNamesTheColumnAlone_data() { testenv::addEngineColumn(); }
    void probeNamesTheColumnAlone();
    void legacyTableGetsEveryColumnThenSaves_data();
    void legacyTableGetsEveryColumnThenSaves();
    void interruptedStartCompletesItsFixes_data();
    void interruptedStartCompletesItsFixes();
    void keysFromTwoServerConnectionsDiffer_data() { testenv::addEngineColumn(); }
    void keysFromTwoServerConnectionsDiffer();
    void sameNewNameOrDocumentFromTwoStations_data();
    void sameNewNameOrDocumentFromTwoStations();
    void deadlockStartsOver_data() { testenv::addEngineColumn(); }
    void deadlockStartsOver();
    void saveAndReload_data();
    void saveAndReload();
    void newKeysAndLongName_data() { testenv::addEngineColumn(); }
    void newKeysAndLongName();
    void missingNameOrNumberWritesNothing_data() { testenv::addEngineColumn(); }
    void missingNameOrNumberWritesNothing();
    void failedSaveThenRetryStoresOnce_data();
    void failedSaveThenRetryStoresOnce();
    void updateOfVanishedConsigneeFails_data() { testenv::addEngineColumn(); }
    void updateOfVanishedConsigneeFails();
    void resetThenSaveCarriesNothingOver_data() { testenv::addEngineColumn(); }
    void resetThenSaveCarriesNothingOver();
    void loads_data() { testenv::addEngineColumn(); }
    void loads();
    void obligatoryClientCode_data() { testenv::addEngineColumn(); }
    void obligatoryClientCode();
    void bajoAndSideTables_data() { testenv::addEngineColumn(); }
    void bajoAndSideTables();

    void pickListCache_data() { testenv::addEngineColumn(); }
    void pickListCache();
    void typeAheadPickList_data() { testenv::addEngineColumn(); }
    void typeAheadPickList();
    void otherPickLists_data() { testenv::addEngineColumn(); }
    void otherPickLists();
    void lookups_data() { testenv::addEngineColumn(); }
    void lookups();
    void proximoNumeroInterno_data();
    void proximoNumeroInterno();
    void duplicateChecks_data() { testenv::addEngineColumn(); }
    void duplicateChecks();
    void caseAndBlanksPerEngine_data();
    void caseAndBlanksPerEngine();
};

// ---- upgrades --------------------------------------------------------------------------

void TestDpCliente::upgrades_data() {
    // present lists which of the added columns exist before the register first starts. "some
    // present" picks tarifa, mailfact, usuariozf and departamento.
    QTest::addColumn<QStringList>("present");
    QTest::newRow("none present") << QStringList{};
    QTest::newRow("some present") << QStringList{kAdded[0], kAdded[2], kAdded[3], kAdded[6]};
    QTest::newRow("all present") << kAdded;
}

void TestDpCliente::upgrades() {
    QFETCH(QStringList, present);
    // A table of the base columns plus only the present ones; open() must add the rest.
    Fixture f(kBase + present);
    REQUIRE_FIXTURE(f);
    const QStringList presentNames = names(present);
    // Whether these two columns existed matters, because their data fixes run only when the start
    // adds the column.
    const bool hadMailfact = presentNames.contains("mailfact");
    const bool hadZf = presentNames.contains("usuariozf");
    QCOMPARE(f.add(1, "UNO", 4, "1", "mail", "'uno@x.uy'"), QString());
    QCOMPARE(f.add(2, "DOS", 4, "2", "mail", "'dos@x.uy'"), QString());
    // A value of the table's own in row 1 only. Row 2 stays NULL, which shows that no fix ran on a
    // column that already existed.
    if (hadMailfact)
        QCOMPARE(f.exec("update DUA00004 set mailfact='propio@x.uy' where cod=1"), QString());
    if (hadZf)
        QCOMPARE(f.exec("update DUA00004 set usuariozf=1 where cod=2"), QString());

    f.open();

    // Missing columns come after the existing ones, in the register's order.
    QStringList expected = names(kBase) + presentNames;
    for (const QString& c : names(kAdded))
        if (!presentNames.contains(c))
            expected << c;
    // For "some present": the base names, then tarifa, mailfact, usuariozf, departamento, then
    // doc_zumbal, idwsfrac, idwspagos.
    QCOMPARE(f.tableColumns(), expected);

    // Data fixes only follow a column added now.
    QCOMPARE(f.column("select mailfact from DUA00004 order by cod"),
             hadMailfact ? QStringList({"propio@x.uy", "<NULL>"})
                         : QStringList({"uno@x.uy", "dos@x.uy"}));
    // A usuariozf added now gets 0 in every row; one that already existed keeps NULL and 1.
    QCOMPARE(f.column("select usuariozf from DUA00004 order by cod"),
             hadZf ? QStringList({"<NULL>", "1"}) : QStringList({"0", "0"}));

    // The next start finds everything in place and changes nothing.
    QCOMPARE(f.exec("update DUA00004 set mailfact='cambiado@x.uy', usuariozf=7 where cod=2"),
             QString());
    // Ends the first register before building a new one, as a fresh program start would.
    f.cli.reset();
    f.open();
    QCOMPARE(f.tableColumns(), expected);
    QCOMPARE(f.value("select mailfact from DUA00004 where cod=2"), QString("cambiado@x.uy"));
    QCOMPARE(f.value("select usuariozf from DUA00004 where cod=2"), QString("7"));
}

void TestDpCliente::depositDemoData() {
    // The deposit's own schema and demo rows, as the program finds them at its first start.
    TestDb db(testenv::currentEngine(), TestDb::Demo);
    REQUIRE_DB(db);
    auto conn = testenv::openConnection("AMPARO");
    QVERIFY(conn);
    __cliente c(conn.get(), conn.get());
    // Row 1 of the demo data already holds its own billing mail.
    QCOMPARE(db.column("AMPARO", "select mailfact from DUA00004 where cod=1"),
             QStringList{"compras@importadoradelsur.example"});
    QComboBox box;
    c.cargo_combo(&box);
    // The pick list holds one entry per row of the table.
    QCOMPARE(box.count(), db.value("AMPARO", "select count(*) from DUA00004").toInt());
    // JUAN RODRIGUEZ is stored with document type 2 and number 12345672.
    QVERIFY(c.cargo_nombre("JUAN RODRIGUEZ"));
    QCOMPARE(c.tipo_doc, 2);
    QCOMPARE(c.nro_doc, QString("12345672"));
    // The next internal number is the highest codigo among rows of type 0, plus one.
    QCOMPARE(c.proximo_numero_interno(),
             db.value("AMPARO", "select max(cast(codigo as integer)) from DUA00004 where tipo=0")
                     .toInt() +
                 1);
}

// The data fixes are looked at once per connection; every register still checks the columns.
void TestDpCliente::secondRegisterOnlyChecksColumns() {
    Fixture f;
    REQUIRE_FIXTURE(f);
    QCOMPARE(f.add(1, "UNO", 4, "1", "mail", "'uno@x.uy'"), QString());
    // The first register runs the full start-up before the tap is set, so none of its statements
    // are recorded.
    f.open();
    QStringList statements;
    // Records every statement the register issues, with its whitespace simplified.
    setStatementTap([&](const QString& s) { statements << s.simplified(); });
    { __cliente second(f.conn.get(), f.conn.get()); }
    // A second register on the same connection issues one statement only: the column probe.
    QCOMPARE(statements, QStringList{"select * from DUA00004 where 1=0"});

    statements.clear();
    // A new connection has not had its data checked, so a register on it runs statements
    // containing count(*) again: two of them.
    auto other = testenv::openConnection("AMPARO");
    QVERIFY(other);
    { __cliente third(other.get(), other.get()); }
    // Cleared before the check, so nothing issued later is recorded into a list that goes out of
    // scope.
    setStatementTap({});
    QCOMPARE(statements.filter("count(*)").size(), 2);
}

void TestDpCliente::probeNamesTheColumnAlone() {
    // A table without the suite's column "nivel" still has all of ours: nothing is added and
    // nothing fails.
    QStringList columns = kBase + kAdded;
    // nivel is a base column the register does not add, so after open() the table keeps exactly
    // the columns given here.
    columns.removeAll("nivel integer");
    Fixture f(columns);
    REQUIRE_FIXTURE(f);
    f.open();
    QCOMPARE(f.tableColumns(), names(columns));

    // A missing table is not a missing column: the upgrade statement fails and says so.
    QCOMPARE(f.exec("drop table DUA00004"), QString());
    // With the table gone the probe fails, and the register raises EDatabaseError instead of
    // treating every column as missing.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, f.open());
}

void TestDpCliente::legacyTableGetsEveryColumnThenSaves_data() {
    QTest::addColumn<QStringList>("missing");
    // Each row drops base columns that the register must add before it can save.
    QTest::newRow("credit and black-list flags")
        << QStringList{"ListaCred integer", "ListaNegra integer", "HabLstNegra integer"};
    QTest::newRow("address, mail and bank columns")
        << QStringList{"dire varchar(200)", "mail varchar(200)",  "razon varchar(200)",
                       "debito integer",    "ctacte varchar(50)", "identificadorBanco varchar(50)"};
}

// An older table of the suite: a consignee loads, and its save needs every column it writes.
void TestDpCliente::legacyTableGetsEveryColumnThenSaves() {
    QFETCH(QStringList, missing);
    QStringList columns = kBase;
    for (const QString& m : missing)
        QVERIFY(columns.removeAll(m) == 1);
    Fixture f(columns);
    REQUIRE_FIXTURE(f);
    // The row fills only cod, nombre, tipo and codigo, which every row of the test keeps.
    QCOMPARE(f.add(1, "VIEJO", 4, "210000000019"), QString());

    __cliente& c = f.open();
    // The expected order: the remaining base columns, then the dropped ones in the row's order,
    // then the added columns.
    QStringList expected = names(columns);
    for (const QString& m : missing)
        expected << columnName(m);
    expected << names(kAdded);
    QCOMPARE(f.tableColumns(), expected);

    QVERIFY(c.cargo_nombre("VIEJO"));
    // ListaCred, razon and mail belong to dropped columns in one row or the other, so this save
    // writes into columns that the start just added.
    c.ListaCred = true;
    c.razon = "Viejo SA";
    c.mail = "viejo@x.uy";
    QVERIFY(c.salvo());
    // After inicializar the record is new, so this save inserts a second row.
    c.inicializar();
    c.nombre = "NUEVO";
    c.nro_doc = "12345672";
    c.tipo_doc = 2;
    QVERIFY(c.salvo());

    // A second register finds every column in place and adds nothing, as the unchanged column list
    // shows.
    __cliente otro(f.conn.get(), f.conn.get());
    QCOMPARE(f.tableColumns(), expected);
    QVERIFY(otro.cargo_nombre("VIEJO"));
    QVERIFY(otro.ListaCred);
    QCOMPARE(otro.razon, QString("Viejo SA"));
    QCOMPARE(otro.mail, QString("viejo@x.uy"));
    QVERIFY(otro.cargo_nombre("NUEVO"));
    // The new consignee took key 2, one above the existing row's key 1.
    QCOMPARE(otro.codigo, 2);
}

void TestDpCliente::interruptedStartCompletesItsFixes_data() {
    QTest::addColumn<QString>("engine");
    // state is the SET clause applied to every row before the start; empty means no update.
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("mailfact");
    QTest::addColumn<QStringList>("usuariozf");
    const QString e = testenv::currentEngine();
    // Columns added, neither fix run.
    QTest::newRow("both fixes owed")
        << e << "" << QStringList{"uno@x.uy", "<NULL>"} << QStringList{"0", "0"};
    // The mail fix ran; the free-zone column was added and its fix not run.
    QTest::newRow("free-zone fix owed")
        << e << "mailfact=mail" << QStringList{"uno@x.uy", "<NULL>"} << QStringList{"0", "0"};
    // A row holding a value tells that the fixes ran: nothing is redone.
    QTest::newRow("fixes done") << e << "mailfact='propio@x.uy', usuariozf=1"
                                << QStringList{"propio@x.uy", "propio@x.uy"}
                                << QStringList{"1", "1"};
}

// A start that stopped after adding mailfact and usuariozf but before their data fixes: the
// next start runs the fixes still owed.
void TestDpCliente::interruptedStartCompletesItsFixes() {
    QFETCH(QString, state);
    QFETCH(QStringList, mailfact);
    QFETCH(QStringList, usuariozf);
    Fixture f;
    REQUIRE_FIXTURE(f);
    QCOMPARE(f.add(1, "UNO", 4, "1", "mail", "'uno@x.uy'"), QString());
    // Row 2 has no mail, so copying mail into mailfact leaves it NULL.
    QCOMPARE(f.add(2, "DOS", 4, "2"), QString());
    if (!state.isEmpty())
        QCOMPARE(f.exec("update DUA00004 set " + state + " where 1=1"), QString());
    f.open();
    QCOMPARE(f.column("select mailfact from DUA00004 order by cod"), mailfact);
    QCOMPARE(f.column("select usuariozf from DUA00004 order by cod"), usuariozf);

    // Once done, later starts leave what the rows hold.
    QCOMPARE(f.exec("update DUA00004 set mailfact=null, usuariozf=null where cod=2"), QString());
    // Only row 2 was set back to NULL; the count of 1 shows that the restart filled neither of its
    // columns.
    f.cli.reset();
    f.open();
    QCOMPARE(f.value("select count(*) from DUA00004 where mailfact is null or usuariozf is null"),
             QString("1"));
}

// Another program of the suite taking a key at the same moment on the server: the second
// reader waits for the first one's insert and takes the next key.
void TestDpCliente::keysFromTwoServerConnectionsDiffer() {
    QFETCH(QString, engine);
    // Only the MariaDB server takes row locks across connections; other rows skip.
    if (engine != "mariadb")
        QSKIP("row locks are a server engine's");
    Fixture f;
    REQUIRE_FIXTURE(f);
    // The existing key is 5, so the other program takes 6 and the register must take 7.
    QCOMPARE(f.add(5, "PREVIO", 4, "1"), QString());
    __cliente& c = f.open();

    // Set once the other program has inserted, or has failed; the register's save starts only
    // after it is set.
    std::atomic<bool> locked = false;
    QString otherError;
    bool sawWait = false;
    // The other program runs on its own thread with its own named database connection, removed
    // only after the scope ends so that no handle to it is left.
    std::thread other([&] {
        const QString name = "otro_programa";
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QODBC", name);
            db.setDatabaseName("AMPARO");
            db.setUserName(kDefaultDbUser);
            db.setPassword(kDefaultDbPassword);
            if (!abrirConTextoUtf8(db)) {
                otherError = db.lastError().text();
                locked = true;
            } else {
                QSqlQuery q(db);
                // The for update read locks the rows it reads and finds 5; the insert then adds
                // key 6, named OTRO, and holds the transaction open.
                const bool ok = db.transaction() &&
                                q.exec("select max(cod) from DUA00004 for update") && q.next() &&
                                q.exec(QString("insert into DUA00004 (cod, nombre, tipo, codigo) "
                                               "values (%1, 'OTRO', 4, '2')")
                                           .arg(q.value(0).toInt() + 1));
                // On failure the message is kept and locked is still set, so the main thread does
                // not wait forever.
                if (!ok)
                    otherError = q.lastError().text();
                locked = true;
                // Commits only once the register's key read waits for this transaction (or after
                // half a minute, when something else went wrong).
                if (ok)
                    sawWait = TransaccionAjena::aguardoEspera(db, "select max(cod) from DUA00004");
                // The commit releases the lock the register's key read is waiting on.
                db.commit();
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(name);
    });
    // Polls every 10 ms until the other transaction holds its lock.
    while (!locked)
        QThread::msleep(10);
    // A new consignee with number 3 and otherwise empty fields.
    c.inicializar();
    c.nombre = "NUEVO";
    c.nro_doc = "3";
    bool saved = false;
    QString error;
    // Catching the error lets the thread be joined first; a std::thread still joinable when
    // destroyed ends the program.
    try {
        saved = c.salvo();
    } catch (const EDatabaseError& e) {
        error = e.message();
    }
    other.join();
    QCOMPARE(otherError, QString());
    QVERIFY(sawWait);
    QCOMPARE(error, QString());
    QVERIFY(saved);
    // The key read waited for the commit, saw 6 and took 7.
    QCOMPARE(c.codigo, 7);
    QCOMPARE(f.column("select nombre from DUA00004 order by cod"),
             (QStringList{"PREVIO", "OTRO", "NUEVO"}));
}

// Two stations add a consignee of the same new name, or of two names and one document number,
// both past the editor's checks before either saves, and then let go together or one after the
// other: the register keeps one of them, and the other station's save refuses with what is
// taken and writes nothing.
void TestDpCliente::sameNewNameOrDocumentFromTwoStations_data() {
    QTest::addColumn<QString>("engine");
    // juntas releases both stations at once; otherwise they go one after the other.
    QTest::addColumn<bool>("juntas");
    QTest::addColumn<bool>("mismoDocumento"); // otherwise the same name
    const QString e = testenv::currentEngine();
    QTest::newRow("name, let go together") << e << true << false;
    QTest::newRow("name, one after the other") << e << false << false;
    QTest::newRow("document, let go together") << e << true << true;
    QTest::newRow("document, one after the other") << e << false << true;
}

void TestDpCliente::sameNewNameOrDocumentFromTwoStations() {
    QFETCH(bool, juntas);
    QFETCH(bool, mismoDocumento);
    Fixture f;
    REQUIRE_FIXTURE(f);
    QCOMPARE(f.add(1, "PREVIO", 4, "1"), QString());
    // Ten rounds when the stations are released together, since the race differs from round to
    // round; two when they go in turn.
    const int rondas = juntas ? 10 : 2;
    for (int ronda = 0; ronda < rondas; ++ronda) {
        // With one document the names differ by station, as "DOBLE 3 1"; otherwise both stations
        // use one name, as "DOBLE 3".
        const auto nombre = [&](int yo) {
            return mismoDocumento ? QString("DOBLE %1 %2").arg(ronda).arg(yo)
                                  : QString("DOBLE %1").arg(ronda);
        };
        // Round 3 gives 1300 to both stations with one document, and 1300 plus the station number
        // when the name is shared.
        const auto documento = [&](int yo) {
            return QString::number(1000 + 100 * ronda + (mismoDocumento ? 0 : yo));
        };
        QList<int> guardadas;
        QStringList rechazos;
        // The lambda below runs once per station, with that station's number and connection.
        DosEstaciones estaciones(juntas);
        estaciones.corro([&](int yo, DBConn* db) {
            std::unique_ptr<__cliente> registro;
            {
                // The registers are built under the stations' mutex, so their start-up checks do
                // not overlap.
                std::lock_guard<std::mutex> l(estaciones.cerrojo());
                registro = std::make_unique<__cliente>(db, db);
            }
            __cliente& c = *registro;
            c.inicializar();
            c.nombre = nombre(yo);
            c.nro_doc = documento(yo);
            c.tipo_doc = 2;
            QString otro;
            // Both checks pass before either save. A hit here means the value was there before the
            // round began, thrown as a plain error rather than counted as a rejection.
            if (c.existe_nombre(c.nombre, 0) || c.existe_documento(c.nro_doc, 0, otro))
                throw EDatabaseError("el nombre o el documento ya estaba antes de guardar");
            // The meeting point: no station saves before every station has passed its checks.
            estaciones.encuentro(yo);
            try {
                if (!c.salvo())
                    throw EDatabaseError("el registro no guardó");
                std::lock_guard<std::mutex> l(estaciones.cerrojo());
                guardadas << yo;
            } catch (const EConsignatarioExistente& e) {
                std::lock_guard<std::mutex> l(estaciones.cerrojo());
                rechazos << e.message();
            }
        });
        const QStringList& fallas = estaciones.fallas;
        QVERIFY2(fallas.isEmpty(), qPrintable(fallas.join("; ")));
        // Exactly one station stores its consignee in each round.
        QCOMPARE(guardadas.size(), 1);
        const int yo = guardadas.first();
        // A taken document is reported together with the name of the consignee that holds it, the
        // winning station's name; a taken name is reported without it.
        QCOMPARE(rechazos,
                 QStringList{mismoDocumento
                                 ? "El número de documento del Cliente o Consignatario "
                                   "indicado ya existe en " +
                                       nombre(yo)
                                 : "Nombre del Cliente o Consignatario indicado ya existe"});
        // The filter matches only this round's rows; rounds run from 0 to 9, so 'DOBLE 1%' never
        // catches round 10.
        const QString deLaRonda =
            " from DUA00004 where nombre like 'DOBLE " + QString::number(ronda) + "%'";
        QCOMPARE(f.column("select nombre" + deLaRonda), QStringList{nombre(yo)});
        // The stored number is the winner's, so the loser wrote nothing at all.
        QCOMPARE(f.column("select codigo" + deLaRonda), QStringList{documento(yo)});
    }
    // PREVIO plus one row per round: 11 rows, or 3 when the stations went in turn.
    QCOMPARE(f.value("select count(*) from DUA00004"), QString::number(1 + rondas));
}

// The server breaks a deadlock between a consignee's save and another program's transaction by
// undoing the save: the save starts over once the other program is done and stores what the
// user saved; the server's message never reaches the user.
void TestDpCliente::deadlockStartsOver() {
    QFETCH(QString, engine);
    // Only the server engine can deadlock; other rows skip.
    if (engine != "mariadb")
        QSKIP("the embedded engine runs one writer at a time: its writers never deadlock");
    Fixture f;
    REQUIRE_FIXTURE(f);
    QCOMPARE(f.add(1, "PREVIO", 4, "1"), QString());
    QCOMPARE(f.exec(TransaccionAjena::crear_peso()), QString());
    // The stamp table with a row for DUA00004, which the register's save updates after changing
    // the consignee's row.
    for (const char* s : {"create table TABLESUPDATE (tabla varchar(100), vigencia varchar(20))",
                          "create unique index TABLESUPDATEpx on TABLESUPDATE (tabla)",
                          "insert into TABLESUPDATE values ('DUA00004', '0')"})
        QCOMPARE(f.exec(s), QString());
    __cliente& c = f.open();
    // The save updates row 1, whose lock the other program will ask for.
    QVERIFY(c.cargo_cod(1));
    c.direccion = "DEL PROGRAMA";
    int intentos = 0;
    // Counts the consignee updates the register issues, one per attempt of the save.
    setStatementTap([&](const QString& t) {
        if (t.startsWith("update DUA00004 set"))
            ++intentos;
    });
    // Clears the tap on every exit, including an early return from a failed check.
    const auto sinEscucha = qScopeGuard([] { setStatementTap({}); });
    // The save changes the consignee's row and then waits to stamp the table, whose stamp the
    // other program holds; the other program then asks for the consignee's row.
    TransaccionAjena otra({"update TABLESUPDATE set vigencia='1' where tabla='DUA00004'"},
                          "insert into TABLESUPDATE",
                          {"update DUA00004 set dire='AJENA' where cod=1"});
    QString error;
    bool guardado = false;
    try {
        guardado = c.salvo();
    } catch (const EDatabaseError& e) {
        error = e.message();
    }
    QCOMPARE(otra.termino(), QString());
    QVERIFY(otra.vioEspera());
    QCOMPARE(error, QString());
    QVERIFY(guardado);
    // Two updates: the first was undone by the deadlock, and the second, after the restart,
    // committed.
    QCOMPARE(intentos, 2);
    // The program's value is what remains, because its retried save ran after the other
    // transaction had finished.
    QCOMPARE(f.column("select dire from DUA00004 where cod=1"), QStringList{"DEL PROGRAMA"});
}

// ---- save and load ---------------------------------------------------------------------

void TestDpCliente::saveAndReload_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "Acme sa";
    // Single quotes, doubled quotes and double quotes in one value.
    QTest::newRow("quotes") << "O'Neil ''x'' \"y\"";
    QTest::newRow("backslashes") << "C:\\dir\\n\\ \\'";
    QTest::newRow("latin-1") << QString::fromUtf8("Ñandú ºª äëïöü ç ¿¡");
    QTest::newRow("leading and trailing blanks") << "  medio  ";
    // Characters outside the Basic Multilingual Plane, which QString holds as surrogate pairs,
    // next to quotes and a Latin letter.
    QTest::newRow("outside the BMP") << QString::fromUtf8("\xF0\x9F\x98\x80 \xF0\xA0\x80\x80 'Ñ'");
}

void TestDpCliente::saveAndReload() {
    QFETCH(QString, text);
    Fixture f;
    REQUIRE_FIXTURE(f);
    __cliente& a = f.open();
    a.inicializar();
    a.nombre = text;
    // "N" plus at most 19 characters stays within the 20 characters of codigo; codext and cod_post
    // are cut the same way.
    a.nro_doc = "N" + text.left(19);
    a.tipo_doc = 2;
    a.direccion = text + " dire";
    a.codext = text.left(20);
    a.desglose = true;
    a.ciudad = text;
    a.departamento = text;
    // 858 is an arbitrary non-zero country code, so a lost value shows as 0.
    a.pais = 858;
    a.cod_post = text.left(20);
    a.telefonos = text;
    a.fax = text;
    a.mail = text;
    a.mailFact = text + " fact";
    a.contactos = text;
    a.razon = text;
    a.actividad = 3;
    a.ListaCred = true;
    a.ListaNegra = true;
    a.cliente_debito = true;
    a.categoria = 5;
    a.HabLN = true;
    a.Id_obli = true;
    a.tarifa = 9;
    a.ctacte = text;
    a.caja_ahorro = text;
    a.identificadorBanco = text;
    a.doc_Zumbal = text;
    a.usuarioZF = true;
    QVERIFY(a.salvo());
    // The first key in an empty table is 1.
    QCOMPARE(a.codigo, 1);
    // After the save the record holds the name in the form it was stored.
    QCOMPARE(a.nombre, __cliente::nombre_normalizado(text));
    // The text is stored as it stands, not escaped.
    QCOMPARE(f.value("select dire from DUA00004 where cod=1"), text + " dire");

    // Another object, as another window would, reads back what was stored.
    __cliente b(f.conn.get(), f.conn.get());
    QVERIFY(b.cargo_nombre(a.nombre));
    // A second register loading by the stored name must reproduce every field the first one saved.
    QStringList expected = snapshot(a);
    // The client code is only written and read by the invoicing features.
    expected[1] = QString();
    QCOMPARE(snapshot(b), expected);

    // Saving the loaded record again updates the same row.
    b.direccion = "otra";
    QVERIFY(b.salvo());
    // Still one row: a record with a key is updated, not inserted again.
    QCOMPARE(f.value("select count(*) from DUA00004"), QString("1"));
    QCOMPARE(f.value("select dire from DUA00004 where cod=1"), QString("otra"));
}

void TestDpCliente::newKeysAndLongName() {
    Fixture f;
    REQUIRE_FIXTURE(f);
    __cliente& c = f.open();
    // "abc" 83 times is 249 characters; with the ñ, 250.
    const QString longName = QString("abc").repeated(83) + QString::fromUtf8("ñ");
    QCOMPARE(longName.size(), 250);
    c.inicializar();
    c.nombre = longName;
    c.nro_doc = "1";
    QVERIFY(c.salvo());
    QCOMPARE(c.codigo, 1);
    // Letters are upper-cased and the name is cut to the column's 200: "ABC" 67 times is 201
    // characters, left(200) drops the last C, and the ñ at position 250 is gone.
    QCOMPARE(c.nombre, QString("ABC").repeated(67).left(200));
    QCOMPARE(f.value("select nombre from DUA00004 where cod=1"), c.nombre);

    c.inicializar();
    c.nombre = QString::fromUtf8("josé ñandú");
    c.nro_doc = "2";
    QVERIFY(c.salvo());
    QCOMPARE(c.codigo, 2);
    // Only the letters a to z become capitals.
    QCOMPARE(f.value("select nombre from DUA00004 where cod=2"), QString::fromUtf8("JOSé ñANDú"));

    // Keys follow the highest one, whoever wrote it.
    QCOMPARE(f.add(40, "OTRO", 4, "3"), QString());
    c.inicializar();
    c.nombre = "NUEVO";
    c.nro_doc = "4";
    QVERIFY(c.salvo());
    // Key 40 was written outside the register, and the next key is still 40 + 1 = 41.
    QCOMPARE(c.codigo, 41);
}

void TestDpCliente::missingNameOrNumberWritesNothing() {
    Fixture f;
    REQUIRE_FIXTURE(f);
    __cliente& c = f.open();
    c.inicializar();
    c.nombre = "SIN NUMERO";
    // A name without a document number is refused.
    QVERIFY(!c.salvo());
    c.nombre.clear();
    c.nro_doc = "123";
    // A document number without a name is refused too.
    QVERIFY(!c.salvo());
    QCOMPARE(c.codigo, 0);
    // Neither refusal reached the table.
    QCOMPARE(f.value("select count(*) from DUA00004"), QString("0"));
}

void TestDpCliente::failedSaveThenRetryStoresOnce_data() {
    QTest::addColumn<QString>("failing");
    // The check constraint rejects 'RECHAZADO' in the named column: in codigo the insert fails; in
    // dire, per the row name, the update that follows the insert fails.
    QTest::newRow("insert fails") << "codigo";
    QTest::newRow("update after the insert fails") << "dire";
}

void TestDpCliente::failedSaveThenRetryStoresOnce() {
    QFETCH(QString, failing);
    // The constraint is added as a table constraint after the columns.
    Fixture f(kBase + kAdded, "constraint ck_rechazo check (" + failing + " <> 'RECHAZADO')");
    REQUIRE_FIXTURE(f);
    QCOMPARE(f.add(1, "PREVIO", 4, "1"), QString());
    __cliente& c = f.open();
    c.inicializar();
    c.nombre = "NUEVO";
    c.nro_doc = failing == "codigo" ? "RECHAZADO" : "2";
    c.direccion = failing == "dire" ? "RECHAZADO" : "calle";
    // The save reports the constraint failure as EDatabaseError instead of returning false.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, c.salvo());
    // Nothing of the failed save is kept, and the record is still new.
    QCOMPARE(c.codigo, 0);
    // Only row 1 remains, so the failed save left no partial row behind.
    QCOMPARE(f.column("select cod from DUA00004"), QStringList{"1"});

    c.nro_doc = "2";
    c.direccion = "calle";
    QVERIFY(c.salvo());
    // With nothing kept the highest key is still 1, so the retry takes 2.
    QCOMPARE(c.codigo, 2);
    QCOMPARE(f.column("select cod from DUA00004 where nombre='NUEVO'"), QStringList{"2"});
    QCOMPARE(f.value("select dire from DUA00004 where cod=2"), QString("calle"));
    // Two rows in all: the retry stored the consignee once.
    QCOMPARE(f.value("select count(*) from DUA00004"), QString("2"));
}

void TestDpCliente::updateOfVanishedConsigneeFails() {
    Fixture f;
    REQUIRE_FIXTURE(f);
    __cliente& c = f.open();
    c.inicializar();
    c.nombre = "EFIMERO";
    c.nro_doc = "9";
    QVERIFY(c.salvo());
    // Removes the row behind the register's back, while it still holds key 1.
    QCOMPARE(f.exec("delete from DUA00004 where cod=1"), QString());
    c.direccion = "nueva";
    try {
        // Updating a row that is gone must raise an error naming the consignee, not report
        // success.
        c.salvo();
        QFAIL("the save of a consignee whose row is gone reported success");
    } catch (const EDatabaseError& e) {
        QVERIFY2(e.message().contains("EFIMERO") && e.message().contains("ya no existe"),
                 qPrintable(e.message()));
    }
    // The failed update did not insert the row again.
    QCOMPARE(f.value("select count(*) from DUA00004"), QString("0"));
    // Saving an unchanged row is no failure (the row is matched, even if nothing changes).
    c.inicializar();
    c.nombre = "FIJO";
    c.nro_doc = "8";
    QVERIFY(c.salvo());
    QVERIFY(c.salvo());
}

void TestDpCliente::resetThenSaveCarriesNothingOver() {
    Fixture f;
    REQUIRE_FIXTURE(f);
    // A row with every kind of field set, so that a leftover from it after inicializar would show.
    QCOMPARE(f.add(1, "LLENO", 4, "210000000019",
                   "dire, ciudad, pais, mail, mailfact, ListaCred, debito, tarifa, usuariozf, "
                   "razon, desglose",
                   "'calle', 'ciudad', 858, 'a@b.uy', 'f@b.uy', 1, 1, 4, 1, 'razon', 1"),
             QString());
    __cliente& c = f.open();
    QVERIFY(c.cargo_nombre("LLENO"));
    QCOMPARE(c.direccion, QString("calle"));
    // inicializar must clear every field of the loaded record.
    c.inicializar();
    c.nombre = "VACIO";
    c.nro_doc = "5";
    QVERIFY(c.salvo());
    // The save inserts, taking key 2.
    QCOMPARE(c.codigo, 2);
    // Text fields are stored as empty strings, not NULL, which column would show as "<NULL>".
    QCOMPARE(f.column("select dire from DUA00004 where cod=2") +
                 f.column("select ciudad from DUA00004 where cod=2") +
                 f.column("select mail from DUA00004 where cod=2") +
                 f.column("select mailfact from DUA00004 where cod=2") +
                 f.column("select razon from DUA00004 where cod=2"),
             QStringList({"", "", "", "", ""}));
    // Country, flags, rate and free-zone flag are stored as 0.
    QCOMPARE(f.column("select pais from DUA00004 where cod=2") +
                 f.column("select ListaCred from DUA00004 where cod=2") +
                 f.column("select debito from DUA00004 where cod=2") +
                 f.column("select tarifa from DUA00004 where cod=2") +
                 f.column("select usuariozf from DUA00004 where cod=2") +
                 f.column("select desglose from DUA00004 where cod=2"),
             QStringList({"0", "0", "0", "0", "0", "0"}));
}

void TestDpCliente::loads() {
    Fixture f;
    REQUIRE_FIXTURE(f);
    // Two rows with one name (written by another program), flags with values other than 1.
    QCOMPARE(f.add(1, "GEMELO", 4, "210000000019", "dire, ListaCred, desglose, HabLstNegra",
                   "'primera', 2, 2, 0"),
             QString());
    // Row 2 repeats the name with opposite flag values, so a load by name or by key shows which
    // row was read.
    QCOMPARE(f.add(2, "GEMELO", 2, "12345672",
                   "dire, ListaCred, desglose, HabLstNegra, "
                   "idwsfrac, idwspagos",
                   "'segunda', 0, 1, -1, 11, 12"),
             QString());
    QCOMPARE(f.add(3, "OTRO", 0, "7", "dire", "'tercera'"), QString());
    __cliente& c = f.open();

    // The load by name reads row 1, the lower key of the two named GEMELO.
    QVERIFY(c.cargo_nombre("GEMELO"));
    QVERIFY(c.ListaCred);
    // The flags read differently: ListaCred takes 2 as set, desglose takes 2 as unset, and HabLN
    // takes 0 as unset and -1 as set.
    QVERIFY(!c.desglose);
    QVERIFY(!c.HabLN);

    // By key: the row with that key, not the first one with its name.
    QVERIFY(c.cargo_cod(2));
    QCOMPARE(c.codigo, 2);
    QCOMPARE(c.direccion, QString("segunda"));
    QCOMPARE(c.tipo_doc, 2);
    QVERIFY(!c.ListaCred);
    QVERIFY(c.desglose);
    QVERIFY(c.HabLN);
    QCOMPARE(c.IdWsFrac, 11);
    QCOMPARE(c.IdWsPagos, 12);

    // cargo matches document type and number together: type 2 finds row 2, type 4 finds nothing
    // and the record is cleared to key 0.
    QVERIFY(c.cargo(2, "12345672"));
    QCOMPARE(c.direccion, QString("segunda"));
    QVERIFY(!c.cargo(4, "12345672"));
    QCOMPARE(c.codigo, 0);
    // Type 0 with number "7" finds row 3.
    QVERIFY(c.cargo_numero(0, "7"));
    QCOMPARE(c.direccion, QString("tercera"));
    // A miss of the load by number and type keeps the record.
    QVERIFY(!c.cargo_numero(4, "7"));
    QCOMPARE(c.direccion, QString("tercera"));
    QCOMPARE(c.codigo, 3);
    // cargo_nro_doc looks up the number alone, whatever its type.
    QVERIFY(c.cargo_nro_doc("7"));
    QCOMPARE(c.nombre, QString("OTRO"));
    QVERIFY(!c.cargo_nro_doc("404"));

    // A failed load by name leaves an empty record.
    QVERIFY(c.cargo_cod(2));
    QVERIFY(!c.cargo_nombre("NADIE"));
    __cliente fresh(f.conn.get(), f.conn.get());
    fresh.inicializar();
    QCOMPARE(snapshot(c), snapshot(fresh));
    QVERIFY(!c.cargo_cod(99));
    QCOMPARE(snapshot(c), snapshot(fresh));
}

void TestDpCliente::obligatoryClientCode() {
    Fixture f;
    REQUIRE_FIXTURE(f);
    __cliente& c = f.open();
    // The global configuration is swapped for a local one and put back before each check, so a
    // failed check never leaves the global pointing at an object that goes out of scope.
    __configuracion* saved = _configuracion;
    // The row is not needed: only the switch is read.
    QCOMPARE(f.exec("create table CARGA005 (ruc varchar(12), zonaFranca integer)"), QString());
    __configuracion conf(f.conn.get());
    conf.cod_cli_oblig = true;
    _configuracion = &conf;
    QStringList asked;
    // The blank first answer is refused and asked again; " C-7 " is then accepted and stored
    // trimmed.
    QStringList answers{"  ", " C-7 "};
    c.pidoCodigoExterno = [&](const QString& caption, const QString& prompt, QString& value) {
        asked << caption + "|" + prompt;
        // Running out of answers acts as the user cancelling the question.
        if (answers.isEmpty())
            return false;
        value = answers.takeFirst();
        return true;
    };
    c.inicializar();
    c.nombre = "con codigo";
    c.nro_doc = "1";
    const bool ok = c.salvo();
    _configuracion = saved;
    QVERIFY(ok);
    // Both questions carry the stored name in capitals in the caption.
    QCOMPARE(asked, QStringList({"Cliente: CON CODIGO|Codigo: ", "Cliente: CON CODIGO|Codigo: "}));
    QCOMPARE(c.codext, QString("C-7"));

    // Giving up the question saves nothing.
    _configuracion = &conf;
    c.inicializar();
    c.nombre = "sin codigo";
    c.nro_doc = "2";
    const bool saved2 = c.salvo();
    _configuracion = saved;
    QVERIFY(!saved2);
    // Only the consignee with a code was stored.
    QCOMPARE(f.value("select count(*) from DUA00004"), QString("1"));
}

void TestDpCliente::bajoAndSideTables() {
    Fixture f;
    REQUIRE_FIXTURE(f);
    // Side tables: CARGA069 and CARGA070 refer to the consignee by name, CARGA098 by number.
    for (const char* ddl :
         {"create table CARGA069 (cliente varchar(200), ejecutivo integer)",
          "create table CARGA070 (cliente varchar(200), evento integer, tipo integer)",
          "create table CARGA098 (cliente integer, momento varchar(1), orden integer, "
          "campo varchar(100), tipo integer)",
          "insert into CARGA069 values ('D''ARTAGNAN', 1)",
          "insert into CARGA069 values ('OTRO', 1)",
          "insert into CARGA070 values ('D''ARTAGNAN', 1, 0)",
          "insert into CARGA098 values (1, 'I', 0, 'LOTE', 0)"})
        QCOMPARE(f.exec(ddl), QString());
    // An apostrophe in the name tests the quoting of the deletes that bajo runs.
    QCOMPARE(f.add(1, "D'ARTAGNAN", 4, "1"), QString());
    __cliente& c = f.open();
    // With the side-data switches off a save leaves the side tables alone.
    QVERIFY(c.cargo_nombre("D'ARTAGNAN"));
    // The save with the switches off keeps CARGA098's single row.
    QVERIFY(c.salvo());
    QCOMPARE(f.value("select count(*) from CARGA098"), QString("1"));

    // Deletes the consignee and its rows in CARGA069 and CARGA070; OTRO's row in CARGA069 stays.
    c.bajo("D'ARTAGNAN");
    QCOMPARE(f.value("select count(*) from DUA00004"), QString("0"));
    QCOMPARE(f.column("select cliente from CARGA069"), QStringList{"OTRO"});
    QCOMPARE(f.value("select count(*) from CARGA070"), QString("0"));
}

// ---- pick lists and look-ups -----------------------------------------------------------

void TestDpCliente::pickListCache() {
    Fixture f;
    REQUIRE_FIXTURE(f);
    // The stamp table that the cache compares against; DUA00004 already has a stamp.
    QCOMPARE(f.exec("create table TABLESUPDATE (tabla varchar(100), vigencia varchar(20))"),
             QString());
    QCOMPARE(f.exec("insert into TABLESUPDATE values ('DUA00004', '20200101000000000')"),
             QString());
    // Opened before the rows exist: rows without a free-zone value would look like a start
    // that stopped before its fix, and the fix would stamp the table.
    __cliente& r = f.open();
    // Rows added after the start are entered without touching the stamp.
    QCOMPARE(f.add(1, "BETA", 4, "1"), QString());
    QCOMPARE(f.add(2, "ALFA", 4, "2"), QString());
    QComboBox box;

    // The first fill reads the table although a stamp is there already.
    r.cargo_combo(&box);
    // Entries are sorted by name, ALFA before BETA, with their keys 2 and 1 as item data.
    QCOMPARE(testenv::comboTexts(box), QStringList({"ALFA", "BETA"}));
    QCOMPARE(comboCodes(box), QList<int>({2, 1}));

    // A row written without a stamp is not seen: the cache answers.
    QCOMPARE(f.add(3, "GAMMA", 4, "3"), QString());
    // The box is refilled with the same two entries, not appended to.
    r.cargo_combo(&box);
    QCOMPARE(testenv::comboTexts(box), QStringList({"ALFA", "BETA"}));
    QCOMPARE(comboCodes(box), QList<int>({2, 1}));

    // Once the stamp moves, the table is read again.
    QCOMPARE(f.exec("update TABLESUPDATE set vigencia='20200102000000000' where tabla='DUA00004'"),
             QString());
    // The changed stamp makes the register read the table again: ALFA, BETA, GAMMA with keys 2, 1,
    // 3.
    r.cargo_combo(&box);
    QCOMPARE(testenv::comboTexts(box), QStringList({"ALFA", "BETA", "GAMMA"}));
    QCOMPARE(comboCodes(box), QList<int>({2, 1, 3}));
    QCOMPARE(f.add(4, "DELTA", 4, "4"), QString());
    // DELTA was written without a stamp change, so the cache still answers.
    r.cargo_combo(&box);
    QCOMPARE(testenv::comboTexts(box), QStringList({"ALFA", "BETA", "GAMMA"}));

    // Each register has its own cache; a save through one stamps the table for all.
    __cliente r2(f.conn.get(), f.conn.get());
    QComboBox box2;
    // A new register has an empty cache and reads the table, DELTA included.
    r2.cargo_combo(&box2);
    QCOMPARE(testenv::comboTexts(box2), QStringList({"ALFA", "BETA", "DELTA", "GAMMA"}));
    r2.inicializar();
    r2.nombre = "EPSILON";
    r2.nro_doc = "5";
    // The save changes the stamp, so every register's next fill reads the table.
    QVERIFY(r2.salvo());
    r2.cargo_combo(&box2);
    QCOMPARE(testenv::comboTexts(box2), QStringList({"ALFA", "BETA", "DELTA", "EPSILON", "GAMMA"}));
    r.cargo_combo(&box);
    QCOMPARE(testenv::comboTexts(box), testenv::comboTexts(box2));
    // Keys in name order: ALFA 2, BETA 1, DELTA 4, EPSILON 5, GAMMA 3.
    QCOMPARE(comboCodes(box), QList<int>({2, 1, 4, 5, 3}));
}

void TestDpCliente::typeAheadPickList() {
    Fixture f;
    REQUIRE_FIXTURE(f);
    QCOMPARE(f.add(1, "BETA", 4, "1"), QString());
    QCOMPARE(f.add(2, QString::fromUtf8("PEÑAROL"), 4, "2"), QString());
    __cliente& r = f.open();
    TComboBoxQel box;
    // A stale entry that the fill must remove.
    box.AddItem("VIEJO", 9);
    r.cargo_combo(&box);
    QCOMPARE(testenv::comboTexts(box), QStringList({"BETA", QString::fromUtf8("PEÑAROL")}));
    QCOMPARE(comboCodes(box), QList<int>({1, 2}));
    // Datos holds exactly the two loaded entries; VIEJO did not survive.
    QCOMPARE(box.Datos.Count(), 2);
    // Right after the fill nothing is chosen, so the code is -1.
    QCOMPARE(box.GetCodigo(), -1);
    // The entries are what typing filters.
    box.lineEdit()->setText(QString::fromUtf8("peñ"));
    // The key release after typing is what triggers the filter; "peñ" in lower case picks PEÑAROL.
    QKeyEvent key(QEvent::KeyRelease, Qt::Key_N, Qt::NoModifier);
    QCoreApplication::sendEvent(box.lineEdit(), &key);
    QCOMPARE(box.currentText(), QString::fromUtf8("PEÑAROL"));
    QCOMPARE(box.GetCodigo(), 2);
}

void TestDpCliente::otherPickLists() {
    Fixture f;
    REQUIRE_FIXTURE(f);
    // Four rows mixing document types 4, 2 and 0, free-zone values 1, 0 and 2, and categories 2
    // and 3.
    QCOMPARE(f.add(1, "ZETA", 4, "210000000019", "usuariozf, categoria", "1, 2"), QString());
    QCOMPARE(f.add(2, "ALFA", 4, "211111110013", "usuariozf, categoria", "0, 2"), QString());
    QCOMPARE(f.add(3, "MEDIO", 2, "12345672", "usuariozf, categoria", "1, 3"), QString());
    QCOMPARE(f.add(4, "NUMERO", 0, "7", "usuariozf, categoria", "2, 3"), QString());
    __cliente& c = f.open();
    QComboBox box;
    box.addItem("viejo");
    // Only type-4 rows, sorted by name, without item data; the stale entry is gone.
    c.cargo_combo_ruc(&box);
    QCOMPARE(testenv::comboTexts(box), QStringList({"ALFA", "ZETA"}));
    QVERIFY(!box.itemData(0).isValid());
    c.cargo_combo_solo_ruc(&box);
    // The numbers of the type-4 rows, in the order of their names: ALFA's before ZETA's.
    QCOMPARE(testenv::comboTexts(box), QStringList({"211111110013", "210000000019"}));
    c.cargo_combo_usuarios_zf(&box);
    // Only usuariozf = 1 counts: NUMERO, with 2, is left out.
    QCOMPARE(testenv::comboTexts(box), QStringList({"MEDIO", "ZETA"}));
    c.cargo_combo_por_categoria(&box, 3);
    // Category 3 is held by MEDIO and NUMERO.
    QCOMPARE(testenv::comboTexts(box), QStringList({"MEDIO", "NUMERO"}));

    QTreeWidget lista;
    lista.setColumnCount(2);
    new QTreeWidgetItem(&lista, QStringList{"viejo"});
    // Empty filters list every row by name, with the document number in column 1; the stale item
    // is removed.
    c.listoClientes("", "", &lista);
    QCOMPARE(testenv::columnTexts(lista), QStringList({"ALFA", "MEDIO", "NUMERO", "ZETA"}));
    QCOMPARE(testenv::columnTexts(lista, 1),
             QStringList({"211111110013", "12345672", "7", "210000000019"}));
    // MEDIO, the row with document type 2, is shown with image index 3.
    QCOMPARE(lista.topLevelItem(1)->data(0, __cliente::ImageIndexRole).toInt(), 3);
    // The number filter matches a part of the number: only 211111110013 holds "1111".
    c.listoClientes("1111", "", &lista);
    QCOMPARE(testenv::columnTexts(lista), QStringList{"ALFA"});
    // Both filters must match: numbers holding "2" and names holding "E" leave MEDIO and ZETA;
    // ALFA has no E and NUMERO's 7 has no 2.
    c.listoClientes("2", "E", &lista);
    QCOMPARE(testenv::columnTexts(lista), QStringList({"MEDIO", "ZETA"}));

    lista.clear();
    c.LlenoLVCamposCLiente(&lista);
    // Filling twice still gives 12 rows, so each fill replaces the list.
    c.LlenoLVCamposCLiente(&lista);
    QCOMPARE(lista.topLevelItemCount(), 12);
    // Column 0 is empty in every row; the captions sit in column 1.
    QCOMPARE(testenv::columnTexts(lista).join(""), QString());
    QCOMPARE(testenv::columnTexts(lista, 1).mid(0, 6),
             QStringList({"Nombre", QString::fromUtf8("Dirección"), "Tipo Documento",
                          "Nro. Documento", QString::fromUtf8("Teléfono"), "Fax"}));
}

void TestDpCliente::lookups() {
    Fixture f;
    REQUIRE_FIXTURE(f);
    QCOMPARE(f.add(1, "PRIMERO", 2, "555", "mail, contactos", "'uno@x.uy', 'Ana'"), QString());
    QCOMPARE(f.add(2, "SEGUNDO", 4, "555", "mail", "'dos@x.uy'"), QString());
    QCOMPARE(f.add(3, "O'HARA", 4, "210000000019"), QString());
    __cliente& c = f.open();
    QVERIFY(c.cargo_nombre("SEGUNDO"));
    // The loaded record must be unchanged by every look-up below.
    const QStringList before = snapshot(c);

    QCOMPARE(c.doy_nombre("555").isEmpty(), false); // any type; the first row answers
    QCOMPARE(c.doy_nombre("404"), QString());
    QCOMPARE(c.doy_nombre_por_codigo(3), QString("O'HARA"));
    QCOMPARE(c.DoyNombrePorCodigo(9), QString());
    // Only type-4 numbers count as RUT: "555" gives SEGUNDO, not PRIMERO, whose 555 is type 2.
    QCOMPARE(c.doy_nombre_por_RUT("555"), QString("SEGUNDO"));
    QCOMPARE(c.doy_nombre_por_RUT("12345672"), QString());
    QCOMPARE(c.doy_RUT_por_nombre("O'HARA"), QString("210000000019"));
    // PRIMERO's number is type 2, so it has no RUT.
    QCOMPARE(c.doy_RUT_por_nombre("PRIMERO"), QString());
    QCOMPARE(c.doy_nombre_por_email("dos@x.uy"), QString("SEGUNDO"));
    // An unknown mail returns the mail itself instead of an empty name.
    QCOMPARE(c.doy_nombre_por_email("nadie@x.uy"), QString("nadie@x.uy"));
    QCOMPARE(c.doy_codigo("O'HARA"), 3);
    QCOMPARE(c.DoyCodigo("NADIE"), 0);
    QString contacto = "x", mail = "y";
    c.ContactoMailxNombre("PRIMERO", contacto, mail);
    QCOMPARE(contacto, QString("Ana"));
    QCOMPARE(mail, QString("uno@x.uy"));
    // A miss clears both outputs, though they held values before.
    c.ContactoMailxNombre("NADIE", contacto, mail);
    QCOMPARE(contacto + mail, QString());

    QCOMPARE(f.exec("create table CARGA061 (cliente varchar(200), articulo varchar(20))"),
             QString());
    // The articles table holds no row for SEGUNDO, the loaded consignee, until the next insert.
    QVERIFY(!c.tiene_articulos());
    QCOMPARE(f.exec("insert into CARGA061 values ('SEGUNDO', 'A1')"), QString());
    QVERIFY(c.tiene_articulos());
    QCOMPARE(snapshot(c), before);
}

void TestDpCliente::proximoNumeroInterno_data() {
    QTest::addColumn<QStringList>("internos");
    QTest::addColumn<int>("expected");
    // 7 and 12 are the largest plain numbers; whatever "12A" reads as, the highest value is 12, so
    // 13. "ABC", 0 and -3 raise nothing.
    QTest::newRow("mixed texts") << QStringList{"7", "12", "12A", "ABC", "0", "-3"} << 13;
    QTest::newRow("no internal numbers") << QStringList{} << 1;
    // Zero, a negative and an empty text leave the first number at 1.
    QTest::newRow("only zero and negatives") << QStringList{"0", "-9", ""} << 1;
    // 9 means "+8x" counts as 8: with only " 5" the result would be 6.
    QTest::newRow("blanks and signs") << QStringList{" 5", "+8x", "  -20"} << 9;
    QTest::newRow("beyond the integer range")
        << QStringList{"99999999999999", "3"} << std::numeric_limits<int>::max();
}

void TestDpCliente::proximoNumeroInterno() {
    QFETCH(QStringList, internos);
    QFETCH(int, expected);
    Fixture f;
    REQUIRE_FIXTURE(f);
    // Numbers of other document types never count.
    QCOMPARE(f.add(1, "RUT", 4, "500"), QString());
    QCOMPARE(f.add(2, "CEDULA", 2, "600"), QString());
    // Internal rows take keys from 10 up, so they never clash with keys 1 and 2.
    for (int i = 0; i < internos.size(); ++i)
        QCOMPARE(f.add(10 + i, QString("INTERNO %1").arg(i), 0, internos[i]), QString());
    QCOMPARE(f.open().proximo_numero_interno(), expected);
}

void TestDpCliente::duplicateChecks() {
    Fixture f;
    REQUIRE_FIXTURE(f);
    QCOMPARE(f.add(1, "ACME SA", 4, "210000000019", "codext", "'C1'"), QString());
    QCOMPARE(f.add(2, "OTRA", 2, "12345672", "codext", "'C2'"), QString());
    __cliente& c = f.open();
    // The second argument excludes that key: excluding ACME SA's own key 1 finds nothing, while 0
    // or 2 find it.
    QVERIFY(!c.existe_nombre("ACME SA", 1));
    QVERIFY(c.existe_nombre("ACME SA", 0));
    QVERIFY(c.existe_nombre("ACME SA", 2));
    QVERIFY(!c.existe_nombre("NUEVA", 0));

    QString other = "sin cambio";
    // Excluding the owner's key finds no other holder, and the out name is left as it was.
    QVERIFY(!c.existe_documento("210000000019", 1, other));
    QCOMPARE(other, QString("sin cambio"));
    QVERIFY(!c.existe_documento("999", 0, other));
    QCOMPARE(other, QString("sin cambio"));
    // The number is unique across document types.
    QVERIFY(c.existe_documento("12345672", 1, other));
    QCOMPARE(other, QString("OTRA"));

    QVERIFY(c.existe_codigoExterno("C2", 1));
    // C2 belongs to key 2, so excluding 2 finds nothing.
    QVERIFY(!c.existe_codigoExterno("C2", 2));
    QVERIFY(!c.existe_codigoExterno("C3", 0));

    // A name longer than the save keeps is compared as the save stores it: cut and upper-cased.
    const QString largo = QString("x").repeated(200);
    c.inicializar();
    c.nombre = largo + "primero";
    c.nro_doc = "777";
    // The stored name is 200 capital X: "primero" falls past the cut.
    QVERIFY(c.salvo());
    // "segundo" is cut away the same way, so this name matches the stored row, unless that row's
    // own key is excluded.
    QVERIFY(c.existe_nombre(largo + "segundo", 0));
    QVERIFY(!c.existe_nombre(largo + "segundo", c.codigo));
    // 199 X's is not the stored 200, so it is no duplicate.
    QVERIFY(c.existe_nombre(largo.left(199), 0) == false);
}

// How names and numbers compare on each engine. The plain look-ups use the engine's own
// comparison; the duplicate checks ignore letter case (a to z) and trailing blanks everywhere.
void TestDpCliente::caseAndBlanksPerEngine_data() {
    // lookup names the register method tried; sqlite and mariadb hold the result expected on each
    // engine, as text.
    QTest::addColumn<QString>("lookup");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("sqlite");
    QTest::addColumn<QString>("mariadb");
    QTest::newRow("exact name") << "doy_codigo"
                                << "ACME SA"
                                << "1"
                                << "1";
    // SQLite's comparison sees case; MariaDB's finds ACME SA from "acme sa".
    QTest::newRow("name in lower case") << "doy_codigo"
                                        << "acme sa"
                                        << "0"
                                        << "1";
    // MariaDB's comparison ignores trailing blanks; SQLite's does not.
    QTest::newRow("name with trailing blanks") << "doy_codigo"
                                               << "ACME SA  "
                                               << "0"
                                               << "1";
    // A leading blank matches on neither engine.
    QTest::newRow("name with a leading blank") << "doy_codigo"
                                               << " ACME SA"
                                               << "0"
                                               << "0";
    // MariaDB's comparison also ignores accents, so "JOSE PEREZ" finds key 2.
    QTest::newRow("name without accents") << "doy_codigo"
                                          << "JOSE PEREZ"
                                          << "0"
                                          << "2";
    QTest::newRow("load by lower-case name") << "cargo_nombre"
                                             << "acme sa"
                                             << "0"
                                             << "1";
    QTest::newRow("number in lower case") << "doy_nombre"
                                          << "ab12"
                                          << ""
                                          << "ACME SA";
    QTest::newRow("number with trailing blank") << "doy_nombre"
                                                << "AB12 "
                                                << ""
                                                << "ACME SA";
    // On both engines the like filter ignores the case of ASCII letters.
    QTest::newRow("like, lower case") << "listoClientes"
                                      << "acme"
                                      << "ACME SA"
                                      << "ACME SA";
    // In the like filter a trailing blank counts on both engines, so "SA " finds nothing.
    QTest::newRow("like, trailing blank") << "listoClientes"
                                          << "SA "
                                          << ""
                                          << "";
    QTest::newRow("like, no accents") << "listoClientes"
                                      << "perez"
                                      << "" << QString::fromUtf8("JOSÉ PÉREZ");
    QTest::newRow("duplicate, case and blanks") << "existe_nombre"
                                                << "acme sa  "
                                                << "1"
                                                << "1";
    // On SQLite only a to z are upper-cased, so "josé pérez" becomes "JOSé PéREZ" and misses "JOSÉ
    // PÉREZ"; MariaDB ignores the accents' case.
    QTest::newRow("duplicate, lower-case accents")
        << "existe_nombre" << QString::fromUtf8("josé pérez") << "0"
        << "1";
    QTest::newRow("duplicate number, case and blanks") << "existe_documento"
                                                       << "ab12 "
                                                       << "1"
                                                       << "1";
}

void TestDpCliente::caseAndBlanksPerEngine() {
    QFETCH(QString, lookup);
    QFETCH(QString, input);
    QFETCH(QString, sqlite);
    QFETCH(QString, mariadb);
    Fixture f;
    REQUIRE_FIXTURE(f);
    // ACME SA has type 4 and a number with letters; JOSÉ PÉREZ has accents.
    QCOMPARE(f.add(1, "ACME SA", 4, "AB12"), QString());
    QCOMPARE(f.add(2, QString::fromUtf8("JOSÉ PÉREZ"), 2, "12345672"), QString());
    __cliente& c = f.open();
    QString got;
    // Each method's result becomes text: a key, "1" or "0", a name, or the listed names joined by
    // commas.
    if (lookup == "doy_codigo") {
        got = QString::number(c.doy_codigo(input));
    } else if (lookup == "cargo_nombre") {
        got = c.cargo_nombre(input) ? "1" : "0";
    } else if (lookup == "doy_nombre") {
        got = c.doy_nombre(input);
    } else if (lookup == "listoClientes") {
        QTreeWidget lista;
        lista.setColumnCount(2);
        c.listoClientes("", input, &lista);
        got = testenv::columnTexts(lista).join(",");
    } else if (lookup == "existe_nombre") {
        got = c.existe_nombre(input, 0) ? "1" : "0";
    } else if (lookup == "existe_documento") {
        QString other;
        got = c.existe_documento(input, 0, other) ? "1" : "0";
    }
    // The expected value is chosen by the engine the run uses.
    QCOMPARE(got, testenv::currentEngine() == "mariadb" ? mariadb : sqlite);
}

QTEST_MAIN(TestDpCliente)
#include "tst_dp_cliente.moc"
