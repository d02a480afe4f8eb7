/*
 * Tests the TSolAmparo methods that fill request lists, listings and error views, running each
 * case against a database engine chosen by the test environment. Fixture opens a TestDb with the
 * schema and a connection named "AMPARO", then builds TSolAmparo on that connection. Tests that
 * need stored data call storeAll, which writes kSolicitudes and kItems into AMP00001 and AMP00002.
 * Each test then calls one TSolAmparo method on a fresh widget and reads the result back through
 * rowsOf or the testenv helpers. Nothing is shared between tests: every test builds its own
 * Fixture and widget.
 */
#include "DBobj.h"
#include "ListViewEx.h"
#include "TestEnv.h"
#include "WidgetText.h"
#include "ob_Amparo.h"

#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// One stored request: code, name, certificate, issue date, entry date, state, customs number,
// registration type.
struct Solicitud {
    int codigo;
    const char* nombre;
    const char* cerOri;
    const char* fecEmi;
    const char* fecIngre;
    // The expected rows in requestList_data and selectorSearch_data pair estado 0 with picture 0,
    // 9 with 1, 4 with 2 and 3 with 3.
    int estado;
    int nroId;
    const char* tipReg;
};

// A small office: prepared, to send (new, release, added movements, a numbered one with an
// item set back to not numbered), numbered, with errors; a row with code 0 that no list shows.
const Solicitud kSolicitudes[] = {
    {0, "cero", "0", "20240101", "20240101", 0, 0, "A"},
    {1, "ALFA uno", "100", "20240115", "20240110", 0, 0, "A"},
    {2, "beta dos", "200", "20240220", "20240215", 9, 0, "A"},
    {3, "Gamma O'Neil", "1,200", "20231231", "20231220", 3, 1234, ""},
    {4, "delta", "400", "2024xx01", "20240301", 9, 55, "B"},
    {5, "epsilon", "500", "20240301", "20240302", 9, 77, ""},
    {6, "zeta", "600", "20240302", "20240303", 9, 88, ""},
    {7, "eta", "700", "20240303", "20240304", 4, 0, "A"},
    {8, "theta", "800", "20240304", "20240305", 3, 99, "D"},
};

// Items: request code, order, movement, year, operation. Requests 2 and 7 have none.
struct Item {
    int codigo;
    int orden;
    int movimiento;
    int ano;
    const char* operacion;
};
// orden is zero-based; storeAll writes the item column as orden + 1, so {3, 1, ...} is stored as
// item 2 of request 3.
const Item kItems[] = {
    {1, 0, 9, 2024, ""},     {3, 0, 1001, 2023, ""},  {3, 1, 1002, 2023, ""},
    {4, 0, 2001, 2024, "D"}, {5, 0, 3001, 2024, ""},  {5, 1, 3002, 2024, "S"},
    {6, 0, 4001, 2024, "A"}, {8, 0, 5001, 2024, "X"},
};

// Owns one test database, its connection and the TSolAmparo under test. ok() reports whether both
// the database and amparo exist, and every test checks it through REQUIRE_READY before touching
// amparo.
class Fixture {
public:
    explicit Fixture(const QString& engine) : db(engine, TestDb::Schema) {
        // When the database is not ready, conn and amparo stay null and ok() returns false.
        if (!db.ok())
            return;
        conn = testenv::openConnection("AMPARO");
        if (conn)
            amparo = std::make_unique<TSolAmparo>(conn.get(), conn.get());
    }
    // Also false when openConnection returned null, because amparo is only built on a live
    // connection.
    bool ok() const { return db.ok() && amparo; }

