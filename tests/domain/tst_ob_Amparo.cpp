/*
 * Exercises TSolAmparo, a request held in memory with its items, DUA references, invoices and
 * transport bills, stored in tables AMP00001 to AMP00008 and linked to deposit movements through
 * the amparo column of CARGA001. The first tests need no database and check the operation and
 * numbering rules and the item collections. The rest use OPEN_DB to get a fixture and m_db, then
 * check schema creation and upgrade in the constructor, Salvo and Cargo round trips,
 * guardo_estado's partial stores, deletes, the message counter, claims, and how stored numbers and
 * dates read. fieldsOf renders a request and storedState every stored row as text, so a
 * before/after comparison shows whether an operation that failing triggers, killed connections or
 * a full file made fail wrote anything.
 */
#include "Objetos.h"
#include "QelQuery.h"
#include "RecordingDialogs.h"
#include "ReintentoTrasConflicto.h"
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

namespace {

// Items given as their operations, in list order.
void itemsWith(TSolAmparo& a, const QStringList& ops) {
    // Clearing first makes the list hold exactly the given operations, one item per entry.
    a.AmparoItems.Clear();
    for (const QString& op : ops)
        a.AmparoItems.Add()->Operacion = op;
}

// The operation of every item, in list order, for comparison with an expected list.
QStringList opsOf(const TSolAmparo& a) {
    QStringList out;
    for (int i = 0; i < a.AmparoItems.Count(); ++i)
        out << a.AmparoItems.Get_Item(i)->Operacion;
    return out;
}

QList<bool> numberedOf(const TSolAmparo& a) {
    QList<bool> out;
    for (int i = 0; i < a.AmparoItems.Count(); ++i)
        out << a.AmparoItems.Get_Item(i)->numerado;
    return out;
}

// The deposit's own tables that a request touches, as far as the tests need them.
const QStringList kDepositTables = {
    "create table if not exists CARGA001 (movimiento integer, ano_mov integer, amparo integer, "
    "tipobulto varchar(3))",
    "create table if not exists CARGA005 (ruc varchar(12), mail_dna varchar(100), lugar "
    "varchar(20), usar_firmador_externo integer, Id_firmador_externo integer, "
    "Addr_firmador_externo varchar(100), UserDna varchar(50), PassDna varchar(50))"};

// Every row of a table in a stable order, one text per row.
QStringList rowsOf(DBConn* db, const QString& table) {
    // Runs on the connection under test, so it sees what that connection sees.
    QSqlQuery q(db->SqlDatabase());
    // A failed query becomes a single row holding the error, so a comparison shows it instead of
    // reading as an empty table.
    if (!q.exec("select * from " + table))
        return {"<error " + q.lastError().text() + ">"};
    QStringList out;
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << (q.value(i).isNull() ? QStringLiteral("<NULL>") : q.value(i).toString());
        out << cells.join('|');
    }
    // Sorting takes the engine's row order out of the comparison.
    out.sort();
    return out;
}

// One line per table with all its rows; equal lists before and after an operation mean that
// nothing in the request tables or the movement links changed.
QStringList storedState(DBConn* db) {
    QStringList out;
    for (const char* t : {"AMP00001", "AMP00002", "AMP00003", "AMP00004", "AMP00005", "AMP00006",
                          "AMP00007", "AMP00008", "CARGA001"})
        out << QLatin1String(t) + ": " + rowsOf(db, QLatin1String(t)).join(" / ");
    return out;
}

// Seventeen significant digits print any two different doubles as different texts, so num
// comparisons are exact.
QString num(double v) {
    return QString::number(v, 'g', 17);
}

// Every field of a request as text, so that a comparison names the field that differs.
QStringList fieldsOf(const TSolAmparo& a) {
    QStringList f{"codigo=" + QString::number(a.codigo),
                  "nombre=" + a.nombre,
                  "YSaCerOri=" + a.YSaCerOri,
                  "YSaFecEmi=" + a.YSaFecEmi.toString(Qt::ISODate),
                  "YSaNroIma=" + num(a.YSaNroIma),
                  "YSaNomEnEm=" + a.YSaNomEnEm,
                  "YSaDirEnEm=" + a.YSaDirEnEm,
                  "YSaCiuEnEm=" + a.YSaCiuEnEm,
                  "YSaPaiEnEm=" + QString::number(a.YSaPaiEnEm),
                  "YSaFecIngre=" + a.YSaFecIngre.toString(Qt::ISODate),
                  "YSaTipCons=" + QString::number(a.YSaTipCons),
                  "YSaNumCons=" + a.YSaNumCons,
                  "YSaTipReg=" + a.YSaTipReg,
                  "YSaNroId=" + QString::number(a.YSaNroId),
                  "estado=" + QString::number(a.estado),
                  "certificadocodigodocumento=" + a.certificadocodigodocumento,
                  "certificadonumerodocumento=" + a.certificadonumerodocumento,
                  "acuerdonumero=" + a.acuerdonumero,
                  "MultiplesImportaciones=" + QString::number(a.MultiplesImportaciones),
                  "sinStock=" + QString::number(a.sinStock)};
    for (int i = 0; i < a.AmparoItems.Count(); ++i) {
        const TAmparoItem* it = a.AmparoItems.Get_Item(i);
        // Each item's fields carry the prefix item0., item1. and so on, so a mismatch names the
        // item.
        const QString p = QStringLiteral("item%1.").arg(i);
        f << p + "YSAITEM=" + QString::number(it->YSAITEM) << p + "YSADenCom=" + it->YSADenCom
          << p + "YSADenCom1=" + it->YSADenCom1 << p + "YSADenCom2=" + it->YSADenCom2
          << p + "YSADenCom3=" + it->YSADenCom3 << p + "YSADenCom4=" + it->YSADenCom4
          << p + "YSaCntUni=" + num(it->YSaCntUni) << p + "YSaTipUni=" + it->YSaTipUni
          << p + "YSaFobDol=" + num(it->YSaFobDol) << p + "YSaNCM=" + it->YSaNCM
          << p + "YSaAnoMovSt=" + QString::number(it->YSaAnoMovSt)
          << p + "YSaNroMovSt=" + num(it->YSaNroMovSt) << p + "YSaAcu=" + it->YSaAcu
          << p + "YSaDepoMovSt=" + it->YSaDepoMovSt
          << p + "YSAUNICOMER=" + QString::number(it->YSAUNICOMER)
          << p + "Operacion=" + it->Operacion << p + "numerado=" + QString::number(it->numerado);
        // Each DUA reference is one line with office, year, number and item.
        for (int j = 0; j < it->Duas.Count(); ++j) {
            const TAmparoItemDua* d = it->Duas.Get_Item(j);
            f << p + QStringLiteral("dua%1=%2/%3/%4/%5")
                         .arg(j)
                         .arg(d->aduana)
                         .arg(d->Ano)
                         .arg(d->Numero)
                         .arg(d->Item);
        }
    }
    for (int i = 0; i < a.Facturas.Count(); ++i) {
        const TAmparoFactura* x = a.Facturas.get_item(i);
        // One line per invoice with its number, date and image.
        f << QStringLiteral("factura%1=%2|%3|%4")
                 .arg(i)
                 .arg(x->YSaFacNro, x->YSaFacFec.toString(Qt::ISODate), num(x->YSaFacIma));
    }
    for (int i = 0; i < a.Conocimientos.Count(); ++i) {
        const TAmparoConocimiento* c = a.Conocimientos.get_item(i);
        f << QStringLiteral("conoc%1=").arg(i) + QStringList{QString::number(c->YSaCoTpoTra),
                                                             QString::number(c->YSaCoTpoMic),
                                                             c->YSaCoNroMic,
                                                             c->YSaCoDep,
                                                             c->YSACoFechArr.toString(Qt::ISODate),
                                                             QString::number(c->YSAConRoDna),
                                                             c->YSACoMicTer,
                                                             c->YSaCoOri,
                                                             num(c->YSaCoIma),
                                                             QString::number(c->AduanaDUA),
                                                             QString::number(c->AnoDUA),
                                                             QString::number(c->NumeroDUA)}
                                                     .join('|');
    }
    return f;
}

// 199 times x plus the given last character: 200 characters, the width of the description columns.
QString piece200(QChar last) {
    return QString(199, QChar('x')) + last;
}

// A request that exercises every column: quotes, backslashes, Latin-1 and full pieces.
void fillRequest(TSolAmparo& a, int items) {
    // Inicializo clears the lists and sets codigo to 0 while keeping estado, so refilling an
    // object already saved makes the next Salvo store a new request: two fills and saves give
    // codes 1 and 2.
    a.Inicializo();
    a.estado = 9;
    a.nombre = QStringLiteral("O'Brien \\ Ñandú");
    // 40 characters, the full width of YSaCerOri.
    a.YSaCerOri = QString(39, QChar('9')) + "Z";
    a.YSaFecEmi = QDate(2023, 9, 28);
    a.YSaNroIma = 123456;
    a.YSaNomEnEm = QStringLiteral("Cámara de Industrias 'del Uruguay' \\x");
    a.YSaDirEnEm = QStringLiteral("Av. Italia 6101, 2º piso");
    a.YSaCiuEnEm = QStringLiteral("São Paulo");
    a.YSaPaiEnEm = 76;
    a.YSaFecIngre = QDate(2024, 2, 29);
    a.YSaNumCons = QStringLiteral("210000000019");
    a.YSaTipReg = QStringLiteral("A");
    // YSaNroId 0 leaves the request unnumbered.
    a.YSaNroId = 0;
    a.certificadocodigodocumento = QStringLiteral("CO1");
    a.certificadonumerodocumento = QStringLiteral("VU-123'45");
    a.acuerdonumero = QStringLiteral("18");
    a.MultiplesImportaciones = true;
    a.sinStock = false;
    for (int i = 0; i < items; ++i) {
        TAmparoItem* it = a.AmparoItems.Add();
        it->YSAITEM = i + 1;
        // A full-width description ending in a non-ASCII Latin-1 character, so the last character
        // must survive the width limit.
        it->YSADenCom = piece200(QChar(0xF1));
        it->YSADenCom1 = QStringLiteral("pieza con 'comillas' y \\barras\\ ") + QString::number(i);
        // Even items get a full description ending in a quote, odd items an empty one.
        it->YSADenCom2 = i % 2 ? QString() : piece200('\'');
        it->YSADenCom3 = QStringLiteral("ÀÉÎÕÜ àéîõü ¿¡ ç");
        it->YSADenCom4 = QString();
        // 1234.125, 1235.125 and so on: an eighth is exact in binary, so the quantity comes back
        // equal.
        it->YSaCntUni = QStringLiteral("%1.125").arg(1234 + i).toDouble();
        it->YSaTipUni = QStringLiteral("CAJ");
        // 98765.43, 98765.44 and so on, compared through num at seventeen digits after the round
        // trip.
        it->YSaFobDol = QStringLiteral("98765.%1").arg(43 + i).toDouble();
        it->YSaNCM = QStringLiteral("8471.30.12.00");
        it->YSaAnoMovSt = 2023;
        it->YSaNroMovSt = 1000 + i;
        // 256 characters with a trailing quote, the width of acuerdo1.
        it->YSaAcu = QString(255, QChar('n')) + "'";
        // The leading blanks are part of the value and are stored as given.
        it->YSaDepoMovSt = QStringLiteral("  12");
        it->YSAUNICOMER = 10 + i;
        // Every third item, starting with the first, gets operation S; the others get none.
        it->Operacion = i % 3 == 0 ? QStringLiteral("S") : QString();
        // Odd items are numbered, even ones are not.
        it->numerado = i % 2;
        // Item i gets i % 3 DUA references: none for item 0, one for item 1, two for item 2, then
        // again from none.
        for (int j = 0; j < i % 3; ++j) {
            TAmparoItemDua* d = it->Duas.Add();
            d->aduana = 1 + j;
            d->Ano = 2022;
            d->Numero = 100000 + i * 10 + j;
            d->Item = j + 1;
        }
    }
    // Two invoices whose numbers hold a quote and a backslash, dated 15 and 16 January.
    for (int i = 0; i < 2; ++i) {
        TAmparoFactura* f = a.Facturas.Add();
        f->YSaFacNro = QStringLiteral("A-%1'\\").arg(i);
        f->YSaFacFec = QDate(2023, 1, 15 + i);
        f->YSaFacIma = 5551234 + i;
    }
    // The first bill fills the manifest, depot, arrival date, image and origin fields; the second
    // leaves those and fills YSACoMicTer and the DUA fields instead.
    TAmparoConocimiento* c = a.Conocimientos.Add();
    c->YSaCoTpoTra = 1;
    c->YSaCoTpoMic = 2;
    c->YSaCoNroMic = QStringLiteral("M'123");
    c->YSaCoDep = QStringLiteral("1650");
    c->YSACoFechArr = QDate(2023, 1, 1);
    c->YSAConRoDna = 77;
    c->YSaCoOri = QStringLiteral("BL\\2023'01");
    c->YSaCoIma = 8880001;
    TAmparoConocimiento* t = a.Conocimientos.Add();
    t->YSaCoTpoTra = 7;
    t->YSACoMicTer = QStringLiteral("Terrestre ñ 'x'");
    t->YSaCoOri = QStringLiteral("CRT-1");
    t->AduanaDUA = 1;
    t->AnoDUA = 2023;
    t->NumeroDUA = 4321;
}