    // Builds every insert into one list and runs them all in a single exec call. Only the name has
    // its quotes doubled; the other strings go into the statement as they are. For example,
    // request 3 becomes (3,'Gamma O''Neil','1,200','20231231','20231220',3,1234,'').
    void storeAll() {
        QStringList sql;
        for (const Solicitud& s : kSolicitudes)
            sql << QStringLiteral("insert into AMP00001 (codigo,nombre,YSaCerOri,YSaFecEmi,"
                                  "YSaFecIngre,estado,YSaNroId,YSaTipReg) values "
                                  "(%1,'%2','%3','%4','%5',%6,%7,'%8')")
                       .arg(s.codigo)
                       .arg(QString(s.nombre).replace("'", "''"), s.cerOri, s.fecEmi, s.fecIngre)
                       .arg(s.estado)
                       .arg(s.nroId)
                       .arg(s.tipReg);
        // Every item is stored with numerado, cantidad and fob all set to 1.
        for (const Item& i : kItems)
            sql << QStringLiteral(
                       "insert into AMP00002 (codigo,orden,item,movimiento,ano,operacion,"
                       "numerado,cantidad,fob) values (%1,%2,%3,%4,%5,'%6',1,1,1)")
                       .arg(i.codigo)
                       .arg(i.orden)
                       .arg(i.orden + 1)
                       .arg(i.movimiento)
                       .arg(i.ano)
                       .arg(i.operacion);
        // An empty string means every insert succeeded; any other text becomes the failure
        // message.
        const QString error = db.exec("AMPARO", sql);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    TestDb db;
    // Declared before amparo, so it is destroyed after it. amparo is handed the raw pointer from
    // conn.get() and must not outlive it.
    std::unique_ptr<DBConn> conn;
    std::unique_ptr<TSolAmparo> amparo;
};

// Every row as "caption|cell...|picture|data".
QStringList rowsOf(const TListViewEx& l, bool withPicture = true) {
    QStringList out;
    for (int r = 0; r < l.topLevelItemCount(); ++r) {
        const TListItemEx* it = l.topLevelItem(r);
        QStringList cells;
        for (int c = 0; c < l.columnCount(); ++c)
            cells << it->text(c);
        if (withPicture)
            cells << QString::number(TListViewEx::stateIndex(it))
                  << TListViewEx::itemData(it).toString();
        out << cells.join('|');
    }
    return out;
}

// Takes its argument by value and sorts the copy, so tests can compare rows without depending on
// their order.
QStringList sorted(QStringList l) {
    l.sort();
    return l;
}

void columns(QTreeWidget& l, int n) {
    l.setColumnCount(n);
}

// Midnight at the start of the given day, in local time.
QDateTime dia(int y, int m, int d) {
    return QDate(y, m, d).startOfDay();
}

} // namespace

// Slots whose data function calls addEngineColumn fetch "engine" from the data row. The others
// build their own rows and read the engine from testenv::currentEngine.
class TestAmparoListas : public QObject {
    Q_OBJECT
private slots:
    void requestList_data();
    void requestList();
    void sendListLeavesLastRequestLoaded_data() { testenv::addEngineColumn(); }
    void sendListLeavesLastRequestLoaded();
    void olderRequestList_data();
    void olderRequestList();
    void selectorSearch_data();
    void selectorSearch();
    void listing_data();
    void listing();
    void errorList_data() { testenv::addEngineColumn(); }
    void errorList();
    void errorMemo_data() { testenv::addEngineColumn(); }
    void errorMemo();
    void emptyTables_data() { testenv::addEngineColumn(); }
    void emptyTables();
    void failingQueryRaises_data() { testenv::addEngineColumn(); }
    void failingQueryRaises();
};

void TestAmparoListas::requestList_data() {
    QTest::addColumn<int>("tipo");
    QTest::addColumn<QString>("filtro");
    QTest::addColumn<QStringList>("rows");
    // Each row reads name|certificate|issue date|kind of message|customs number right-justified to
    // 8|empty|picture|code. Request 0 appears in no row.
    const QString alfa = "ALFA uno|100|15/01/2024||       0||0|1";
    const QString beta = "beta dos|200|20/02/2024||       0||1|2";
    const QString gamma = "Gamma O'Neil|1,200|31/12/2023||    1234||3|3";
    // The issue date "2024xx01" is not a valid date, so the date cell stays empty.
    const QString delta = "delta|400|||      55||1|4";
    const QString epsilon = "epsilon|500|01/03/2024||      77||1|5";
    const QString zeta = "zeta|600|02/03/2024||      88||1|6";
    const QString eta = "eta|700|03/03/2024||       0||2|7";
    const QString theta = "theta|800|04/03/2024||      99||3|8";
    const QStringList all{alfa, beta, gamma, delta, epsilon, zeta, eta, theta};
    QTest::newRow("every request") << 0 << "" << all;
    QTest::newRow("any other mode lists every request") << 1 << "" << all;
    // These are the five requests with a non-zero customs number; beta has estado 9 but number 0,
    // so it is left out.
    QTest::newRow("numbered") << 2 << "" << QStringList{gamma, delta, epsilon, zeta, theta};
    // Only the estado 9 requests. In this data, beta (no customs number) shows "Amparo", delta
    // (item operation "D") shows "DesAmparo" and epsilon (item operation "S") shows "Agrega Mov.".
    QTest::newRow("to send, with kind of message")
        << 9 << ""
        << QStringList{"beta dos|200|20/02/2024|Amparo|       0||1|2",
                       "delta|400||DesAmparo|      55||1|4",
                       "epsilon|500|01/03/2024|Agrega Mov.|      77||1|5",
                       // Numbered, but its item went back to "not numbered": no kind shown.
                       "zeta|600|02/03/2024||      88||1|6"};
    // The filter matches anywhere in the name: "beta dos", "zeta", "eta" and "theta" all contain
    // "eta".
    QTest::newRow("name contains the filter") << 0 << "eta" << QStringList{beta, zeta, eta, theta};
    QTest::newRow("filter and mode") << 9 << "eta"
                                     << QStringList{"beta dos|200|20/02/2024|Amparo|       0||1|2",
                                                    "zeta|600|02/03/2024||      88||1|6"};
    // A quote in the filter must reach the query without breaking it and still match the stored
    // name.
    QTest::newRow("filter with a quote") << 0 << "O'Neil" << QStringList{gamma};
    QTest::newRow("filter matching nothing") << 0 << "nada" << QStringList();
}