// Makes the given statement kind fail inside the database, the way a full disk or a broken
// table would.
QStringList failingTrigger(bool mariadb, const QString& event, const QString& table) {
    // On MariaDB the BEFORE trigger fails with SIGNAL, on SQLite with RAISE(ABORT); either way the
    // statement fails inside the engine, and the trigger is named falla so each test drops it by
    // that name.
    if (mariadb)
        return {"CREATE TRIGGER falla BEFORE " + event + " ON " + table +
                " FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='falla de prueba'"};
    return {"CREATE TRIGGER falla BEFORE " + event + " ON " + table +
            " BEGIN SELECT RAISE(ABORT, 'falla de prueba'); END"};
}

} // namespace

class TestObAmparo : public QObject {
    Q_OBJECT
private slots:
    void operacionDNA_data();
    void operacionDNA();
    void operacionDelItem();
    void numeroItems();
    void seteoOperacionLineas();
    void inicializoKeepsStateAndClearsLists();
    void collectionsKeepAddresses();

    void freshSchema_data();
    void freshSchema();
    void legacySchemaFixedOnce_data() { testenv::addEngineColumn(); }
    void legacySchemaFixedOnce();
    void halfCreatedSchemaCompletes_data() { testenv::addEngineColumn(); }
    void halfCreatedSchemaCompletes();
    void roundTrip_data() { testenv::addEngineColumn(); }
    void roundTrip();
    void stateSave_data();
    void stateSave();
    void stateSaveFailsWhole_data() { testenv::addEngineColumn(); }
    void stateSaveFailsWhole();
    void outsideTheBmp_data() { testenv::addEngineColumn(); }
    void outsideTheBmp();
    void connectionFailsMidSaveThenRetry_data() { testenv::addEngineColumn(); }
    void connectionFailsMidSaveThenRetry();
    void bigNumbers_data() { testenv::addEngineColumn(); }
    void bigNumbers();
    void storedDates_data();
    void storedDates();
    void storedNumbers_data();
    void storedNumbers();
    void legacyErrorLines_data() { testenv::addEngineColumn(); }
    void legacyErrorLines();
    void withoutConnection();
    void deleteFailsHalfWay_data();
    void deleteFailsHalfWay();
    void messageCounterRollsBack_data() { testenv::addEngineColumn(); }
    void messageCounterRollsBack();
    void twoConnectionsAtOnce_data() { testenv::addEngineColumn(); }
    void twoConnectionsAtOnce();
    void probeFailingOtherwiseRunsNoSchemaWork_data() { testenv::addEngineColumn(); }
    void probeFailingOtherwiseRunsNoSchemaWork();
    void currentSchemaReadOnce_data() { testenv::addEngineColumn(); }
    void currentSchemaReadOnce();
    void failedSaveLeavesStoredRequest_data();
    void failedSaveLeavesStoredRequest();
    void failedNewSaveStoresNothing_data() { testenv::addEngineColumn(); }
    void failedNewSaveStoresNothing();
    void codesAndLinks_data() { testenv::addEngineColumn(); }
    void codesAndLinks();
    void savingDeletedRequestRefused_data() { testenv::addEngineColumn(); }
    void savingDeletedRequestRefused();
    void newCodeStartsClean_data() { testenv::addEngineColumn(); }
    void newCodeStartsClean();
    void connectionKilledInsideSave_data();
    void connectionKilledInsideSave();
    void deleteTakesErrorLines_data() { testenv::addEngineColumn(); }
    void deleteTakesErrorLines();
    void messageCounter_data() { testenv::addEngineColumn(); }
    void messageCounter();
    void claimWhileAsRead_data();
    void claimWhileAsRead();
    void messageStoredAsText_data();
    void messageStoredAsText();
    void saveBlockedByAnotherStation_data();
    void saveBlockedByAnotherStation();
    void claimOnceAtOnce_data() { testenv::addEngineColumn(); }
    void claimOnceAtOnce();
    void depositPerItem_data() { testenv::addEngineColumn(); }
    void depositPerItem();
    void lookUps_data() { testenv::addEngineColumn(); }
    void lookUps();

private:
    // Opened by OPEN_DB for each data row and kept until the next row replaces it, so every object
    // built in a test shares it.
    std::unique_ptr<DBConn> m_db;
};

void TestObAmparo::operacionDNA_data() {
    QTest::addColumn<int>("nroId");
    QTest::addColumn<QString>("tipReg");
    QTest::addColumn<QStringList>("ops");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unnumbered is new even when B") << 0 << "B" << QStringList{"D"} << "A";
    QTest::newRow("unnumbered all released") << 0 << "" << QStringList{"X", "X"} << "A";
    QTest::newRow("numbered B without D items") << 7 << "B" << QStringList{"", "S"} << "D";
    QTest::newRow("numbered I") << 7 << "I" << QStringList{"S"} << "I";
    QTest::newRow("numbered nothing pending") << 7 << "" << QStringList{"", "X", " "} << "";
    QTest::newRow("numbered no items") << 7 << "" << QStringList{} << "";
    QTest::newRow("blanks around S") << 7 << "" << QStringList{"", " S "} << "S";
    QTest::newRow("X skipped, next taken") << 7 << "" << QStringList{"X", "D", "S"} << "D";
    QTest::newRow("case-sensitive B") << 7 << "b" << QStringList{"A"} << "A";
    QTest::newRow("stored S registration") << 7 << "S" << QStringList{"", "S"} << "S";
}

void TestObAmparo::operacionDNA() {
    QFETCH(int, nroId);
    QFETCH(QString, tipReg);
    QFETCH(QStringList, ops);
    QFETCH(QString, expected);
    TSolAmparo a;
    a.YSaNroId = nroId;
    a.YSaTipReg = tipReg;
    itemsWith(a, ops);
    QCOMPARE(a.operacionDNA(), expected);
}

// Unnumbered, every item answers A; numbered, each item answers its own operation, empty included.
void TestObAmparo::operacionDelItem() {
    TSolAmparo a;
    itemsWith(a, {"", "S", "D"});
    for (int i = 0; i < 3; ++i)
        QCOMPARE(a.operacion_del_item(i), QStringLiteral("A"));
    a.YSaNroId = 12;
    QCOMPARE(a.operacion_del_item(0), QString());
    QCOMPARE(a.operacion_del_item(1), QStringLiteral("S"));
    QCOMPARE(a.operacion_del_item(2), QStringLiteral("D"));
}

// Items whose operation is empty or S become numbered with an empty operation; A, D and X items
// keep their operation and stay unnumbered.
void TestObAmparo::numeroItems() {
    TSolAmparo a;
    itemsWith(a, {"", "S", "A", "D", "X"});
    a.numero_items();
    QCOMPARE(opsOf(a), (QStringList{"", "", "A", "D", "X"}));
    QCOMPARE(numberedOf(a), (QList<bool>{true, true, false, false, false}));
}

// Only an operation equal to D becomes X and loses its numbering; " D" with a blank does not match
// and keeps both.
void TestObAmparo::seteoOperacionLineas() {
    TSolAmparo a;
    itemsWith(a, {"D", " D", "S", ""});
    for (int i = 0; i < 4; ++i)
        a.AmparoItems.Get_Item(i)->numerado = true;
    a.seteo_operacion_lineas();
    QCOMPARE(opsOf(a), (QStringList{"X", " D", "S", ""}));
    QCOMPARE(numberedOf(a), (QList<bool>{false, true, true, true}));
    // marco_operacion_de_items sets the given operation on every item, whatever it held.
    a.marco_operacion_de_items(QStringLiteral("D"));
    QCOMPARE(opsOf(a), (QStringList{"D", "D", "D", "D"}));
}

// Inicializo keeps estado and the message counter while it resets identity, numbering, lists and
// dates: YSaTipCons returns to 4, the emission date to today and the entry date to fecha_cero.
void TestObAmparo::inicializoKeepsStateAndClearsLists() {
    TSolAmparo a;
    a.estado = 4;
    a.codigo = 9;
    a.YSaNroId = 3;
    a.YSaTipReg = "B";
    a.YSaTipCons = 2;
    a.YSaFecIngre = QDate(2023, 9, 28);
    a.ZonaFranca = true;
    a.Control.nro_mensaje = 55;
    itemsWith(a, {"S"});
    a.Facturas.Add();
    a.Conocimientos.Add();
    a.Inicializo();
    QCOMPARE(a.estado, 4);
    QCOMPARE(a.Control.nro_mensaje, 55);
    QCOMPARE(a.codigo, 0);
    QCOMPARE(a.YSaNroId, qint64(0));
    QCOMPARE(a.YSaTipReg, QString());
    QCOMPARE(a.YSaTipCons, 4);
    QCOMPARE(a.YSaFecEmi, QDate::currentDate());
    QCOMPARE(a.YSaFecIngre, fecha_cero());
    QVERIFY(!a.ZonaFranca);
    QCOMPARE(a.AmparoItems.Count(), 0);
    QCOMPARE(a.Facturas.Count(), 0);
    QCOMPARE(a.Conocimientos.Count(), 0);
}

void TestObAmparo::collectionsKeepAddresses() {
    TSolAmparo a;
    // A freshly added item starts with no DUA, no operation and unnumbered.
    TAmparoItem* first = a.AmparoItems.Add();
    QCOMPARE(first->Duas.Count(), 0);
    QCOMPARE(first->Operacion, QString());
    QVERIFY(!first->numerado);
    for (int i = 0; i < 50; ++i)
        a.AmparoItems.Add()->YSAITEM = i + 2;
    // The first pointer is still the first item after fifty more adds, so growing the list does
    // not move it.
    QCOMPARE(a.AmparoItems.Get_Item(0), first);
    // Deleting shifts the later items down: position 1 now holds the item numbered 3.
    a.AmparoItems.Delete(1);
    QCOMPARE(a.AmparoItems.Count(), 50);
    QCOMPARE(a.AmparoItems.Get_Item(1)->YSAITEM, 3);
    // Out-of-range indexes throw std::out_of_range, both for Delete and for get_item on an empty
    // list.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, a.AmparoItems.Delete(50));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, a.Facturas.get_item(0));
}

// Shared setup for database tests: reads the engine column, builds the fixture with the given
// content, checks it with REQUIRE_DB, creates the deposit tables and opens m_db. QVERIFY and
// QCOMPARE return from the test on failure, so the macro can stand only at the top of a void test
// slot; mariadb lets a test branch on the engine.
#define OPEN_DB(fixture, content)                                                                  \
    QFETCH(QString, engine);                                                                       \
    TestDb fixture(engine, content);                                                               \
    REQUIRE_DB(fixture);                                                                           \
    QCOMPARE(fixture.exec("AMPARO", kDepositTables), QString());                                   \
    m_db = testenv::openConnection("AMPARO");                                                      \
    QVERIFY(m_db);                                                                                 \
    const bool mariadb = fixture.isMariaDb();                                                      \
    Q_UNUSED(mariadb)

namespace {

// Column type as comparable text: on MariaDB data type and maximum length joined by a colon, with
// an empty length for numbers (int:); on SQLite the declared type in lower case. Column names
// match without regard to case.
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

void TestObAmparo::freshSchema_data() {
    testenv::addEngineColumn();
}

void TestObAmparo::freshSchema() {
    OPEN_DB(fixture, TestDb::Schema);
    // Drops every request table, so the constructor below has to create all of them.
    for (const char* t : {"AMP00001", "AMP00002", "AMP00003", "AMP00004", "AMP00005", "AMP00006",
                          "AMP00007", "AMP00008"})
        fixture.exec("AMPARO", QStringLiteral("drop table if exists ") + t);
    {
        TSolAmparo a(m_db.get(), m_db.get());
        // A constructor that created tables reports what it changed.
        QVERIFY(!a.cambios_de_esquema().isEmpty());
    }
    struct Expect {
        const char *table, *column, *sqlite, *maria;
    };
    // Expected type of each column on SQLite (declared) and on MariaDB (type:length).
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
    for (const Expect& e : expected)
        QCOMPARE(QString(QLatin1String(e.table) + '.' + e.column + '=' +
                         columnType(fixture, e.table, e.column)),
                 QString(QLatin1String(e.table) + '.' + e.column + '=' +
                         (mariadb ? e.maria : e.sqlite)));
    // The message counter table starts with a single row holding 0.
    QCOMPARE(fixture.column("AMPARO", "select mensaje from AMP00005"), QStringList{"0"});
    // Indexes whose names start with AMP0000, counted per engine; a fresh schema has ten.
    const QString indexes =
        mariadb ? "select count(distinct INDEX_NAME) from information_schema.STATISTICS where "
                  "TABLE_SCHEMA=DATABASE() and INDEX_NAME like 'AMP0000%'"
                : "select count(*) from sqlite_master where type='index' and name like 'AMP0000%'";
    QCOMPARE(fixture.value("AMPARO", indexes), QStringLiteral("10"));

    // A second construction finds everything in place and changes nothing.
    TSolAmparo again(m_db.get(), m_db.get());
    QCOMPARE(again.cambios_de_esquema(), QStringList());
}

void TestObAmparo::legacySchemaFixedOnce() {
    OPEN_DB(fixture, TestDb::Schema);
    const QString longDesc(100, QChar('d'));
    // Tables as an older version made them: narrow columns, FLOAT quantities, no numerado, item or
    // linea columns, and no AMP00007 or AMP00008. Code 1 is numbered (YSaNroId 55), code 2 is not.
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
        const QString fixes = a.cambios_de_esquema().join('\n');
        // The upgrade adds numerado as -1 on every existing item and item as orden+1.
        QVERIFY(fixes.contains("update AMP00002 set numerado=-1"));
        QVERIFY(fixes.contains("update AMP00002 set item=orden+1"));
    }
    QCOMPARE(fixture.column("AMPARO", "select numerado from AMP00002 order by codigo, orden"),
             (QStringList{"-1", "-1", "-1"}));
    // Orders 0 and 1 of code 1 become items 1 and 2; order 0 of code 2 becomes item 1.
    QCOMPARE(fixture.column("AMPARO", "select item from AMP00002 order by codigo, orden"),
             (QStringList{"1", "2", "1"}));
    QCOMPARE(fixture.column("AMPARO", "select linea from AMP00006"), QStringList());
    QCOMPARE(columnType(fixture, "AMP00006", "linea"), mariadb ? "int:" : "integer");
    // Column types are checked on MariaDB.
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
    // The 100-character description survives the widening intact.
    QCOMPARE(
        fixture.value("AMPARO", "select DEN_COMERCIAL from AMP00002 where orden=0 and codigo=1"),
        longDesc);
    // The counter keeps its value of 41.
    QCOMPARE(fixture.value("AMPARO", "select mensaje from AMP00005"), QStringLiteral("41"));

    // What the users changed since must survive the next start.
    QCOMPARE(fixture.exec("AMPARO", "update AMP00002 set numerado=1, item=9 where codigo=2"),
             QString());
    TSolAmparo b(m_db.get(), m_db.get());
    QCOMPARE(b.cambios_de_esquema(), QStringList());
    QCOMPARE(fixture.column("AMPARO", "select numerado from AMP00002 order by codigo, orden"),
             (QStringList{"-1", "-1", "1"}));
    QCOMPARE(fixture.value("AMPARO", "select item from AMP00002 where codigo=2"),
             QStringLiteral("9"));

    // Rows older than the numbered column are numbered exactly when the request is.
    QVERIFY(b.Cargo(1));
    QCOMPARE(b.AmparoItems.Count(), 2);
    QVERIFY(b.AmparoItems.Get_Item(0)->numerado);
    QVERIFY(b.AmparoItems.Get_Item(1)->numerado);
    QCOMPARE(b.AmparoItems.Get_Item(0)->YSaCntUni, 1.5);
    QCOMPARE(b.AmparoItems.Get_Item(0)->YSADenCom1, QString());
    QVERIFY(b.Cargo(2));
    // Code 2 is unnumbered, but its item holds 1 from the change above and loads numbered; set
    // back to -1 it follows the request and loads unnumbered.
    QVERIFY(b.AmparoItems.Get_Item(0)->numerado);
    QCOMPARE(fixture.exec("AMPARO", "update AMP00002 set numerado=-1 where codigo=2"), QString());
    QVERIFY(b.Cargo(2));
    QVERIFY(!b.AmparoItems.Get_Item(0)->numerado);
}

void TestObAmparo::halfCreatedSchemaCompletes() {
    OPEN_DB(fixture, TestDb::Schema);
    // The first start stopped right after the request header table.
    QCOMPARE(fixture.exec("AMPARO", {"CREATE TABLE AMP00005 (mensaje INTEGER)",
                                     "CREATE TABLE AMP00001 (CODIGO INTEGER, nombre VARCHAR(50))"}),
             QString());
    // The constructor adds the missing tables, each created empty.
    TSolAmparo a(m_db.get(), m_db.get());
    for (const char* t : {"AMP00002", "AMP00003", "AMP00004", "AMP00006", "AMP00007", "AMP00008"})
        QVERIFY2(fixture.value("AMPARO", QStringLiteral("select count(*) from ") + t) == "0", t);
    fillRequest(a, 2);
    a.Salvo();
    QCOMPARE(a.codigo, 1);
    // The counter table exists but holds no row; the first number is 1 and the row is inserted
    // with it.
    QCOMPARE(a.numero_nuevo_mensaje(), 1);
    QCOMPARE(fixture.column("AMPARO", "select mensaje from AMP00005"), QStringList{"1"});
    TSolAmparo again(m_db.get(), m_db.get());
    QCOMPARE(again.cambios_de_esquema(), QStringList());
}

void TestObAmparo::roundTrip() {
    OPEN_DB(fixture, TestDb::Schema);
    TSolAmparo a(m_db.get(), m_db.get());
    // Movement 1003 exists under two years; only the year an item names gets linked.
    QCOMPARE(fixture.exec("AMPARO", {"insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1000, 2023, 0)",
                                     "insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1003, 2023, 0)",
                                     "insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1003, 2022, 0)"}),
             QString());
    fillRequest(a, 5);
    a.Salvo();
    // The first save of a new request takes code 1.
    QCOMPARE(a.codigo, 1);
    const QStringList saved = fieldsOf(a);

    TSolAmparo b(m_db.get(), m_db.get());
    QVERIFY(b.Cargo(1));
    QCOMPARE(fieldsOf(b), saved);
    // After a load each item's Saldo equals its quantity.
    for (int i = 0; i < b.AmparoItems.Count(); ++i)
        QCOMPARE(b.AmparoItems.Get_Item(i)->Saldo, b.AmparoItems.Get_Item(i)->YSaCntUni);
    // Items name movements 1000 to 1004 of 2023; in the order 1000/2023, 1003/2022, 1003/2023 the
    // links read 1, 0, 1, so the 2022 row is left alone.
    QCOMPARE(fixture.column("AMPARO", "select amparo from CARGA001 order by movimiento, ano_mov"),
             (QStringList{"1", "0", "1"}));

    // A second save of the loaded request stores the same thing.
    const QStringList before = storedState(m_db.get());
    b.Salvo();
    QCOMPARE(storedState(m_db.get()), before);
    // A code that does not exist returns false and leaves the loaded fields as they were.
    QVERIFY(!b.Cargo(99));
    QCOMPARE(fieldsOf(b), saved);
}

// Storing what an answer changes leaves the request as a whole store would, touching only the
// header and the items that changed; a request that is not as loaded is stored whole.
void TestObAmparo::stateSave_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("caso");
    QTest::addColumn<int>("sentencias"); // -1: stored whole
    // The count is of update statements; more than five statements of any kind mark a store of the
    // whole request.
    for (const auto& [caso, n] : QList<QPair<QString, int>>{{"numbered", 4},
                                                            {"released", 3},
                                                            {"unchanged", 0},
                                                            {"one unit", 1},
                                                            {"item added", -1},
                                                            {"item replaced", -1},
                                                            {"items moved", -1},
                                                            {"another code", -1},
                                                            {"new", -1}})
        QTest::newRow(qPrintable(caso)) << testenv::currentEngine() << caso << n;
}

void TestObAmparo::stateSave() {
    OPEN_DB(fixture, TestDb::Schema);
    QFETCH(QString, caso);
    QFETCH(int, sentencias);
    TSolAmparo a(m_db.get(), m_db.get());
    // Two requests, codes 1 and 2, so that "another code" has a stored request to land on.
    fillRequest(a, 5);
    a.Salvo();
    fillRequest(a, 3);
    a.Salvo();
    QCOMPARE(a.codigo, 2);
    TSolAmparo b(m_db.get(), m_db.get());
    QVERIFY(b.Cargo(1));
    // numbered: a customs number is assigned and numero_items numbers the pending items.
    if (caso == "numbered") {
        b.estado = 3;
        b.YSaTipReg.clear();
        b.YSaNroId = 120;
        b.numero_items();
    } else if (caso == "released") {
        b.YSaTipReg.clear();
        for (int i = 0; i < b.AmparoItems.Count(); ++i)
            if (i % 2) {
                b.AmparoItems.Get_Item(i)->Operacion.clear();
                b.AmparoItems.Get_Item(i)->numerado = false;
            }
    } else if (caso == "one unit") {
        b.AmparoItems.Get_Item(3)->YSaTipUni = "PAL";
    } else if (caso == "item added") {
        b.AmparoItems.Add()->YSAITEM = 9;
    } else if (caso == "item replaced") {
        b.AmparoItems.Delete(4);
        TAmparoItem* it = b.AmparoItems.Add();
        it->YSAITEM = 9;
        it->YSaNCM = "1234";
    } else if (caso == "items moved") {
        // Exchange swaps the first and last items, which then no longer match the stored order.
        b.AmparoItems.Exchange(0, 4);
    } else if (caso == "another code") {
        b.codigo = 2;
        b.estado = 4;
    } else if (caso == "new") {
        // codigo 0 turns the loaded object into a new request.
        b.codigo = 0;
    }
    // The fields before the store, to check that a partial store leaves the object as it was.
    const QStringList esperado = fieldsOf(b);
    QStringList corridas;
    // The statement tap receives the text of every statement run; clearing it stops the capture
    // before the checks query the database.
    setStatementTap([&](const QString& t) { corridas << t.simplified(); });
    b.guardo_estado();
    setStatementTap({});
    if (sentencias >= 0) {
        QCOMPARE(corridas.size(), sentencias);
        // A partial store runs only updates of the header and item tables.
        for (const QString& c : std::as_const(corridas))
            QVERIFY2(c.startsWith("update AMP00001 set ") || c.startsWith("update AMP00002 set "),
                     qPrintable(c));
    } else {
        QVERIFY(corridas.size() > 5);
    }
    TSolAmparo leida(m_db.get(), m_db.get());
    // Whatever path the store took, the stored request loads back equal to the object.
    QVERIFY(leida.Cargo(b.codigo));
    QCOMPARE(fieldsOf(leida), fieldsOf(b));
    if (sentencias >= 0)
        QCOMPARE(fieldsOf(b), esperado);
    // A second store of the same object finds nothing left to write.
    corridas.clear();
    setStatementTap([&](const QString& t) { corridas << t; });
    b.guardo_estado();
    setStatementTap({});
    // After a store the object counts as loaded again, so a second store runs no statement.
    QCOMPARE(corridas, QStringList());
}

// A store that fails part way writes nothing, and the next one writes the request whole.
void TestObAmparo::stateSaveFailsWhole() {
    OPEN_DB(fixture, TestDb::Schema);
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 4);
    a.Salvo();
    QVERIFY(a.Cargo(a.codigo));
    const QStringList antes = storedState(m_db.get());
    // Updates of item rows now fail; numbering changes items, so the store reaches that update.
    QCOMPARE(fixture.exec("AMPARO", failingTrigger(mariadb, "UPDATE", "AMP00002")), QString());
    a.estado = 3;
    a.YSaNroId = 77;
    a.numero_items();
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, a.guardo_estado());
    // The header update that ran before the failing item update is undone too.
    QCOMPARE(storedState(m_db.get()), antes);
    QCOMPARE(fixture.exec("AMPARO", "DROP TRIGGER falla"), QString());
    QStringList corridas;
    setStatementTap([&](const QString& t) { corridas << t; });
    a.guardo_estado();
    setStatementTap({});
    // More than five statements: the store took the whole-request path.
    QVERIFY(corridas.size() > 5);
    TSolAmparo leida(m_db.get(), m_db.get());
    QVERIFY(leida.Cargo(a.codigo));
    QCOMPARE(fieldsOf(leida), fieldsOf(a));
}