void TestAmparoListas::requestList() {
    const QString engine = testenv::currentEngine();
    QFETCH(int, tipo);
    QFETCH(QString, filtro);
    QFETCH(QStringList, rows);
    Fixture f(engine);
    REQUIRE_READY(f);
    f.storeAll();
    TListViewEx l;
    l.setColumnCount(6);
    // The stale row must be cleared by cargo_lista and appear in no result row.
    l.AddItem("left over");
    f.amparo->cargo_lista(&l, tipo, filtro);
    QCOMPARE(sorted(rowsOf(l)), sorted(rows));
    // Updates must be switched back on once the list is filled.
    QVERIFY(l.updatesEnabled());
}

void TestAmparoListas::sendListLeavesLastRequestLoaded() {
    QFETCH(QString, engine);
    Fixture f(engine);
    REQUIRE_READY(f);
    f.storeAll();
    TListViewEx l;
    l.setColumnCount(6);
    f.amparo->cargo_lista(&l, 9, QString());
    QVERIFY(l.topLevelItemCount() > 0);
    // The code stored on the last row is expected to stay loaded as amparo->codigo after the fill.
    const int last = TListViewEx::itemData(l.topLevelItem(l.topLevelItemCount() - 1)).toInt();
    QCOMPARE(f.amparo->codigo, last);
    // A sort moves each request's code with its texts.
    l.SetColumnSorted(true);
    // ColClick on column 0 reorders the rows by caption; doy_nombre then checks that each row's
    // code still names its own caption.
    l.ColClick(0);
    for (int r = 0; r < l.topLevelItemCount(); ++r) {
        const TListItemEx* it = l.topLevelItem(r);
        QCOMPARE(f.amparo->doy_nombre(TListViewEx::itemData(it).toInt()), it->text(0));
    }
}

void TestAmparoListas::olderRequestList_data() {
    QTest::addColumn<int>("tipo");
    QTest::addColumn<int>("numero");
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<QStringList>("captions");
    // Without name and number, the issue dates bound the list (code 0 included).
    QTest::newRow("issue dates") << 0 << 0 << ""
                                 << QStringList{"ALFA uno", "beta dos", "cero", "epsilon", "zeta"};
    // A number search finds Gamma even though its 2023 issue date lies outside the range.
    QTest::newRow("number") << 0 << 1234 << "" << QStringList{"Gamma O'Neil"};
    // A name search ignores the dates: theta, issued 20240304, is still listed.
    QTest::newRow("name") << 0 << 0 << "eta" << QStringList{"beta dos", "eta", "theta", "zeta"};
    // Only estado 9 requests inside the dates; delta is dropped for its malformed date.
    QTest::newRow("to send by dates") << 9 << 0 << "" << QStringList{"beta dos", "epsilon", "zeta"};
}

void TestAmparoListas::olderRequestList() {
    const QString engine = testenv::currentEngine();
    QFETCH(int, tipo);
    QFETCH(int, numero);
    QFETCH(QString, nombre);
    QFETCH(QStringList, captions);
    Fixture f(engine);
    REQUIRE_READY(f);
    f.storeAll();
    TListViewEx l;
    l.setColumnCount(6);
    f.amparo->cargo_lista(&l, tipo, numero, nombre, "20240101", "20240302");
    // The expected lists are already written in case-sensitive sorted order, so only the result is
    // sorted.
    QCOMPARE(sorted(testenv::columnTexts(l)), captions);
    // This form shows only the "to send" picture; the others keep their state.
    for (int r = 0; r < l.topLevelItemCount(); ++r) {
        // Only the "name" row lists eta. Its estado 4 shows here as picture 4, while requestList
        // shows the same request with picture 2.
        if (l.topLevelItem(r)->text(0) == "eta")
            QCOMPARE(TListViewEx::stateIndex(l.topLevelItem(r)), 4);
    }
}

void TestAmparoListas::selectorSearch_data() {
    QTest::addColumn<QDateTime>("desde");
    QTest::addColumn<QDateTime>("hasta");
    QTest::addColumn<int>("estado");
    QTest::addColumn<QString>("filtro");
    QTest::addColumn<QStringList>("rows");
    // Each row reads name|certificate|entry date|registration type|unpadded customs
    // number|picture|code. The dates are the entry dates, and the rows come newest first.
    const QString theta = "theta|800|05/03/2024|D|99|3|8";
    const QString eta = "eta|700|04/03/2024|A|0|2|7";
    const QString zeta = "zeta|600|03/03/2024||88|1|6";
    const QString epsilon = "epsilon|500|02/03/2024||77|1|5";
    const QString delta = "delta|400|01/03/2024|B|55|1|4";
    const QString beta = "beta dos|200|15/02/2024|A|0|1|2";
    const QString alfa = "ALFA uno|100|10/01/2024|A|0|0|1";
    const QString cero = "cero|0|01/01/2024|A|0|0|0";
    const QString gamma = "Gamma O'Neil|1,200|20/12/2023||1234|3|3";
    QTest::newRow("every state, newest first")
        << dia(2023, 1, 1) << dia(2024, 12, 31) << 0 << ""
        << QStringList{theta, eta, zeta, epsilon, delta, beta, alfa, cero, gamma};
    // The window from 2 to 4 March takes the entries of the 2nd, 3rd and 4th. The end bound at
    // midnight still includes the 4th, so the whole day is compared.
    QTest::newRow("both ends included")
        << dia(2024, 3, 2) << dia(2024, 3, 4) << 0 << "" << QStringList{eta, zeta, epsilon};
    // Choice 1 keeps estado 3, choice 2 keeps estado 9 and choice 3 keeps estado 4. Choice 0 or
    // any unknown number keeps every state, including request 0.
    QTest::newRow("numbered") << dia(2023, 1, 1) << dia(2024, 12, 31) << 1 << ""
                              << QStringList{theta, gamma};
    QTest::newRow("to send") << dia(2023, 1, 1) << dia(2024, 12, 31) << 2 << ""
                             << QStringList{zeta, epsilon, delta, beta};
    QTest::newRow("with errors") << dia(2023, 1, 1) << dia(2024, 12, 31) << 3 << ""
                                 << QStringList{eta};
    QTest::newRow("unknown choice lists every state")
        << dia(2024, 3, 4) << dia(2024, 3, 5) << 7 << "" << QStringList{theta, eta};
    QTest::newRow("filter") << dia(2023, 1, 1) << dia(2024, 12, 31) << 2 << "eta"
                            << QStringList{zeta, beta};
    QTest::newRow("empty range") << dia(2025, 1, 1) << dia(2025, 12, 31) << 0 << ""
                                 << QStringList();
}

void TestAmparoListas::selectorSearch() {
    const QString engine = testenv::currentEngine();
    QFETCH(QDateTime, desde);
    QFETCH(QDateTime, hasta);
    QFETCH(int, estado);
    QFETCH(QString, filtro);
    QFETCH(QStringList, rows);
    Fixture f(engine);
    REQUIRE_READY(f);
    f.storeAll();
    TListViewEx l;
    l.setColumnCount(5);
    l.AddItem("left over");
    f.amparo->listar_amparosNew(&l, desde, hasta, estado, filtro);
    // Compared without sorting, because the newest-first order is part of the result.
    QCOMPARE(rowsOf(l), rows);
}