// Every free text of a request and of its error and help lines, with an emoji and a 4-byte
// CJK character, fitting each column's width.
void TestObAmparo::outsideTheBmp() {
    OPEN_DB(fixture, TestDb::Schema);
    // Two characters outside the Basic Multilingual Plane, each two UTF-16 code units in a
    // QString.
    const QString e = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString cjk = QString::fromUtf8("\xF0\xA0\x80\x80");
    const QString both = e + cjk;
    const QString text = "Ñ'" + e + " y " + cjk + "\\";
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 2);
    a.nombre = text;
    a.YSaCerOri = "CO" + both;
    a.YSaNomEnEm = text + " emisor";
    a.YSaDirEnEm = text + " dirección";
    a.YSaCiuEnEm = text + " ciudad";
    a.YSaNumCons = both + "21";
    a.acuerdonumero = both;
    a.certificadocodigodocumento = e + "1";
    a.certificadonumerodocumento = text + " número";
    for (int i = 0; i < a.AmparoItems.Count(); ++i) {
        TAmparoItem* it = a.AmparoItems.Get_Item(i);
        // 100 such characters are 200 code units; the description fits its 200-character column
        // only when measured in characters.
        it->YSADenCom = e.repeated(100);
        it->YSADenCom1 = text;
        it->YSADenCom2 = cjk.repeated(100);
        it->YSADenCom3 = text + QString::number(i);
        it->YSADenCom4 = both;
        it->YSaNCM = "84" + both;
        it->YSaTipUni = e + "A";
        it->YSaAcu = text + " acuerdo";
        it->YSaDepoMovSt = " " + both;
    }
    a.Facturas.get_item(0)->YSaFacNro = "F-" + both;
    a.Conocimientos.get_item(0)->YSaCoNroMic = "M" + both;
    a.Conocimientos.get_item(0)->YSaCoDep = e + "1";
    a.Conocimientos.get_item(0)->YSaCoOri = "BL " + text;
    a.Conocimientos.get_item(1)->YSACoMicTer = text + " terrestre";
    a.Salvo();
    TSolAmparo b(m_db.get(), m_db.get());
    QVERIFY(b.Cargo(a.codigo));
    QCOMPARE(fieldsOf(b), fieldsOf(a));
    // Read straight from the table, so the stored text itself is checked and not only what the
    // load gives back.
    QCOMPARE(fixture.value("AMPARO", "select nombre from AMP00001"), text);

    // The line's type here is a single character outside the BMP, read back below from the tipo
    // column.
    a.agrego_error(a.codigo, 1, e, 7, text + " error", QString(), "D", 1);
    a.agrego_ayuda(a.codigo, 1, e, 7, QString(), text + " ayuda", "A", 1);
    QCOMPARE(fixture.value("AMPARO", "select texto from AMP00006"), text + " error");
    QCOMPARE(fixture.value("AMPARO", "select tipo from AMP00006"), e);
    QCOMPARE(fixture.value("AMPARO", "select ayuda from AMP00008"), text + " ayuda");
}

// The database fails under the save (the disk fills up, the server drops the connection): the
// failure is reported, and once the cause is gone a retry stores the request once and whole.
void TestObAmparo::connectionFailsMidSaveThenRetry() {
    OPEN_DB(fixture, TestDb::Schema);
    // Records the error reports the save raises instead of showing them.
    RecordingDialogs dialogs;
    TSolAmparo a(m_db.get(), m_db.get());
    // Sixty items, so the save needs many statements before it is done.
    fillRequest(a, 60);
    {
        QSqlQuery q(m_db->SqlDatabase());
        if (mariadb) {
            // On MariaDB the connection is killed before the save starts.
            QCOMPARE(fixture.killConnection(m_db.get()), QString());
        } else {
            // Room for the first statements of the save, not for all of them.
            QVERIFY(q.exec("pragma page_count") && q.next());
            const int pages = q.value(0).toInt();
            q.finish();
            // On SQLite the file may grow only three pages past its current size, so the save
            // fills it part way.
            QVERIFY(q.exec(QStringLiteral("pragma max_page_count = %1").arg(pages + 3)));
        }
    }
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, a.Salvo());
    // The failed save leaves the object with a working connection.
    QVERIFY(m_db->IsConnected());
    if (!mariadb) {
        // The engine ended the transaction itself: the rollback that failed is reported.
        QCOMPARE(dialogs.reports.size(), 1);
        QVERIFY(dialogs.reports.first().contains("No se pudo deshacer la transacción"));
    }
    // A new request whose save fails gets no code.
    QCOMPARE(a.codigo, 0);
    QCOMPARE(fixture.value("AMPARO", "select count(*) from AMP00001"), QString("0"));
    QCOMPARE(fixture.value("AMPARO", "select count(*) from AMP00002"), QString("0"));

    // Once the cause is gone, the retry succeeds and takes code 1.
    a.Salvo();
    QCOMPARE(a.codigo, 1);
    QCOMPARE(fixture.value("AMPARO", "select count(*) from AMP00001"), QString("1"));
    TSolAmparo b(m_db.get(), m_db.get());
    QVERIFY(b.Cargo(1));
    QCOMPARE(fieldsOf(b), fieldsOf(a));
    // Later saves are atomic again: a failure half-way leaves what was stored.
    const QStringList before = storedState(m_db.get());
    // The insert of transport bills fails, after the header, items and invoices of the same save
    // were written.
    QCOMPARE(fixture.exec("AMPARO", failingTrigger(mariadb, "INSERT", "AMP00004")), QString());
    a.nombre = QStringLiteral("otro");
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, a.Salvo());
    QCOMPARE(storedState(m_db.get()), before);
}

// Image, customs and movement numbers of twelve digits, in a database whose invoice table still
// has the narrow integer column of an older version.
void TestObAmparo::bigNumbers() {
    OPEN_DB(fixture, TestDb::Schema);
    // The invoice table exists before construction, with IMAGEN as INTEGER.
    QCOMPARE(fixture.exec("AMPARO", "CREATE TABLE AMP00003 (CODIGO INTEGER, ORDEN INTEGER, "
                                    "FACTURA VARCHAR(20), FECHA VARCHAR(8), IMAGEN INTEGER)"),
             QString());
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 2);
    // Twelve-digit numbers run past the 32-bit range.
    a.YSaNroIma = 123456789012;
    a.YSaNroId = 999999999999;
    a.AmparoItems.Get_Item(0)->YSaNroMovSt = 123456789012;
    a.Facturas.get_item(0)->YSaFacIma = 123456789012;
    a.Facturas.get_item(1)->YSaFacIma = 999999999999;
    // One past the largest 32-bit signed integer.
    a.Conocimientos.get_item(0)->YSaCoIma = 2147483648;
    a.Salvo();
    TSolAmparo b(m_db.get(), m_db.get());
    QVERIFY(b.Cargo(a.codigo));
    QCOMPARE(fieldsOf(b), fieldsOf(a));
    // Both twelve-digit invoice images come back as written.
    QCOMPARE(fixture.column("AMPARO", "select imagen from AMP00003 order by orden"),
             (QStringList{"123456789012", "999999999999"}));
    // Loading and saving again changes nothing.
    const QStringList before = storedState(m_db.get());
    b.Salvo();
    QCOMPARE(storedState(m_db.get()), before);

    // What no engine keeps exactly is refused before anything is written.
    const double refused[] = {1e20, 12.5, qInf()};
    for (double v : refused) {
        b.Facturas.get_item(1)->YSaFacIma = v;
        try {
            b.Salvo();
            QFAIL("a number no engine keeps exactly was saved");
        } catch (const EDatabaseError& e) {
            // The message names the field by its place: get_item(1) is invoice 2.
            QVERIFY2(e.message().contains("imagen de la factura 2"), qPrintable(e.message()));
        }
        // A refused save writes nothing.
        QCOMPARE(storedState(m_db.get()), before);
    }
}

void TestObAmparo::storedDates_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("columna");  // table.column, of every row of the request
    QTest::addColumn<QString>("guardado"); // as SQL
    QTest::addColumn<QDate>("leida");
    QTest::addColumn<QString>("escrita");
    const QString e = testenv::currentEngine();
    // Each row gives the column, the SQL literal written into it, the date expected after the load
    // and the text expected after saving again.
    const auto caso = [&e](const char* nombre, const char* columna, const char* guardado,
                           QDate leida, const char* escrita) {
        QTest::newRow(qPrintable(e + ": " + nombre))
            << e << QString(columna) << QString(guardado) << leida << QString(escrita);
    };
    const QDate marzo(2024, 3, 15);
    const QDate febrero(2024, 2, 1);
    caso("entry date as yyyy-MM-dd", "AMP00001.YSaFecIngre", "'2024-03-15'", marzo, "20240315");
    // A time after the date, with or without a T and a zone, is dropped: the day is 15 March 2024
    // and it is written back as 20240315.
    caso("entry date with a time", "AMP00001.YSaFecIngre", "'2024-03-15 10:30:00'", marzo,
         "20240315");
    caso("entry date with a T and a zone", "AMP00001.YSaFecIngre", "'2024-03-15T10:30:00Z'", marzo,
         "20240315");
    caso("emission date as the program writes it", "AMP00001.YSaFecEmi", "'20240315'", marzo,
         "20240315");
    caso("invoice date as yyyy-MM-dd", "AMP00003.fecha", "'2024-02-01'", febrero, "20240201");
    // Empty, NULL or blank text reads as fecha_cero and is written back as 18991230.
    caso("invoice date empty", "AMP00003.fecha", "''", fecha_cero(), "18991230");
    // Text that names no day also reads as fecha_cero, but the save writes the stored text back
    // unchanged.
    caso("invoice date that is no date", "AMP00003.fecha", "'ayer'", fecha_cero(), "ayer");
    caso("invoice date naming no day", "AMP00003.fecha", "'2024-02-30'", fecha_cero(),
         "2024-02-30");
    caso("bill date NULL", "AMP00004.fecha_manif", "NULL", fecha_cero(), "18991230");
    caso("bill date blank", "AMP00004.fecha_manif", "'   '", fecha_cero(), "18991230");
}

// A date another system stored: read as the day it names and written back as the program writes
// dates; NULL and empty are a date never set; any other text is kept as it was stored.
void TestObAmparo::storedDates() {
    OPEN_DB(fixture, TestDb::Schema);
    QFETCH(QString, columna);
    QFETCH(QString, guardado);
    QFETCH(QDate, leida);
    QFETCH(QString, escrita);
    const QString tabla = columna.section('.', 0, 0);
    const QString campo = columna.section('.', 1, 1);
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 1);
    a.Salvo();
    // A text column as wide as another system's dates with their times.
    if (mariadb)
        QCOMPARE(
            fixture.exec("AMPARO", "alter table " + tabla + " modify " + campo + " varchar(30)"),
            QString());
    // No where clause: every row of the table takes the value, which is why every written row is
    // checked afterwards.
    QCOMPARE(fixture.exec("AMPARO", "update " + tabla + " set " + campo + "=" + guardado),
             QString());
    TSolAmparo b(m_db.get(), m_db.get());
    QVERIFY(b.Cargo(a.codigo));
    // The loaded field that the column feeds: the first invoice, the first bill or one of the two
    // header dates.
    QDate cargada;
    if (tabla == QLatin1String("AMP00003"))
        cargada = b.Facturas.get_item(0)->YSaFacFec;
    else if (tabla == QLatin1String("AMP00004"))
        cargada = b.Conocimientos.get_item(0)->YSACoFechArr;
    else
        cargada = campo == QLatin1String("YSaFecEmi") ? b.YSaFecEmi : b.YSaFecIngre;
    QCOMPARE(cargada, leida);
    // The save writes every row back; each must hold the expected text.
    b.Salvo();
    const QStringList escritas = fixture.column("AMPARO", "select " + campo + " from " + tabla);
    QVERIFY(!escritas.isEmpty());
    for (const QString& v : escritas)
        QCOMPARE(v, escrita);
    // A date the user then sets is written as any other.
    TSolAmparo c(m_db.get(), m_db.get());
    QVERIFY(c.Cargo(a.codigo));
    // Every date set to 2 January 2025 is written as 20250102, even where the stored text was kept
    // before.
    c.YSaFecIngre = QDate(2025, 1, 2);
    c.YSaFecEmi = QDate(2025, 1, 2);
    for (int i = 0; i < c.Facturas.Count(); ++i)
        c.Facturas.get_item(i)->YSaFacFec = QDate(2025, 1, 2);
    for (int i = 0; i < c.Conocimientos.Count(); ++i)
        c.Conocimientos.get_item(i)->YSACoFechArr = QDate(2025, 1, 2);
    c.Salvo();
    for (const QString& v : fixture.column("AMPARO", "select " + campo + " from " + tabla))
        QCOMPARE(v, QString("20250102"));
}