void TestAmparoListas::listing_data() {
    QTest::addColumn<bool>("agrupado");
    QTest::addColumn<int>("numerados");
    QTest::addColumn<int>("tipo");
    QTest::addColumn<QStringList>("rows");
    const auto row = [](const char* name, const char* nro, const char* cer, const char* date,
                        int mov, int year, const char* op) {
        // A listing row reads name|customs number padded to 8|certificate|entry date|movement
        // right-justified to 15|year|operation label.
        return QStringList{
            name, nro, cer, date, QString::number(mov).rightJustified(15), QString::number(year),
            op}
            .join('|');
    };
    const auto grouped = [](const char* name, const char* nro, const char* cer, const char* date,
                            const char* op) {
        // Grouped rows carry one line per request, with "--" in place of movement and year.
        return QStringList{name, nro, cer, date, "--", "--", op}.join('|');
    };
    const QString alfa = row("ALFA uno", "       0", "100", "10/01/2024", 9, 2024, "Amparo");
    // Requests without items (2, 7) are never listed.
    QTest::newRow("everything, one row per item")
        << false << 2 << 2
        << QStringList{alfa,
                       row("Gamma O'Neil", "    1234", "1,200", "20/12/2023", 1001, 2023, "Amparo"),
                       row("Gamma O'Neil", "    1234", "1,200", "20/12/2023", 1002, 2023, "Amparo"),
                       row("delta", "      55", "400", "01/03/2024", 2001, 2024, "Amparo"),
                       row("epsilon", "      77", "500", "02/03/2024", 3001, 2024, "Amparo"),
                       row("epsilon", "      77", "500", "02/03/2024", 3002, 2024, "Amparo"),
                       row("theta", "      99", "800", "05/03/2024", 5001, 2024, "Desamparo"),
                       row("zeta", "      88", "600", "03/03/2024", 4001, 2024, "Amparo")};
    // Grouped, so epsilon and Gamma show one row each despite having two items. Theta is absent
    // here, and alfa is absent because its customs number is 0.
    QTest::newRow("grouped, numbered, not released")
        << true << 0 << 0
        << QStringList{grouped("Gamma O'Neil", "    1234", "1,200", "20/12/2023", "Amparo"),
                       grouped("delta", "      55", "400", "01/03/2024", "Amparo"),
                       grouped("epsilon", "      77", "500", "02/03/2024", "Amparo"),
                       grouped("zeta", "      88", "600", "03/03/2024", "Amparo")};
    QTest::newRow("grouped, released")
        << true << 2 << 1
        << QStringList{grouped("theta", "      99", "800", "05/03/2024", "Desamparo")};
    // numerados 1 keeps only alfa, the one request with items whose customs number is 0.
    QTest::newRow("not numbered") << false << 1 << 2 << QStringList{alfa};
    QTest::newRow("outside the dates") << false << 2 << 2 << QStringList();
}

void TestAmparoListas::listing() {
    const QString engine = testenv::currentEngine();
    QFETCH(bool, agrupado);
    QFETCH(int, numerados);
    QFETCH(int, tipo);
    QFETCH(QStringList, rows);
    Fixture f(engine);
    REQUIRE_READY(f);
    f.storeAll();
    TListViewEx l;
    l.setColumnCount(7);
    // The data tag picks the date range: this row searches December 2025, where no request was
    // entered. The other rows use 2023-12-01 to 2024-12-31.
    const bool outside = QByteArray(QTest::currentDataTag()) == "outside the dates";
    f.amparo->listar_amparos(&l, agrupado, numerados, dia(outside ? 2025 : 2023, 12, 1),
                             dia(outside ? 2025 : 2024, 12, 31), tipo);
    const QStringList got = rowsOf(l, false);
    QCOMPARE(sorted(got), sorted(rows));
    // Ordered by name as the engine compares names (the server ignores letter case); the items
    // of one request come in the order the engine gives.
    QStringList names;
    for (const QString& r : got)
        names << r.section('|', 0, 0);
    QStringList expected = names;
    expected.sort(f.db.isMariaDb() ? Qt::CaseInsensitive : Qt::CaseSensitive);
    QCOMPARE(names, expected);
}

void TestAmparoListas::errorList() {
    QFETCH(QString, engine);
    Fixture f(engine);
    REQUIRE_READY(f);
    // This test stores no requests; the error lines are written directly through agrego_error and
    // agrego_ayuda.
    TSolAmparo& a = *f.amparo;
    // Two answer elements of request 5 (orders 1 and 2, the first in two pieces), one of
    // another request.
    a.agrego_error(5, 1, "E", 7001, "primera parte ", "", "D", 0);
    a.agrego_error(5, 1, "E", 7001, "segunda parte", "", "D", 0);
    a.agrego_ayuda(5, 1, "E", 7001, "", "ayuda uno", "A", 0);
    a.agrego_ayuda(5, 1, "E", 7001, "", "ayuda uno bis", "A", 1);
    a.agrego_error(5, 2, "E", 7002, "linea dos", "", "D", 2);
    a.agrego_error(6, 1, "E", 9999, "de otro", "", "D", 0);
    QTreeWidget l;
    columns(l, 4);
    a.cargo_errores_lista(5, &l);
    const QStringList rows = testenv::rowTexts(l);
    // Each row reads code|description|help|last column. Both description pieces of order 1 carry
    // "ayuda uno", and "ayuda uno bis" appears in no row. The line stored with last argument 2
    // shows 2; those stored with 0 show nothing. Request 6's line is never listed.
    const QStringList expected{"7001|primera parte |ayuda uno|", "7001|segunda parte|ayuda uno|",
                               "7002|linea dos||2"};
    // Pieces of the same line and order keep no fixed order between them.
    QCOMPARE(sorted(rows.mid(0, 2)), expected.mid(0, 2));
    QCOMPARE(rows.mid(2), expected.mid(2));
    // The list is not cleared: a second call appends the same rows again.
    a.cargo_errores_lista(5, &l);
    // The first call gives 3 rows and the second adds 3 more, so row 5 is the second copy of
    // "linea dos".
    QCOMPARE(l.topLevelItemCount(), 6);
    QCOMPARE(l.topLevelItem(5)->text(1), QString("linea dos"));
}

void TestAmparoListas::errorMemo() {
    QFETCH(QString, engine);
    Fixture f(engine);
    REQUIRE_READY(f);
    TSolAmparo& a = *f.amparo;
    a.agrego_error(5, 1, "E", 7001, "uno", "", "D", 1);
    a.agrego_error(5, 2, "E", 7001, "", "ayuda", "A", 1);
    a.agrego_error(5, 3, "E", 7002, "dos", "", "D", 2);
    QPlainTextEdit memo;
    memo.setPlainText("viejo");
    // The old text "viejo" is replaced, not kept. Lines with code 7001 form one block (description
    // "uno", help "ayuda") and 7002 forms a second block, with blocks separated by a blank line.
    a.cargo_errores(5, &memo);
    QCOMPARE(memo.toPlainText(), QString("Descripcion: uno\nAyuda: ayuda\n\n"
                                         "Descripcion: dos\nAyuda: \n"));
    // Without lines the memo still gets the closing block.
    a.cargo_errores(6, &memo);
    // Request 6 has no lines, yet the previous text is still replaced by an empty block.
    QCOMPARE(memo.toPlainText(), QString("Descripcion: \nAyuda: \n"));
}

// storeAll is not called, so every table is empty. Each call must still clear the stale row added
// just before it.
void TestAmparoListas::emptyTables() {
    QFETCH(QString, engine);
    Fixture f(engine);
    REQUIRE_READY(f);
    TListViewEx l;
    l.setColumnCount(7);
    for (int tipo : {0, 2, 9}) {
        l.AddItem("left over");
        f.amparo->cargo_lista(&l, tipo, QString());
        QCOMPARE(l.topLevelItemCount(), 0);
    }
    l.AddItem("left over");
    f.amparo->listar_amparosNew(&l, dia(2000, 1, 1), dia(2100, 1, 1), 0, QString());
    QCOMPARE(l.topLevelItemCount(), 0);
    l.AddItem("left over");
    f.amparo->listar_amparos(&l, false, 2, dia(2000, 1, 1), dia(2100, 1, 1), 2);
    QCOMPARE(l.topLevelItemCount(), 0);
    QTreeWidget errors;
    f.amparo->cargo_errores_lista(1, &errors);
    QCOMPARE(errors.topLevelItemCount(), 0);
}

void TestAmparoListas::failingQueryRaises() {
    QFETCH(QString, engine);
    Fixture f(engine);
    REQUIRE_READY(f);
    // exec returns an empty string on success. Dropping AMP00001 makes the next request query
    // fail.
    QCOMPARE(f.db.exec("AMPARO", "drop table AMP00001"), QString());
    TListViewEx l;
    l.setColumnCount(6);
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, f.amparo->cargo_lista(&l, 0, QString()));
    // Even when it throws, cargo_lista leaves no rows and updates switched back on.
    QCOMPARE(l.topLevelItemCount(), 0);
    QVERIFY(l.updatesEnabled());
}

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestAmparoListas)
#include "tst_ob_Amparo_listas.moc"