void TestObAmparo::storedNumbers_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("columna");  // table.column, of every row of the request
    QTest::addColumn<QString>("guardado"); // as SQL, %1 a NUL
    QTest::addColumn<QString>("mostrado"); // the field as the windows show it
    QTest::addColumn<QString>("citado");   // as the save's refusal quotes it, empty when saved
    const QString e = testenv::currentEngine();
    // A text with a NUL between 1 and 2; the refusal quotes it with the character 0x2400 in place
    // of the NUL.
    const QString nulo = QStringLiteral("1") + QChar(0) + "2";
    const QString nuloCitado = QStringLiteral("\"1") + QChar(0x2400) + "2\"";
    // Every number column the request's windows show.
    const QStringList columnas{"AMP00001.YSaNroIma",  "AMP00001.YSaNroId",  "AMP00001.YSaPaiEnEm",
                               "AMP00002.movimiento", "AMP00002.ano",       "AMP00002.cantidad",
                               "AMP00002.fob",        "AMP00002.uc",        "AMP00002.item",
                               "AMP00007.aduana",     "AMP00007.ano",       "AMP00007.numero",
                               "AMP00007.item",       "AMP00003.imagen",    "AMP00004.tipo_transp",
                               "AMP00004.tipo_manif", "AMP00004.conoc_dna", "AMP00004.aduanadua",
                               "AMP00004.anodua",     "AMP00004.numerodua", "AMP00004.imagen"};
    // What no number column holds as a number: shown and quoted as stored.
    const QList<std::tuple<const char*, QString, QString, QString>> textos{
        {"NUL", "%1", nulo, nuloCitado},
        {"word", "'abc'", "abc", "\"abc\""},
        {"empty text", "''", "", "\"\""}};
    // Each of the 21 columns meets each of the three texts: 63 rows.
    for (const QString& c : columnas)
        for (const auto& [nombre, guardado, mostrado, citado] : textos)
            QTest::newRow(qPrintable(QString("%1: %2 %3").arg(e, nombre, c)))
                << e << c << guardado << mostrado << citado;
    // A whole number that another system kept as what the column's type cannot hold, in its
    // shortest exact form; where any number goes, it is one.
    const auto caso = [&e](const char* nombre, const char* columna, const char* guardado,
                           const char* mostrado, const char* citado) {
        QTest::newRow(qPrintable(e + ": " + nombre))
            << e << QString(columna) << QString(guardado) << QString(mostrado) << QString(citado);
    };
    // The server's text column keeps a whole number's text with an exponent as that text.
    const bool texto = e == QLatin1String("mariadb");
    const char* e300 = texto ? "1e300" : "1e+300";
    const char* e300citado = texto ? "\"1e300\"" : "1e+300";
    // Year, customs number, DUA office, movement and image hold whole numbers, so 1e300, 1e-320,
    // 0.30000000000000004 and 12.5 are shown as stored and refused.
    caso("year 1e300", "AMP00002.ano", "1e300", e300, e300citado);
    caso("year 1e-320", "AMP00002.ano", "1e-320", "1e-320", "1e-320");
    caso("year 0.30000000000000004", "AMP00002.ano", "0.30000000000000004", "0.30000000000000004",
         "0.30000000000000004");
    caso("customs number 1e300", "AMP00001.YSaNroId", "1e300", e300, e300citado);
    caso("customs number 1e-320", "AMP00001.YSaNroId", "1e-320", "1e-320", "1e-320");
    caso("DUA office 12.5", "AMP00007.aduana", "12.5", "12.5", "12.5");
    caso("movement 1e300", "AMP00002.movimiento", "1e300", e300, e300citado);
    caso("image 1e-320", "AMP00001.YSaNroIma", "1e-320", "1e-320", "1e-320");
    // Quantity and FOB take any double, so an empty quote means the save goes through.
    caso("quantity 0.30000000000000004", "AMP00002.cantidad", "0.30000000000000004",
         "0.30000000000000004", "");
    caso("quantity 1e300", "AMP00002.cantidad", "1e300", "1e+300", "");
    caso("FOB 1e-320", "AMP00002.fob", "1e-320", "1e-320", "");
    caso("year 2023", "AMP00002.ano", "2023", "2023", "");
    // A whole number stored as text, or NULL, reads as a number: '2023' as 2023 and NULL as 0.
    caso("year '2023'", "AMP00002.ano", "'2023'", "2023", "");
    caso("year NULL", "AMP00002.ano", "NULL", "0", "");
}

// A number another system stored in a column of the request is read as that number only in
// its whole and exact form for its column; anything else is shown as stored, and the save
// refuses it naming the field and writes nothing. The server's typed columns hold such values
// once another system made them text.
void TestObAmparo::storedNumbers() {
    OPEN_DB(fixture, TestDb::Schema);
    QFETCH(QString, columna);
    QFETCH(QString, guardado);
    QFETCH(QString, mostrado);
    QFETCH(QString, citado);
    const QString tabla = columna.section('.', 0, 0);
    const QString campo = columna.section('.', 1, 1);
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 2); // the second item has a DUA reference
    a.Salvo();
    // Widened on MariaDB so that texts can be stored where numbers were.
    if (mariadb)
        QCOMPARE(
            fixture.exec("AMPARO", "alter table " + tabla + " modify " + campo + " varchar(40)"),
            QString());
    // The NUL is built by the engine's own concatenation, which replaces %1 in the literal.
    const QString nulo =
        mariadb ? QStringLiteral("concat('1', char(0), '2')") : QStringLiteral("'1'||char(0)||'2'");
    QCOMPARE(fixture.exec("AMPARO", "update " + tabla + " set " + campo + "=" +
                                        QString(guardado).replace("%1", nulo)),
             QString());
    TSolAmparo b(m_db.get(), m_db.get());
    QVERIFY(b.Cargo(a.codigo));
    const TAmparoItem* it = b.AmparoItems.Get_Item(0);
    const TAmparoConocimiento* co = b.Conocimientos.get_item(0);
    const QByteArray c = campo.toLatin1();
    // Each double field is shown with real_mostrado from its value and its stored text;
    // whole-number fields go through enterosGuardados.muestro of their own object with the column
    // name.
    const QHash<QString, QString> mostrados{
        {"AMP00001.YSaNroIma", real_mostrado(b.YSaNroIma, b.YSaNroImaGuardada)},
        {"AMP00001.YSaNroId", b.enterosGuardados.muestro("YSaNroId", b.YSaNroId)},
        {"AMP00001.YSaPaiEnEm", b.enterosGuardados.muestro("YSaPaiEnEm", b.YSaPaiEnEm)},
        {"AMP00002.movimiento", real_mostrado(it->YSaNroMovSt, it->movimientoGuardado)},
        {"AMP00002.cantidad", real_mostrado(it->YSaCntUni, it->cantidadGuardada)},
        {"AMP00002.fob", real_mostrado(it->YSaFobDol, it->fobGuardado)},
        {"AMP00003.imagen",
         real_mostrado(b.Facturas.get_item(0)->YSaFacIma, b.Facturas.get_item(0)->imagenGuardada)},
        {"AMP00004.imagen", real_mostrado(co->YSaCoIma, co->imagenGuardada)}};
    const TAmparoItemDua* du = b.AmparoItems.Get_Item(1)->Duas.Get_Item(0);
    // Year, unit and item of the first item, in the order of the names searched below.
    const int enteros[] = {it->YSaAnoMovSt, it->YSAUNICOMER, it->YSAITEM};
    QString visto = mostrados.value(columna);
    // Item integers are looked up only when the map had no double field for the column; DUA
    // columns come from the second item's first reference, bill integers from the first bill.
    if (tabla == QLatin1String("AMP00002") && visto.isNull())
        visto = it->enterosGuardados.muestro(
            c.constData(), enteros[QStringList{"ano", "uc", "item"}.indexOf(campo)]);
    else if (tabla == QLatin1String("AMP00007"))
        visto = du->enterosGuardados.muestro(
            c.constData(), QList<int>{du->aduana, du->Ano, du->Numero, du->Item}.value(
                               QStringList{"aduana", "ano", "numero", "item"}.indexOf(campo)));
    else if (tabla == QLatin1String("AMP00004") && visto.isNull())
        visto = co->enterosGuardados.muestro(
            c.constData(), QList<int>{co->YSaCoTpoTra, co->YSaCoTpoMic, co->YSAConRoDna,
                                      co->AduanaDUA, co->AnoDUA, co->NumeroDUA}
                               .value(QStringList{"tipo_transp", "tipo_manif", "conoc_dna",
                                                  "aduanadua", "anodua", "numerodua"}
                                          .indexOf(campo)));
    QCOMPARE(visto, mostrado);
    const QStringList antes = storedState(m_db.get());
    // An empty quote means the save must go through.
    if (citado.isEmpty()) {
        // A number is written back as it was read; NULL as the 0 it reads as. (The server's
        // column is a text here, which keeps the save's literal as written.)
        b.Salvo();
        // SQLite must store the same rows; NULL comes back as 0 and MariaDB's text column keeps
        // the save's literal, so those two cases are not compared.
        if (guardado != QLatin1String("NULL") && !mariadb)
            QCOMPARE(storedState(m_db.get()), antes);
        return;
    }
    try {
        b.Salvo();
        QFAIL("a stored value that is no number of its field was saved");
    } catch (const EDatabaseError& e) {
        // The refusal quotes the stored value in parentheses.
        QVERIFY2(e.message().contains("(" + citado + ")"), qPrintable(e.message()));
    }
    QCOMPARE(storedState(m_db.get()), antes);
}

// Error and help lines from an older version: one-character type and line columns. Lines of
// any answer are stored: a long type up to its column, a line number whole.
void TestObAmparo::legacyErrorLines() {
    OPEN_DB(fixture, TestDb::Schema);
    // Both line tables made as an older version made them, with tipo and linea one character wide.
    for (const char* t : {"AMP00006", "AMP00008"})
        QCOMPARE(fixture.exec("AMPARO",
                              QStringLiteral("CREATE TABLE %1 (CODIGO INTEGER, ORDEN INTEGER, tipo "
                                             "varchar(1), error integer, texto varchar(200), "
                                             "ayuda varchar(200), tipo_error varchar(1), linea "
                                             "varchar(1))")
                                  .arg(t)),
                 QString());
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 1);
    a.Salvo();
    const QString tipo = "Validación " + QString(300, QChar('T'));
    a.agrego_error(a.codigo, 1, tipo, 4001, "texto", QString(), "D", 123);
    a.agrego_ayuda(a.codigo, 1, "ERROR", 4001, QString(), "ayuda", "A", 45);
    // The type is cut to kAnchoTipoError characters.
    QCOMPARE(fixture.value("AMPARO", "select tipo from AMP00006"), tipo.left(kAnchoTipoError));
    // The line number reads back whole, not cut to the old width.
    QCOMPARE(fixture.value("AMPARO", "select linea from AMP00006"), QString("123"));
    QCOMPARE(fixture.value("AMPARO", "select tipo from AMP00008"), QString("ERROR"));
    QCOMPARE(fixture.value("AMPARO", "select linea from AMP00008"), QString("45"));
    // tiene_errores sees the line just added under the request's code.
    QVERIFY(a.tiene_errores(a.codigo));
}

// A request made in memory only refuses every database operation with the documents' error.
void TestObAmparo::withoutConnection() {
    TSolAmparo a;
    fillRequest(a, 1);
    // Each operation is wrapped so the loop can call it and catch what it throws; the null widgets
    // are never reached, since each call must throw first.
    const std::function<void()> calls[] = {
        [&] { a.Salvo(); },
        [&] { a.Cargo(1); },
        [&] { a.borro(1); },
        [&] { a.CargoLineas(1); },
        [&] { a.numero_nuevo_mensaje(); },
        [&] { a.agrego_error(1, 1, "E", 1, "x", QString(), "D", 0); },
        [&] { a.tiene_errores(1); },
        [&] { a.cargo_lista(nullptr, 0, QString()); },
        [&] { a.listar_amparos(nullptr, false, 0, QDateTime(), QDateTime(), 0); },
        [&] { a.cargo_errores(1, nullptr); },
        [&] { a.DAE(); },
    };
    for (const auto& call : calls) {
        try {
            call();
            QFAIL("an operation ran without a connection");
        } catch (const EDatabaseError& e) {
            // Every operation throws EDatabaseError with the kSolicitudSinConexion text.
            QCOMPARE(e.message(), QString::fromUtf8(kSolicitudSinConexion));
        }
    }
}

void TestObAmparo::deleteFailsHalfWay_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("table");
    const QString engine = testenv::currentEngine();
    // Failure points in a delete: removing transport bills, removing help lines, and releasing
    // movement links in CARGA001 as the last step.
    QTest::newRow("transport bills") << engine << "DELETE"
                                     << "AMP00004";
    QTest::newRow("help lines") << engine << "DELETE"
                                << "AMP00008";
    QTest::newRow("movement links, last") << engine << "UPDATE"
                                          << "CARGA001";
}

void TestObAmparo::deleteFailsHalfWay() {
    OPEN_DB(fixture, TestDb::Schema);
    QFETCH(QString, event);
    QFETCH(QString, table);
    QCOMPARE(fixture.exec("AMPARO", "insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                    "(1000, 2023, 0)"),
             QString());
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 2);
    a.Salvo();
    // Error and help lines give the delete rows in AMP00006 and AMP00008 to remove.
    a.agrego_error(a.codigo, 1, "E", 1, "error", QString(), "D", 0);
    a.agrego_ayuda(a.codigo, 1, "E", 1, QString(), "ayuda", "A", 0);
    const QStringList before = storedState(m_db.get());
    QCOMPARE(fixture.exec("AMPARO", failingTrigger(mariadb, event, table)), QString());
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, a.borro(a.codigo));
    // A delete that fails at any point leaves everything, header and lines included.
    QCOMPARE(storedState(m_db.get()), before);
    QCOMPARE(fixture.exec("AMPARO", "drop trigger falla"), QString());
    // With the trigger gone the delete succeeds and releases movement 1000.
    a.borro(a.codigo);
    QCOMPARE(fixture.value("AMPARO", "select count(*) from AMP00001"), QString("0"));
    QCOMPARE(fixture.value("AMPARO", "select amparo from CARGA001"), QString("0"));
}

void TestObAmparo::messageCounterRollsBack() {
    OPEN_DB(fixture, TestDb::Schema);
    TSolAmparo a(m_db.get(), m_db.get());
    // The first number from a fresh counter is 1.
    QCOMPARE(a.numero_nuevo_mensaje(), 1);
    QCOMPARE(fixture.exec("AMPARO", failingTrigger(mariadb, "UPDATE", "AMP00005")), QString());
    // The counter's update fails, so the number is not taken and the stored counter stays 1.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, a.numero_nuevo_mensaje());
    QCOMPARE(fixture.column("AMPARO", "select mensaje from AMP00005"), QStringList{"1"});
    // An empty counter gets its row and its step together, or neither.
    QCOMPARE(fixture.exec("AMPARO", "delete from AMP00005"), QString());
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, a.numero_nuevo_mensaje());
    // The inserted row is undone with the failed step, so no row is left.
    QCOMPARE(fixture.value("AMPARO", "select count(*) from AMP00005"), QString("0"));
    QCOMPARE(fixture.exec("AMPARO", "drop trigger falla"), QString());
    // Once the trigger is gone, the empty counter starts again at 1.
    QCOMPARE(a.numero_nuevo_mensaje(), 1);
}

// Two workstations save new requests and take message numbers at the same moment: every code
// and every number is taken once.
void TestObAmparo::twoConnectionsAtOnce() {
    OPEN_DB(fixture, TestDb::Schema);
    if (!mariadb)
        QSKIP("the embedded engine has one writer at a time: nothing runs at once there");
    { TSolAmparo schema(m_db.get(), m_db.get()); }
    // The schema is made once on the main connection just above, so the two threads do not create
    // it at once; each thread saves 15 requests and takes 15 numbers, 30 of each in all.
    constexpr int kVeces = 15;
    // Opening and closing connections are serialized; the saves themselves run at the same time.
    std::mutex conexiones;
    QStringList fallas;
    std::mutex fallasMutex;
    QList<int> codigos, mensajes;
    auto trabajo = [&] {
        std::unique_ptr<DBConn> db;
        {
            std::lock_guard<std::mutex> l(conexiones);
            db = testenv::openConnection("AMPARO");
        }
        QList<int> mios, numeros;
        // Errors are collected as text and checked on the main thread after the join.
        try {
            if (!db)
                throw EDatabaseError("sin conexión");
            TSolAmparo a(db.get(), db.get());
            for (int i = 0; i < kVeces; ++i) {
                fillRequest(a, 1);
                a.Salvo();
                mios << a.codigo;
                numeros << a.numero_nuevo_mensaje();
            }
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> l(fallasMutex);
            fallas << QString::fromUtf8(e.what());
        }
        // The connection is closed and the results merged under the same lock.
        std::lock_guard<std::mutex> l(conexiones);
        db.reset();
        codigos << mios;
        mensajes << numeros;
    };
    std::thread uno(trabajo);
    std::thread dos(trabajo);
    uno.join();
    dos.join();
    QVERIFY2(fallas.isEmpty(), qPrintable(fallas.join("; ")));
    std::sort(codigos.begin(), codigos.end());
    std::sort(mensajes.begin(), mensajes.end());
    QList<int> esperados;
    // Codes and numbers must each be 1 to 30 once, with no gap and no repeat.
    for (int i = 1; i <= 2 * kVeces; ++i)
        esperados << i;
    QCOMPARE(codigos, esperados);
    QCOMPARE(mensajes, esperados);
    QCOMPARE(fixture.value("AMPARO", "select count(distinct codigo) from AMP00001"),
             QString::number(2 * kVeces));
    // fillRequest(a, 1) gives one item per request: 30 item rows.
    QCOMPARE(fixture.value("AMPARO", "select count(*) from AMP00002"), QString::number(2 * kVeces));
}

// A probe that fails because the connection is gone says so; it never reads as "missing",
// so no table is made again and no data is fixed again.
void TestObAmparo::probeFailingOtherwiseRunsNoSchemaWork() {
    OPEN_DB(fixture, TestDb::Schema);
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 1);
    a.Salvo();
    const QStringList before = storedState(m_db.get());
    // Closes the connection under the object, so every probe fails.
    m_db->DeConnect();
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, a.tablas_creadas());
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, a.campo_numerado_creado());
    // The constructor's probe fails too, and the constructor throws instead of creating tables.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, TSolAmparo(m_db.get(), m_db.get()));
    // storedState still yields one line per table, each now holding an error row.
    QCOMPARE(storedState(m_db.get()).size(), before.size());
    // Reabro opens the connection again, and the data is what it was.
    QVERIFY(m_db->Reabro());
    QCOMPARE(storedState(m_db.get()), before);
    TSolAmparo again(m_db.get(), m_db.get());
    QCOMPARE(again.cambios_de_esquema(), QStringList());
}

// On a current schema the upgrade reads each request table once, the indexes once and (where
// columns are widened) the column descriptions once, and changes nothing.
void TestObAmparo::currentSchemaReadOnce() {
    OPEN_DB(fixture, TestDb::Schema);
    { TSolAmparo first(m_db.get(), m_db.get()); }
    // The first construction, just above, makes the schema; only the second is watched.
    QStringList statements;
    setStatementTap([&](const QString& s) { statements << s.simplified(); });
    TSolAmparo again(m_db.get(), m_db.get());
    setStatementTap({});
    QCOMPARE(again.cambios_de_esquema(), QStringList());
    // Each table name appears in exactly one statement.
    for (const char* t : {"AMP00001", "AMP00002", "AMP00003", "AMP00004", "AMP00005", "AMP00006",
                          "AMP00007", "AMP00008"})
        QCOMPARE(statements.filter(QStringLiteral(" from %1 ").arg(t)).size(), 1);
    // Ten statements at most for the whole check of a current schema.
    QVERIFY2(statements.size() <= 10, qPrintable(statements.join('\n')));
}

void TestObAmparo::failedSaveLeavesStoredRequest_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("table");
    const QString engine = testenv::currentEngine();
    // Failure points in saving a stored request again: items, DUA references, the movement link
    // and the transport bills written last.
    QTest::newRow("item rows") << engine << "INSERT"
                               << "AMP00002";
    QTest::newRow("DUA references") << engine << "INSERT"
                                    << "AMP00007";
    QTest::newRow("movement link") << engine << "UPDATE"
                                   << "CARGA001";
    QTest::newRow("transport bills, last") << engine << "INSERT"
                                           << "AMP00004";
}

void TestObAmparo::failedSaveLeavesStoredRequest() {
    OPEN_DB(fixture, TestDb::Schema);
    QFETCH(QString, event);
    QFETCH(QString, table);
    QCOMPARE(fixture.exec("AMPARO", {"insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1000, 2023, 0)",
                                     "insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1001, 2023, 0)",
                                     "insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(5000, 2023, 0)"}),
             QString());
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 3);
    a.Salvo();
    const QStringList before = storedState(m_db.get());

    // The second save renames, drops item 0 (movement 1000), moves the new first item to movement
    // 5000, adds a DUA reference and clears the invoices.
    a.nombre = QStringLiteral("cambiado");
    a.AmparoItems.Delete(0);
    a.AmparoItems.Get_Item(0)->YSaNroMovSt = 5000;
    // The new reference is office 1, year 2022, number 9, item 1, with its last member left empty.
    TAmparoItemDua* dua = a.AmparoItems.Get_Item(1)->Duas.Add();
    *dua = {1, 2022, 9, 1, {}};
    a.Facturas.Clear();
    QCOMPARE(fixture.exec("AMPARO", failingTrigger(mariadb, event, table)), QString());
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, a.Salvo());
    // The stored request, its links included, is as it was before the failing save.
    QCOMPARE(storedState(m_db.get()), before);
    // The object keeps its code.
    QCOMPARE(a.codigo, 1);

    // The connection is usable afterwards and the next save goes through whole.
    QCOMPARE(fixture.exec("AMPARO", "drop trigger falla"), QString());
    a.Salvo();
    TSolAmparo b(m_db.get(), m_db.get());
    QVERIFY(b.Cargo(1));
    QCOMPARE(fieldsOf(b), fieldsOf(a));
    // Movement 1000 (item dropped) and 1001 (item moved to 5000) are released, and 5000 is linked
    // to request 1.
    QCOMPARE(fixture.column("AMPARO", "select amparo from CARGA001 order by movimiento"),
             (QStringList{"0", "0", "1"}));
}

void TestObAmparo::failedNewSaveStoresNothing() {
    OPEN_DB(fixture, TestDb::Schema);
    TSolAmparo a(m_db.get(), m_db.get());
    const QStringList before = storedState(m_db.get());
    // Inserting invoices fails during the first save of the request.
    QCOMPARE(fixture.exec("AMPARO", failingTrigger(mariadb, "INSERT", "AMP00003")), QString());
    fillRequest(a, 2);
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, a.Salvo());
    // The object keeps no code, and the retry gets 1, so the failed save consumed none.
    QCOMPARE(a.codigo, 0);
    QCOMPARE(storedState(m_db.get()), before);
    QCOMPARE(fixture.exec("AMPARO", "drop trigger falla"), QString());
    a.Salvo();
    QCOMPARE(a.codigo, 1);
}

void TestObAmparo::codesAndLinks() {
    OPEN_DB(fixture, TestDb::Schema);
    QCOMPARE(fixture.exec("AMPARO", {"insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1000, 2023, 0)",
                                     "insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1001, 2023, 0)"}),
             QString());
    TSolAmparo a(m_db.get(), m_db.get());
    // Request 1 links movements 1000 and 1001 of 2023.
    fillRequest(a, 2);
    a.Salvo();
    TSolAmparo b(m_db.get(), m_db.get());
    fillRequest(b, 1);
    // Request 2's first item names movement 1000 and so does its added item; the link goes to
    // request 2.
    b.AmparoItems.Add()->YSaNroMovSt = 1000; // the same movement twice
    b.AmparoItems.Get_Item(1)->YSaAnoMovSt = 2023;
    b.Salvo();
    QCOMPARE(a.codigo, 1);
    QCOMPARE(b.codigo, 2);
    // Saving again keeps code 2 and adds no header.
    b.Salvo();
    QCOMPARE(b.codigo, 2);
    QCOMPARE(fixture.value("AMPARO", "select count(*) from AMP00001"), QStringLiteral("2"));
    // 1000 is held by request 2 and 1001 by request 1.
    QCOMPARE(fixture.column("AMPARO", "select amparo from CARGA001 order by movimiento"),
             (QStringList{"2", "1"}));

    // Request 1 drops movement 1000, which request 2 now holds: that link stays 2. It then
    // drops 1001 as well, whose link it held.
    a.AmparoItems.Delete(0);
    a.Salvo();
    QCOMPARE(fixture.column("AMPARO", "select amparo from CARGA001 order by movimiento"),
             (QStringList{"2", "1"}));
    // With no items left, request 1 releases 1001, which it held.
    a.AmparoItems.Clear();
    a.Salvo();
    QCOMPARE(fixture.column("AMPARO", "select amparo from CARGA001 order by movimiento"),
             (QStringList{"2", "0"}));
    // Loading request 1 shows it saved with no items.
    QVERIFY(a.Cargo(1));
    QCOMPARE(a.AmparoItems.Count(), 0);

    // Deleting request 2 releases 1000.
    b.borro(2);
    QCOMPARE(fixture.column("AMPARO", "select amparo from CARGA001 order by movimiento"),
             (QStringList{"0", "0"}));
    // A deleted request no longer loads.
    QVERIFY(!b.Cargo(2));
}

namespace {

// The rows that each table holds under a request code, table by table.
QStringList rowsUnder(TestDb& fixture, int code) {
    QStringList out;
    // Rows with that code in each request table except the counter.
    for (const char* t :
         {"AMP00001", "AMP00002", "AMP00003", "AMP00004", "AMP00006", "AMP00007", "AMP00008"})
        out << QLatin1String(t) + "=" +
                   fixture.value("AMPARO", QStringLiteral("select count(*) from %1 where codigo=%2")
                                               .arg(QLatin1String(t))
                                               .arg(code));
    return out;
}

// What rowsUnder answers for a code with no row anywhere.
QStringList noRows() {
    return {"AMP00001=0", "AMP00002=0", "AMP00003=0", "AMP00004=0",
            "AMP00006=0", "AMP00007=0", "AMP00008=0"};
}

} // namespace

// Another station deletes the request that this one has open; this one's save is refused and
// writes nothing: no header comes back, no item or invoice is left without one, and no
// movement points at the deleted code. The next new request takes that code whole.
void TestObAmparo::savingDeletedRequestRefused() {
    OPEN_DB(fixture, TestDb::Schema);
    QCOMPARE(fixture.exec("AMPARO", {"insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1000, 2023, 0)",
                                     "insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1001, 2023, 0)",
                                     "insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1002, 2023, 0)"}),
             QString());
    TSolAmparo otra(m_db.get(), m_db.get());
    fillRequest(otra, 1);
    // Request 1 holds movement 1002.
    otra.AmparoItems.Get_Item(0)->YSaNroMovSt = 1002;
    otra.Salvo();
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 2);
    // Request 2 holds movements 1000 and 1001 of 2023.
    a.Salvo();
    QCOMPARE(a.codigo, 2);

    auto estacion = testenv::openConnection("AMPARO");
    QVERIFY(estacion);
    // Another connection deletes request 2 while this object still holds it.
    TSolAmparo(estacion.get(), estacion.get()).borro(2);
    const QStringList before = storedState(m_db.get());

    a.nombre = QStringLiteral("cambiado en la otra estación");
    a.AmparoItems.Delete(0);
    a.Facturas.Add()->YSaFacNro = QStringLiteral("nueva");
    QString mensaje;
    try {
        // The save throws ESolicitudEliminada, which carries the message below.
        a.Salvo();
    } catch (const ESolicitudEliminada& e) {
        mensaje = e.message();
    }
    QCOMPARE(mensaje,
             QString("La solicitud 2 fue eliminada desde otra estación: no se guardó nada."));
    QCOMPARE(a.codigo, 2);
    QCOMPARE(storedState(m_db.get()), before);
    // No header, item, invoice, bill or line came back under code 2.
    QCOMPARE(rowsUnder(fixture, 2), noRows());
    // Movements 1000 and 1001 stay released, and 1002 stays with request 1.
    QCOMPARE(fixture.column("AMPARO", "select amparo from CARGA001 order by movimiento"),
             (QStringList{"0", "0", "1"}));

    TSolAmparo nueva(m_db.get(), m_db.get());
    fillRequest(nueva, 1);
    nueva.Salvo();
    // The next new request takes code 2 and loads back as it was saved.
    QCOMPARE(nueva.codigo, 2);
    TSolAmparo leida(m_db.get(), m_db.get());
    QVERIFY(leida.Cargo(2));
    QCOMPARE(fieldsOf(leida), fieldsOf(nueva));
}

// Rows left under the next code (by a save into a deleted request before such saves were
// refused, or by hand) never become a new request's: it holds only its own rows, and a
// movement that such a row linked is released.
void TestObAmparo::newCodeStartsClean() {
    OPEN_DB(fixture, TestDb::Schema);
    QCOMPARE(fixture.exec("AMPARO", {"insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1000, 2023, 0)",
                                     "insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1001, 2023, 0)",
                                     "insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1002, 2023, 0)"}),
             QString());
    TSolAmparo primera(m_db.get(), m_db.get());
    fillRequest(primera, 1);
    primera.AmparoItems.Get_Item(0)->YSaNroMovSt = 1002;
    primera.Salvo();
    // Orphan rows under code 2 in every child table, and movement 1001 linked to code 2.
    QCOMPARE(fixture.exec(
                 "AMPARO",
                 {"update CARGA001 set amparo=2 where movimiento=1001",
                  "insert into AMP00002 (codigo, orden, movimiento, ano, den_comercial) values "
                  "(2, 0, 1001, 2023, 'HUERFANO')",
                  "insert into AMP00002 (codigo, orden, movimiento, ano, den_comercial) values "
                  "(2, 5, 1001, 2023, 'HUERFANO')",
                  "insert into AMP00007 (codigo, orden, ordinal, aduana, ano, numero, item) values "
                  "(2, 0, 0, 1, 2020, 55, 1)",
                  "insert into AMP00003 (codigo, orden, factura) values (2, 0, 'HUERFANA')",
                  "insert into AMP00004 (codigo, orden, conocimiento) values (2, 3, 'HUERFANO')",
                  "insert into AMP00006 (codigo, orden, texto) values (2, 1, 'error viejo')",
                  "insert into AMP00008 (codigo, orden, ayuda) values (2, 1, 'ayuda vieja')"}),
             QString());

    TSolAmparo nueva(m_db.get(), m_db.get());
    fillRequest(nueva, 1);
    nueva.Salvo();
    QCOMPARE(nueva.codigo, 2);
    // The new request owns one item, its two invoices and its two bills, and none of the orphans
    // remain; its single item has no DUA reference, so AMP00007 holds none under code 2.
    QCOMPARE(rowsUnder(fixture, 2),
             (QStringList{"AMP00001=1", "AMP00002=1", "AMP00003=2", "AMP00004=2", "AMP00006=0",
                          "AMP00007=0", "AMP00008=0"}));
    TSolAmparo leida(m_db.get(), m_db.get());
    QVERIFY(leida.Cargo(2));
    QCOMPARE(fieldsOf(leida), fieldsOf(nueva));
    QVERIFY(!leida.tiene_errores(2));
    // 1000 goes to the new request's item, 1001 is released, and 1002 stays with request 1.
    QCOMPARE(fixture.column("AMPARO", "select amparo from CARGA001 order by movimiento"),
             (QStringList{"2", "0", "1"}));
}

void TestObAmparo::connectionKilledInsideSave_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("nuevo");
    QTest::addColumn<QString>("antesDe");
    const QString e = testenv::currentEngine();
    // Each row names the statement before which the connection is killed, for a new request and
    // for one already stored.
    QTest::newRow("new, before its header") << e << true << "update AMP00001";
    QTest::newRow("new, before its items") << e << true << "insert into AMP00002";
    QTest::newRow("stored, before its header is locked") << e << false << "select estado,YSaTipReg";
    QTest::newRow("stored, before its children go") << e << false << "delete from AMP00002";
    QTest::newRow("stored, before its last rows") << e << false << "insert into AMP00004";
}

// The server drops the connection in the middle of a save: the save is refused whole with a
// message in Spanish that says the connection was lost, and the next save goes through.
void TestObAmparo::connectionKilledInsideSave() {
    OPEN_DB(fixture, TestDb::Schema);
    QFETCH(bool, nuevo);
    QFETCH(QString, antesDe);
    if (!mariadb)
        QSKIP("an embedded database has no connection to lose");
    QCOMPARE(fixture.exec("AMPARO", {"insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1000, 2023, 0)",
                                     "insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1001, 2023, 0)"}),
             QString());
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 2);
    if (!nuevo) {
        a.Salvo();
        a.nombre = QStringLiteral("cambiado");
        // The stored request is changed, so the killed save would rename it and drop item 0.
        a.AmparoItems.Delete(0);
    }
    // The code before the save, which the failed save must leave on the object.
    const int codigo = a.codigo;
    const QStringList before = storedState(m_db.get());
    RecordingDialogs dialogs;
    QString muerte = QStringLiteral("never killed");
    // The tap kills the connection once, at the first statement starting with the given text;
    // muerte then holds the fixture's error text, empty when the kill worked.
    setStatementTap([&](const QString& t) {
        if (muerte == QLatin1String("never killed") && t.startsWith(antesDe, Qt::CaseInsensitive))
            muerte = fixture.killConnection(m_db.get());
    });
    QString mensaje;
    try {
        a.Salvo();
    } catch (const EConexionPerdida& e) {
        mensaje = e.message();
    }
    setStatementTap({});
    // The kill did happen inside the save.
    QCOMPARE(muerte, QString());
    QVERIFY2(mensaje.startsWith(
                 "Se perdió la conexión con la base de datos: no se guardó nada de esta operación. "
                 "La conexión se volvió a abrir"),
             qPrintable(mensaje));
    // A lost connection raises EConexionPerdida and shows no error report.
    QVERIFY(dialogs.reports.isEmpty());
    QCOMPARE(a.codigo, codigo);
    QCOMPARE(storedState(m_db.get()), before);

    a.Salvo();
    TSolAmparo b(m_db.get(), m_db.get());
    QVERIFY(b.Cargo(a.codigo));
    QCOMPARE(fieldsOf(b), fieldsOf(a));
    // New: both movements are linked to the request. Stored: item 0, with movement 1000, is gone,
    // so 1000 is released and 1001 kept.
    QCOMPARE(fixture.column("AMPARO", "select amparo from CARGA001 order by movimiento"),
             (nuevo ? QStringList{"1", "1"} : QStringList{"0", "1"}));
}

void TestObAmparo::deleteTakesErrorLines() {
    OPEN_DB(fixture, TestDb::Schema);
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 1);
    a.Salvo();
    fillRequest(a, 1);
    a.Salvo();
    QCOMPARE(a.codigo, 2);
    a.agrego_error(2, 1, "E", 1234, QString(200, QChar('e')), QString(), "D", 12);
    a.agrego_ayuda(2, 1, "E", 1234, QString(), "ayuda 'con' comillas", "A", 0);
    a.agrego_error(1, 1, "E", 99, "del otro", QString(), "D", 0);
    QVERIFY(a.tiene_errores(2));
    QCOMPARE(fixture.value("AMPARO", "select linea from AMP00006 where codigo=2"),
             QStringLiteral("12"));
    QCOMPARE(fixture.value("AMPARO", "select ayuda from AMP00008 where codigo=2"),
             QStringLiteral("ayuda 'con' comillas"));

    // Deleting request 2 takes its lines with it, so the new request that takes code 2 has none.
    a.borro(2);
    fillRequest(a, 1);
    a.Salvo();
    QCOMPARE(a.codigo, 2);
    QVERIFY(!a.tiene_errores(2));
    QCOMPARE(fixture.value("AMPARO", "select count(*) from AMP00008 where codigo=2"),
             QStringLiteral("0"));
    // Request 1's line stays until borro_errores removes it.
    QVERIFY(a.tiene_errores(1));
    a.borro_errores(1);
    QVERIFY(!a.tiene_errores(1));
}

void TestObAmparo::messageCounter() {
    OPEN_DB(fixture, TestDb::Schema);
    TSolAmparo a(m_db.get(), m_db.get());
    // Each number is the stored counter plus one, and the counter keeps the last number given.
    QCOMPARE(a.numero_nuevo_mensaje(), 1);
    QCOMPARE(a.numero_nuevo_mensaje(), 2);
    QCOMPARE(a.numero_nuevo_mensaje(), 3);
    QCOMPARE(fixture.column("AMPARO", "select mensaje from AMP00005"), QStringList{"3"});
    QCOMPARE(fixture.exec("AMPARO", "delete from AMP00005"), QString());
    // With the row deleted, numbering starts again at 1.
    QCOMPARE(a.numero_nuevo_mensaje(), 1);
    QCOMPARE(fixture.column("AMPARO", "select mensaje from AMP00005"), QStringList{"1"});
}

void TestObAmparo::claimWhileAsRead_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("cambio"); // run from another connection after the load
    QTest::addColumn<bool>("reclamada");
    const QString e = testenv::currentEngine();
    // Each row names a change made from another connection after the load, and whether the claim
    // still succeeds.
    QTest::newRow("unchanged") << e << QString() << true;
    QTest::newRow("state") << e << "update AMP00001 set estado=3" << false;
    QTest::newRow("registration type") << e << "update AMP00001 set YSaTipReg='B'" << false;
    QTest::newRow("customs number") << e << "update AMP00001 set YSaNroId=4711" << false;
    QTest::newRow("claimed by another") << e << "update AMP00001 set mensaje=7" << false;
    QTest::newRow("deleted") << e << "delete from AMP00001" << false;
    QTest::newRow("name only") << e << "update AMP00001 set nombre='otro'" << true;
}

// The number of a loaded request's document claims it only while the stored request is as
// loaded: then the number is stored with it; otherwise nothing is taken nor written, and a
// number kept for the next document stays kept.
void TestObAmparo::claimWhileAsRead() {
    QFETCH(QString, cambio);
    QFETCH(bool, reclamada);
    OPEN_DB(fixture, TestDb::Schema);
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 1);
    a.Salvo();
    QVERIFY(a.Cargo(a.codigo));
    // The snapshot taken by the load: state 9 and registration type A from fillRequest, and two
    // zeros.
    QCOMPARE(a.como_se_cargo(), (TSolicitudLeida{9, "A", 0, 0}));
    if (!cambio.isEmpty())
        QCOMPARE(fixture.exec("AMPARO", cambio), QString());
    const QString mensajeAntes =
        fixture.value("AMPARO", "select coalesce(mensaje,0) from AMP00001");
    // Keeps 40 as the number for the next document.
    a.reservo_numero_de_mensaje(40);
    QString motivo;
    // The claim compares the stored request with the snapshot; when they match it writes the
    // reserved number and the station's mark into the row and returns the number, otherwise it
    // returns 0 and may give the reason in motivo.
    const int numero = a.reclamo_solicitud(a.codigo, a.como_se_cargo(), nullptr, &motivo);
    if (reclamada) {
        QCOMPARE(numero, 40);
        QCOMPARE(fixture.value("AMPARO", "select mensaje from AMP00001"), QString("40"));
        QCOMPARE(fixture.value("AMPARO", "select enviando_por from AMP00001"),
                 a.estacion().marca());
        // The number kept is spent: the next one is taken plainly.
        QCOMPARE(a.numero_nuevo_mensaje(), 1);
        return;
    }
    QCOMPARE(numero, 0);
    // A request gone is passed over without a word, as one that does not load.
    QVERIFY2(motivo.isEmpty() || motivo == protocolo::cambiada(a.nombre), qPrintable(motivo));
    // A refused claim writes no number, keeps the reservation and leaves the counter untouched.
    QCOMPARE(fixture.value("AMPARO", "select coalesce(mensaje,0) from AMP00001"), mensajeAntes);
    QCOMPARE(a.numero_reservado(), std::optional<int>(40));
    QCOMPARE(fixture.value("AMPARO", "select coalesce(max(mensaje),0) from AMP00005"),
             QString("0"));
    // No transaction is left open on the connection.
    QVERIFY(!m_db->InTransaction());
}

void TestObAmparo::messageStoredAsText_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("guardado");
    const QString e = testenv::currentEngine();
    // Texts a numeric column cannot hold as a number: letters, empty text, and digits mixed with
    // letters.
    QTest::newRow("letters") << e << "abc";
    QTest::newRow("empty") << e << "";
    QTest::newRow("digits after letters") << e << "x12";
    QTest::newRow("letters after digits") << e << "12abc";
}

// Another system left a text in the request's message number, which one engine keeps as text:
// the station that loaded it saves it and claims it for posting as any other request.
void TestObAmparo::messageStoredAsText() {
    QFETCH(QString, guardado);
    OPEN_DB(fixture, TestDb::Schema);
    if (mariadb)
        QSKIP("a server's numeric column holds no text");
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 1);
    a.Salvo();
    QCOMPARE(fixture.exec("AMPARO", "update AMP00001 set mensaje='" + guardado + "'"), QString());
    // SQLite keeps the text as text in the numeric column.
    QCOMPARE(fixture.value("AMPARO", "select typeof(mensaje) from AMP00001"), QString("text"));
    QVERIFY(a.Cargo(a.codigo));
    a.nombre = QStringLiteral("guardada de nuevo");
    a.Salvo();
    QCOMPARE(fixture.value("AMPARO", "select nombre from AMP00001"), QString("guardada de nuevo"));
    int anterior = -1;
    QString motivo;
    // anterior starts at -1 and is passed as an out parameter.
    const int numero = a.reclamo_solicitud(a.codigo, a.como_se_cargo(), &anterior, &motivo);
    // The request with a text message number is claimed and gets a positive number.
    QVERIFY2(numero > 0, qPrintable(motivo));
    QCOMPARE(fixture.value("AMPARO", "select mensaje from AMP00001"), QString::number(numero));
}

// Two stations that load the same requests and claim them at the same moment: every request
// is claimed by one of them, the other finds it changed.
void TestObAmparo::claimOnceAtOnce() {
    OPEN_DB(fixture, TestDb::Schema);
    if (!mariadb)
        QSKIP("the embedded engine has one writer at a time: nothing runs at once there");
    // Twenty requests saved on the main connection, then loaded and claimed by both threads.
    constexpr int kSolicitudes = 20;
    QList<int> codigos;
    {
        TSolAmparo a(m_db.get(), m_db.get());
        for (int i = 0; i < kSolicitudes; ++i) {
            fillRequest(a, 1);
            a.Salvo();
            codigos << a.codigo;
        }
    }
    std::mutex m;
    std::condition_variable cv;
    // listos counts the threads that reached the barrier; ronda is the last round both reached.
    int listos = 0;
    int ronda = -1;
    QStringList fallas;
    QMap<int, QList<int>> ganadores; // code -> numbers claimed
    QMap<int, int> perdidas;
    auto estacion = [&] {
        std::unique_ptr<DBConn> db;
        {
            std::lock_guard<std::mutex> l(m);
            db = testenv::openConnection("AMPARO");
        }
        try {
            if (!db)
                throw EDatabaseError("sin conexión");
            TSolAmparo a(db.get(), db.get());
            for (int i = 0; i < kSolicitudes; ++i) {
                if (!a.Cargo(codigos[i]))
                    throw EDatabaseError("no se cargó");
                // Both have loaded the request before either claims it.
                {
                    std::unique_lock<std::mutex> l(m);
                    // The second to arrive opens the round and wakes the first, which waits until
                    // ronda names its round: in round 0 the first waits, and the second sets ronda
                    // to 0 and notifies.
                    if (++listos == 2) {
                        listos = 0;
                        ronda = i;
                        cv.notify_all();
                    } else {
                        cv.wait(l, [&] { return ronda == i; });
                    }
                }
                // Both claim the same request at once, from the same loaded snapshot.
                const int n = a.reclamo_solicitud(codigos[i], a.como_se_cargo(), nullptr);
                std::lock_guard<std::mutex> l(m);
                if (n > 0)
                    ganadores[codigos[i]] << n;
                else
                    ++perdidas[codigos[i]];
            }
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> l(m);
            fallas << QString::fromUtf8(e.what());
        }
        std::lock_guard<std::mutex> l(m);
        db.reset();
    };
    std::thread uno(estacion);
    std::thread dos(estacion);
    uno.join();
    dos.join();
    QVERIFY2(fallas.isEmpty(), qPrintable(fallas.join("; ")));
    for (int c : std::as_const(codigos)) {
        // Each request has exactly one winner and one loser, and its stored number is the
        // winner's.
        QCOMPARE(ganadores.value(c).size(), 1);
        QCOMPARE(perdidas.value(c), 1);
        QCOMPARE(
            fixture.value("AMPARO", QString("select mensaje from AMP00001 where codigo=%1").arg(c)),
            QString::number(ganadores.value(c).first()));
    }
    // The counter stands at 20, one number per request.
    QCOMPARE(fixture.value("AMPARO", "select mensaje from AMP00005"),
             QString::number(kSolicitudes));
}

void TestObAmparo::depositPerItem() {
    OPEN_DB(fixture, TestDb::Schema);
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 4);
    // Item 1 has no depot and item 2 has "   0"; items 0 and 3 keep their own.
    a.AmparoItems.Get_Item(1)->YSaDepoMovSt.clear();
    a.AmparoItems.Get_Item(2)->YSaDepoMovSt = QStringLiteral("   0");
    a.AmparoItems.Get_Item(3)->YSaDepoMovSt = QStringLiteral("   3");
    // nro_deposito is a global the save reads for items without a depot; with 0 they are stored as
    // "   0".
    nro_deposito = 0;
    a.Salvo();
    QCOMPARE(fixture.column("AMPARO", "select depo from AMP00002 order by orden"),
             (QStringList{"  12", "   0", "   0", "   3"}));
    // With 7, items without a depot or with "   0" take "   7", and the object's item changes as
    // well.
    nro_deposito = 7;
    a.Salvo();
    // Reset to 0 so that later tests see the default.
    nro_deposito = 0;
    QCOMPARE(fixture.column("AMPARO", "select depo from AMP00002 order by orden"),
             (QStringList{"  12", "   7", "   7", "   3"}));
    QCOMPARE(a.AmparoItems.Get_Item(1)->YSaDepoMovSt, QStringLiteral("   7"));
}

void TestObAmparo::lookUps() {
    OPEN_DB(fixture, TestDb::Schema);
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 3);
    a.Salvo();
    // Stored message 4567 on request 1.
    QCOMPARE(fixture.exec("AMPARO", "update AMP00001 set mensaje=4567 where codigo=1"), QString());
    QCOMPARE(a.doy_nombre(1), a.nombre);
    QCOMPARE(a.doy_nombre(2), QString());
    QCOMPARE(a.doy_codigo_por_origen(a.YSaCerOri), 1);
    // The text 45678 finds request 1, whose stored message is 4567, while 0 and 99 find none.
    QCOMPARE(a.doy_codigo_por_mensaje("45678"), 1);
    QCOMPARE(a.doy_codigo_por_mensaje("0"), 0);
    QCOMPARE(a.doy_codigo_por_mensaje("99"), 0);
    // Not numbered with YSaNroId 0; numbered once it holds 321 with an empty registration type.
    QVERIFY(!a.amparo_numerado(1));
    QCOMPARE(
        fixture.exec("AMPARO", "update AMP00001 set YSaNroId=321, YSaTipReg='' where codigo=1"),
        QString());
    QVERIFY(a.amparo_numerado(1));
    QCOMPARE(a.doy_codigo_por_numero_dna(321), 1);
    QCOMPARE(a.doy_numero_por_id(1), qint64(321));
    // Of the three items, with movements 1000, 1001 and 1002 of 2023, movement 1002 is at position
    // 2; the same number under 2022 gives -1.
    QCOMPARE(a.linea_del_amparo(1, 1002, 2023), 2);
    QCOMPARE(a.linea_del_amparo(1, 1002, 2022), -1);
    // seteo_estado writes the state directly, and the load shows it along with the numbering
    // written above.
    a.seteo_estado(1, 4);
    QVERIFY(a.Cargo(1));
    QCOMPARE(a.estado, 4);
    QCOMPARE(a.YSaNroId, qint64(321));
    QCOMPARE(a.YSaTipReg, QString());
}

void TestObAmparo::saveBlockedByAnotherStation_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("esperaPropia");
    const QString e = testenv::currentEngine();
    // The session's own lock wait is set to 90 seconds and to a day; the save's bound must not
    // depend on it.
    QTest::newRow("session waiting 90 s") << e << 90;
    QTest::newRow("session waiting a day") << e << 86400;
}

// A save of a request whose row another station holds locked gives up within its bound,
// whatever the session's own lock wait, with the message and nothing stored; the session gets
// its wait back, and the save goes through once the other station lets go.
void TestObAmparo::saveBlockedByAnotherStation() {
    OPEN_DB(fixture, TestDb::Schema);
    QFETCH(int, esperaPropia);
    if (!mariadb)
        QSKIP("the embedded engine has no lock wait of its own");
    QCOMPARE(fixture.exec("AMPARO", {"insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1000, 2023, 0)",
                                     "insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1001, 2023, 0)"}),
             QString());
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 2);
    a.Salvo();
    a.nombre = QStringLiteral("cambiado");
    const QStringList before = storedState(m_db.get());
    const auto espera = [&] {
        // Reads the session's current lock wait, or -1 if the query fails.
        QSqlQuery q(m_db->SqlDatabase());
        return q.exec("select @@SESSION.innodb_lock_wait_timeout") && q.next() ? q.value(0).toInt()
                                                                               : -1;
    };
    QVERIFY(QSqlQuery(m_db->SqlDatabase())
                .exec(QString("set session innodb_lock_wait_timeout=%1").arg(esperaPropia)));
    auto otra = testenv::openConnection("AMPARO");
    QVERIFY(otra);
    // The other connection updates the row in an open transaction, so it holds the row lock until
    // it rolls back.
    otra->StartTransaction();
    QVERIFY(QSqlQuery(otra->SqlDatabase())
                .exec(QString("update AMP00001 set estado=estado where codigo=%1").arg(a.codigo)));

    // Sets the conflict bounds for this test; the scope guard puts the defaults back when the test
    // ends, even after a failed check.
    conflicto::cambioPlazos({1, 4000});
    const auto plazos = qScopeGuard([] { conflicto::cambioPlazos({}); });
    QStringList corridas;
    setStatementTap([&](const QString& t) {
        // SET statements are left out, so the tap keeps only the save's own statements.
        if (!t.startsWith(QLatin1String("SET "), Qt::CaseInsensitive))
            corridas << t;
    });
    QString mensaje;
    try {
        a.Salvo();
    } catch (const EDatabaseError& e) {
        mensaje = e.message();
    }
    setStatementTap({});
    // The save gives up with the message for exhausted tries.
    QCOMPARE(mensaje, conflicto::mensajeAgotado());
    // Each try starts with the same statement and waits its whole bound for the lock: no more
    // tries than fit in the total.
    QVERIFY(!corridas.isEmpty());
    const qsizetype intentos = corridas.count(corridas.first());
    QVERIFY2(intentos >= 2 && intentos <= 4, qPrintable(corridas.join('\n')));
    // The session's own lock wait is back after the save.
    QCOMPARE(espera(), esperaPropia);
    // Once the other connection lets go, the stored state is unchanged, and the next save stores
    // the new name.
    otra->Rollback();
    QCOMPARE(storedState(m_db.get()), before);

    a.Salvo();
    TSolAmparo b(m_db.get(), m_db.get());
    QVERIFY(b.Cargo(a.codigo));
    QCOMPARE(b.nombre, QStringLiteral("cambiado"));
}

// No widgets are used, so no GUI application is needed.
QTEST_GUILESS_MAIN(TestObAmparo)
#include "tst_ob_Amparo.moc"
