/*
 * Qt Test suite for the consignee register `__cliente` and how it saves and loads its side lists:
 * breakdown fields for entry and exit, barcodes, executives, events and addendum lines. Each test
 * builds a `Base` for the engine named in its data row, fills the register through the helpers
 * below, and checks the stored rows with raw SQL or by reading them back into a fresh register.
 * `Interruptores` must be alive around any save or load that should touch the side tables; the
 * tests expect the lists to be ignored without it. Later tests cover rollback through rejecting
 * triggers, side tables on a second data source, field-name formatting, tree-widget columns, and
 * lookups that fill combos and lists.
 */
#include "DBobj.h"
#include "Objetos.h"
#include "TestEnv.h"
#include "dp_cliente.h"

#include <QComboBox>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// The SQLite ODBC driver cuts a statement at a character outside the BMP; the server engine
// gets one, the embedded one a letter outside ASCII.
QString raro() {
    // Used in field names and addendum lines, so a round trip also checks that a character outside
    // ASCII comes back unchanged.
    return testenv::currentEngine() == QLatin1String("mariadb") ? QString::fromUtf8("🙂")
                                                                : QString::fromUtf8("ü");
}

// The side lists are kept only while the suite's switches are on; the program keeps them off.
struct Interruptores {
    // Both flags are global, so each test that needs them creates one of these on the stack.
    Interruptores() { tiene_factura = tiene_desglose = true; }
    // Turning the flags off in the destructor restores them even when a failed QVERIFY returns
    // early, so a failing test cannot leave them on for the next one.
    ~Interruptores() { tiene_factura = tiene_desglose = false; }
};

// The deposit's tables on one engine, a connection and the register on it.
struct Base {
    // If the schema could not be built, no connection or register is made, so `ok()` reports
    // false.
    explicit Base(const QString& engine) : db(engine, TestDb::Schema) {
        if (!db.ok())
            return;
        // The same connection is passed twice, as main and side database, so here the side tables
        // live in the main schema.
        conn = testenv::openConnection(QStringLiteral("AMPARO"));
        if (conn)
            cliente = std::make_unique<__cliente>(conn.get(), conn.get());
    }
    bool ok() const { return cliente != nullptr; }
    QStringList column(const QString& q) { return db.column(QStringLiteral("AMPARO"), q); }
    QString value(const QString& q) { return db.value(QStringLiteral("AMPARO"), q); }
    // Returns the error text of the statement; the tests treat an empty QString as success.
    QString exec(const QString& s) { return db.exec(QStringLiteral("AMPARO"), s); }
    // Every side row of a consignee, table by table, in a fixed order.
    QStringList filas(int cod, const QString& nom) {
        const QString c = QString::number(cod);
        // Tables keyed by name need a quoted literal, for example D'ARTAGNAN becomes
        // 'D''ARTAGNAN'; the other tables are keyed by the numeric code.
        const QString n = "'" + QString(nom).replace("'", "''") + "'";
        return column("select " + concat({"momento", "orden", "campo", "tipo"}) +
                      " from CARGA098 where cliente=" + c + " order by momento, orden") +
               column("select " + concat({"orden", "nombre", "codebar", "obliga"}) +
                      " from CARGA120 where cliente=" + c + " order by orden") +
               column("select ejecutivo from CARGA069 where cliente=" + n + " order by ejecutivo") +
               column("select " + concat({"evento", "tipo"}) + " from CARGA070 where cliente=" + n +
                      " order by evento, tipo") +
               column("select " + concat({"orden", "texto"}) +
                      " from CLIENTESADENDAS where idCliente=" + c + " order by orden");
    }
    // Each column is wrapped in coalesce so a NULL does not null the whole joined row. For
    // {"orden","texto"} SQLite gets coalesce(orden,'')||'|'||coalesce(texto,''), while MariaDB
    // gets concat_ws('|',…) because there || is not string concatenation by default.
    QString concat(const QStringList& cols) {
        QStringList parts;
        for (const QString& col : cols)
            parts << "coalesce(" + col + ",'')";
        return db.isMariaDb() ? "concat_ws('|'," + parts.join(',') + ")" : parts.join("||'|'||");
    }

    // Declaration order matters: members are destroyed in reverse, so the register goes before its
    // connection and the connection before the database helper.
    TestDb db;
    std::unique_ptr<DBConn> conn;
    std::unique_ptr<__cliente> cliente;
};

// The do/while(0) makes the macro a single statement; on failure QVERIFY returns from the calling
// test function.
#define REQUIRE_BASE(b)                                                                            \
    do {                                                                                           \
        REQUIRE_DB((b).db);                                                                        \
        QVERIFY((b).ok());                                                                         \
    } while (0)

// Side lists with texts that only survive when quoted and stored whole.
void lleno_listas(__cliente& c, const QString& marca) {
    for (const QString& campo :
         {"LOTE " + marca, QStringLiteral("D'ORIGEN"), "VENCIMIENTO " + raro()}) {
        TCampo_desglose& d = c.Campos_Desglose_Ingreso.add();
        d.Campo = campo;
        // Types 0, 1 and 2 in turn, so entry fields of every kind are stored.
        d.Tipo = c.Campos_Desglose_Ingreso.count() - 1;
    }
    for (const QString& campo : {QStringLiteral("PESO"), "NOTA " + marca}) {
        TCampo_desglose& d = c.Campos_Desglose_Salida.add();
        d.Campo = campo;
        d.Tipo = 2;
    }
    TCodigo_Barra& b1 = c.Codigos_Barra.add();
    b1.nombre = "EAN " + marca;
    // The quote in the format checks that barcode formats are escaped on insert.
    b1.formato = QStringLiteral("99'99");
    b1.obligatorio = true;
    TCodigo_Barra& b2 = c.Codigos_Barra.add();
    b2.nombre = QStringLiteral("INTERNO");
    b2.formato = QStringLiteral("X(10)");
    c.ejecutivos.Add().ejecutivo = 7;
    // Derived from the mark so old and new executives differ, for example "VIEJA" gives 5 and "A"
    // gives 1.
    c.ejecutivos.Add().ejecutivo = marca.size();
    __evento_cliente& e1 = c.eventos.Add();
    e1.evento = 3;
    e1.tipo = 1;
    __evento_cliente& e2 = c.eventos.Add();
    e2.evento = 5;
    e2.tipo = 2;
    // The trailing empty line checks that a blank addendum is stored and read back rather than
    // dropped.
    c.adenda = QStringList{"primera " + marca, "it's " + raro(), QString()};
}

// Flattens every list into one QStringList, with "--" between sections, so a single QCOMPARE
// covers them all; an entry looks like "LOTE NUEVA/0" or "EAN NUEVA/99'99/1".
QStringList listas(const __cliente& c) {
    QStringList out;
    for (const TCampos_Desglose* l : {&c.Campos_Desglose_Ingreso, &c.Campos_Desglose_Salida})
        for (int i = 0; i < l->count(); ++i)
            out << l->getitem(i).Campo + '/' + QString::number(l->getitem(i).Tipo);
    out << "--";
    for (int i = 0; i < c.Codigos_Barra.count(); ++i) {
        const TCodigo_Barra& b = c.Codigos_Barra.getitem(i);
        out << b.nombre + '/' + b.formato + '/' + (b.obligatorio ? "1" : "0");
    }
    out << "--";
    for (int i = 0; i < c.ejecutivos.Count(); ++i)
        out << QString::number(c.ejecutivos.GetItem(i).ejecutivo);
    for (int i = 0; i < c.eventos.Count(); ++i)
        out << QString::number(c.eventos.GetItem(i).evento) + '/' +
                   QString::number(c.eventos.GetItem(i).tipo);
    out << "--" << c.adenda;
    return out;
}

// Used after a reload so the next fill replaces the loaded contents instead of appending to them.
void vacio_listas(__cliente& c) {
    c.Campos_Desglose_Ingreso.clear();
    c.Campos_Desglose_Salida.clear();
    c.Codigos_Barra.clear();
    c.ejecutivos.inicializar();
    c.eventos.inicializar();
    c.adenda.clear();
}

void nuevo(__cliente& c, const QString& nombre) {
    // Clears whatever an earlier test step loaded before a name and document are set.
    c.inicializar();
    c.nombre = nombre;
    c.nro_doc = QStringLiteral("211234560018");
    c.tipo_doc = 4;
}

} // namespace

class TestDpClienteSublistas : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void addendaKeepTheirColumnsInAnyOrder_data() { testenv::addEngineColumn(); }
    void addendaKeepTheirColumnsInAnyOrder();
    void failedSaveLeavesEveryListAsItWas_data();
    void failedSaveLeavesEveryListAsItWas();
    void sideTablesOnAnotherDatabase_data() { testenv::addEngineColumn(); }
    void sideTablesOnAnotherDatabase();
    void switchesOffLeaveSideTablesAlone_data() { testenv::addEngineColumn(); }
    void switchesOffLeaveSideTablesAlone();
    void obligaLoadsTrueOnlyForOne_data() { testenv::addEngineColumn(); }
    void obligaLoadsTrueOnlyForOne();
    void campoFmt_data();
    void campoFmt();
    void nombreCampo();
    void columnasIngreso_data() { testenv::addEngineColumn(); }
    void columnasIngreso();
    void lookUps_data() { testenv::addEngineColumn(); }
    void lookUps();
};

// Two rows per engine: a consignee saved once, and one saved, reloaded and saved again with new
// lists.
void TestDpClienteSublistas::roundTrip_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("existente");
    const QString e = testenv::currentEngine();
    QTest::newRow(qPrintable(e + " new consignee")) << e << false;
    QTest::newRow(qPrintable(e + " stored consignee")) << e << true;
}

void TestDpClienteSublistas::roundTrip() {
    QFETCH(QString, engine);
    QFETCH(bool, existente);
    Base b(engine);
    REQUIRE_BASE(b);
    // Another consignee's rows, which a save must never touch.
    QCOMPARE(b.exec("insert into DUA00004 (cod, nombre, codigo, tipo) values (1, 'OTRO', '1', 0)"),
             QString());
    QCOMPARE(
        b.exec("insert into CARGA098 (cliente,momento,orden,campo,tipo) values (1,'I',0,'X',0)"),
        QString());
    QCOMPARE(b.exec("insert into CLIENTESADENDAS (idCliente,orden,texto) values (1,0,'otra')"),
             QString());
    QCOMPARE(b.exec("insert into CARGA069 (cliente,ejecutivo) values ('OTRO',1)"), QString());
    // Snapshot of the other consignee's side rows, compared at the end.
    const QStringList ajenas = b.filas(1, "OTRO");

    // Switched on only after the raw inserts, which do not go through the register.
    Interruptores on;
    __cliente& c = *b.cliente;
    nuevo(c, QStringLiteral("D'ARTAGNAN"));
    // The second save must replace the VIEJA rows, not add to them.
    if (existente) {
        lleno_listas(c, QStringLiteral("VIEJA"));
        QVERIFY(c.salvo());
        QVERIFY(c.cargo_nombre(QStringLiteral("D'ARTAGNAN")));
        vacio_listas(c);
    }
    lleno_listas(c, QStringLiteral("NUEVA"));
    const QStringList esperado = listas(c);
    QVERIFY(c.salvo());
    QCOMPARE(c.codigo, 2);
    // Stored under the consignee's real key, in order.
    QCOMPARE(b.column("select orden from CARGA098 where cliente=2 and momento='I' order by orden"),
             (QStringList{"0", "1", "2"}));
    QCOMPARE(b.column("select orden from CARGA098 where cliente=2 and momento='S' order by orden"),
             (QStringList{"0", "1"}));
    // No rows under key 0 means the side rows were written after the code was assigned.
    QCOMPARE(b.value("select count(*) from CARGA098 where cliente=0"), QString("0"));
    QCOMPARE(b.value("select count(*) from CLIENTESADENDAS where idCliente=0"), QString("0"));

    // A separate register, so the comparison checks what is stored rather than what is in memory.
    __cliente otro(b.conn.get(), b.conn.get());
    QVERIFY(otro.cargo_nombre(QStringLiteral("D'ARTAGNAN")));
    QCOMPARE(listas(otro), esperado);
    QCOMPARE(b.filas(1, "OTRO"), ajenas);
}

void TestDpClienteSublistas::addendaKeepTheirColumnsInAnyOrder() {
    QFETCH(QString, engine);
    Base b(engine);
    REQUIRE_BASE(b);
    // Recreated with the columns in another order; the save and load are expected to name columns,
    // not rely on their position.
    QCOMPARE(b.exec("drop table CLIENTESADENDAS"), QString());
    QCOMPARE(b.exec("create table CLIENTESADENDAS (texto varchar(255), orden integer, "
                    "idCliente integer)"),
             QString());
    Interruptores on;
    __cliente& c = *b.cliente;
    nuevo(c, QStringLiteral("ADENDAS"));
    c.adenda = QStringList{"uno", "dos"};
    QVERIFY(c.salvo());
    QCOMPARE(b.column("select texto from CLIENTESADENDAS where idCliente=1 order by orden"),
             (QStringList{"uno", "dos"}));
    QVERIFY(c.cargo_nombre("ADENDAS"));
    QCOMPARE(c.adenda, (QStringList{"uno", "dos"}));
}

void TestDpClienteSublistas::failedSaveLeavesEveryListAsItWas_data() {
    roundTrip_data();
}

void TestDpClienteSublistas::failedSaveLeavesEveryListAsItWas() {
    QFETCH(QString, engine);
    QFETCH(bool, existente);
    Base b(engine);
    REQUIRE_BASE(b);
    // The addendum lines are written last: a refused one fails the save after every other
    // side table has been rewritten.
    QCOMPARE(b.exec(b.db.isMariaDb()
                        ? "create trigger rechazo before insert on CLIENTESADENDAS for each row "
                          "if new.texto = 'FALLA' then signal sqlstate '45000' set "
                          "message_text = 'adenda rechazada'; end if"
                        : "create trigger rechazo before insert on CLIENTESADENDAS "
                          "when new.texto = 'FALLA' begin select raise(abort, 'adenda rechazada'); "
                          "end"),
             QString());
    Interruptores on;
    __cliente& c = *b.cliente;
    nuevo(c, QStringLiteral("D'ARTAGNAN"));
    QStringList antes;
    if (existente) {
        lleno_listas(c, QStringLiteral("VIEJA"));
        QVERIFY(c.salvo());
        antes = b.filas(1, "D'ARTAGNAN");
        QVERIFY(c.cargo_nombre(QStringLiteral("D'ARTAGNAN")));
        vacio_listas(c);
    } else {
        antes = b.filas(1, "D'ARTAGNAN");
        QVERIFY(antes.isEmpty());
    }
    lleno_listas(c, QStringLiteral("NUEVA"));
    // Appended last, so every other list is already written when the insert is refused.
    c.adenda.append(QStringLiteral("FALLA"));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, c.salvo());
    // A stored consignee keeps code 1; a new one is left at 0 rather than keeping a code from the
    // undone insert.
    QCOMPARE(c.codigo, existente ? 1 : 0);
    QCOMPARE(b.filas(1, "D'ARTAGNAN"), antes);
    // The consignee's own row is undone too: none for a new one, only the earlier row for a stored
    // one.
    QCOMPARE(b.value("select count(*) from DUA00004"), QString(existente ? "1" : "0"));
    QCOMPARE(b.value("select count(*) from CARGA098 where cliente=0"), QString("0"));
}

void TestDpClienteSublistas::sideTablesOnAnotherDatabase() {
    QFETCH(QString, engine);
    Base b(engine);
    // Only the database is required here, because the test builds its own register with two
    // connections.
    REQUIRE_DB(b.db);
    const QString otra = QStringLiteral("FACTURAS");
    QVERIFY(b.db.addDataSource(otra));
    // With these tables dropped from the main schema, the writes can only succeed on FACTURAS.
    const QStringList tablas = {"CARGA069", "CARGA070", "CLIENTESADENDAS"};
    for (const QString& t : tablas)
        QCOMPARE(b.exec("drop table " + t), QString());
    QCOMPARE(b.db.exec(otra, {"create table CARGA069 (cliente varchar(200), ejecutivo integer)",
                              "create table CARGA070 (cliente varchar(200), evento integer, "
                              "tipo integer)",
                              "create table CLIENTESADENDAS (idCliente integer, orden integer, "
                              "texto varchar(255))"}),
             QString());
    QCOMPARE(b.db.exec(otra,
                       b.db.isMariaDb()
                           ? "create trigger rechazo before insert on CLIENTESADENDAS for each row "
                             "if new.texto = 'FALLA' then signal sqlstate '45000' set "
                             "message_text = 'adenda rechazada'; end if"
                           : "create trigger rechazo before insert on CLIENTESADENDAS "
                             "when new.texto = 'FALLA' begin select raise(abort, 'adenda "
                             "rechazada'); end"),
             QString());
    auto principal = testenv::openConnection(QStringLiteral("AMPARO"));
    auto lateral = testenv::openConnection(otra);
    QVERIFY(principal && lateral);
    Interruptores on;
    // The second connection is the side database that receives executives, events and addenda.
    __cliente c(principal.get(), lateral.get());
    nuevo(c, QStringLiteral("D'ARTAGNAN"));
    lleno_listas(c, QStringLiteral("A"));
    QVERIFY(c.salvo());
    auto enLaOtra = [&] {
        return b.db.column(otra, "select texto from CLIENTESADENDAS where idCliente=1 "
                                 "order by orden") +
               b.db.column(otra, "select ejecutivo from CARGA069 where cliente='D''ARTAGNAN' "
                                 "order by ejecutivo") +
               b.db.column(otra, "select evento from CARGA070 where cliente='D''ARTAGNAN' "
                                 "order by evento");
    };
    const QStringList guardado = enLaOtra();
    // Three addendum lines (the empty one included), two executives and two events.
    QCOMPARE(guardado.size(), 3 + 2 + 2);
    QCOMPARE(guardado.first(), QString("primera A"));

    // A failure on the side database undoes the consignee's row too, and the other way round.
    c.direccion = QStringLiteral("nueva");
    c.adenda.append(QStringLiteral("FALLA"));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, c.salvo());
    // The main row keeps the address it had before, which nuevo left empty.
    QCOMPARE(b.value("select dire from DUA00004 where cod=1"), QString());
    QCOMPARE(enLaOtra(), guardado);

    __cliente leido(principal.get(), lateral.get());
    QVERIFY(leido.cargo_nombre(QStringLiteral("D'ARTAGNAN")));
    QCOMPARE(leido.adenda.size(), 3);
    QCOMPARE(leido.ejecutivos.Count(), 2);
}

void TestDpClienteSublistas::switchesOffLeaveSideTablesAlone() {
    QFETCH(QString, engine);
    Base b(engine);
    REQUIRE_BASE(b);
    QStringList antes;
    {
        // Scoped so the flags go off at the closing brace; the rest of the test runs with them
        // off.
        Interruptores on;
        nuevo(*b.cliente, QStringLiteral("APAGADO"));
        lleno_listas(*b.cliente, QStringLiteral("X"));
        QVERIFY(b.cliente->salvo());
        antes = b.filas(1, "APAGADO");
    }
    __cliente& c = *b.cliente;
    QVERIFY(c.cargo_nombre(QStringLiteral("APAGADO")));
    // With the flags off, loading leaves the side lists empty even though rows exist.
    QCOMPARE(c.Campos_Desglose_Ingreso.count(), 0);
    QVERIFY(c.adenda.isEmpty());
    c.direccion = QStringLiteral("otra");
    QVERIFY(c.salvo());
    // Saving with the flags off leaves the existing side rows untouched.
    QCOMPARE(b.filas(1, "APAGADO"), antes);
}

void TestDpClienteSublistas::obligaLoadsTrueOnlyForOne() {
    QFETCH(QString, engine);
    Base b(engine);
    REQUIRE_BASE(b);
    QCOMPARE(b.exec("insert into DUA00004 (cod, nombre, codigo, tipo) values (4, 'CB', '1', 0)"),
             QString());
    // obliga values 1, 2 and 0; only 1 loads as obligatory, as the checks below show.
    for (const char* fila : {"(4,0,'A','9',1)", "(4,1,'B','9',2)", "(4,2,'C','9',0)"})
        QCOMPARE(b.exec(QString("insert into CARGA120 (cliente,orden,nombre,codebar,obliga) "
                                "values ") +
                        fila),
                 QString());
    Interruptores on;
    __cliente& c = *b.cliente;
    QVERIFY(c.cargo_nombre("CB"));
    QCOMPARE(c.Codigos_Barra.count(), 3);
    QVERIFY(c.Codigos_Barra.getitem(0).obligatorio);
    QVERIFY(!c.Codigos_Barra.getitem(1).obligatorio);
    QVERIFY(!c.Codigos_Barra.getitem(2).obligatorio);
    // An empty list leaves no row.
    c.Codigos_Barra.clear();
    QVERIFY(c.salvo());
    QCOMPARE(b.value("select count(*) from CARGA120"), QString("0"));
}

void TestDpClienteSublistas::campoFmt_data() {
    QTest::addColumn<QString>("campo");
    QTest::addColumn<QString>("fmt");
    // Surrounding whitespace, tabs and line breaks are trimmed, the first character is made upper
    // case and the rest lower case. "ÑANDÚ AÑO" gives "ÑandÚ aÑo": letters outside ASCII keep
    // their case after the first position, yet a leading "é" becomes "É".
    QTest::newRow("upper with blanks") << "  NRO DE LOTE  "
                                       << "Nro de lote";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blanks only") << "   "
                                 << "";
    QTest::newRow("tab and line break") << "\tPESO\r\n"
                                        << "Peso";
    QTest::newRow("mixed") << "vENCIMIENTO"
                           << "Vencimiento";
    QTest::newRow("non-ASCII letters stay") << "ÑANDÚ AÑO"
                                            << "ÑandÚ aÑo";
    QTest::newRow("accented first letter") << "ébano"
                                           << "Ébano";
    QTest::newRow("emoji first") << "🙂 OK"
                                 << "🙂 ok";
}

void TestDpClienteSublistas::campoFmt() {
    QFETCH(QString, campo);
    QFETCH(QString, fmt);
    TCampo_desglose c;
    c.Campo = campo;
    QCOMPARE(c.Campo_fmt(), fmt);
}

void TestDpClienteSublistas::nombreCampo() {
    TCampos_Desglose l;
    l.add().Campo = QStringLiteral("UNO");
    l.add().Campo = QStringLiteral("DOS");
    // Nombre_campo counts from 1 and returns an empty string outside 1..count; getitem counts from
    // 0 and throws out_of_range instead.
    QCOMPARE(l.Nombre_campo(0), QString());
    QCOMPARE(l.Nombre_campo(-1), QString());
    QCOMPARE(l.Nombre_campo(1), QString("UNO"));
    QCOMPARE(l.Nombre_campo(2), QString("DOS"));
    QCOMPARE(l.Nombre_campo(3), QString());
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, l.getitem(2));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, l.getitem(-1));
}

void TestDpClienteSublistas::columnasIngreso() {
    QFETCH(QString, engine);
    Base b(engine);
    REQUIRE_BASE(b);
    struct {
        const char* campo;
        int tipo;
        Qt::Alignment alineado;
    } const casos[] = {{" NRO DE LOTE ", 0, Qt::AlignLeft},
                       {"PESO", 2, Qt::AlignRight},
                       {"BULTOS", 1, Qt::AlignRight},
                       {"VALOR", 3, Qt::AlignRight},
                       {"OTRO", 7, Qt::AlignLeft}};
    // Each entry field adds one column after the existing "Movimiento" column.
    for (const auto& caso : casos) {
        TCampo_desglose& d = b.cliente->Campos_Desglose_Ingreso.add();
        d.Campo = QString::fromUtf8(caso.campo);
        d.Tipo = caso.tipo;
    }
    QTreeWidget lista;
    lista.setColumnCount(1);
    lista.headerItem()->setText(0, QStringLiteral("Movimiento"));
    b.cliente->seteoColumnasCamposDesgloseIngreso(&lista);
    QCOMPARE(lista.columnCount(), 1 + int(std::size(casos)));
    QCOMPARE(lista.headerItem()->text(0), QString("Movimiento"));
    // The header uses the same formatting as Campo_fmt, so " NRO DE LOTE " shows as "Nro de lote".
    QCOMPARE(lista.headerItem()->text(1), QString("Nro de lote"));
    for (int i = 0; i < int(std::size(casos)); ++i) {
        // Every added column is 80 wide; types 1, 2 and 3 align right, while 0 and the unknown 7
        // align left.
        QCOMPARE(lista.columnWidth(i + 1), 80);
        QCOMPARE(Qt::Alignment(lista.headerItem()->textAlignment(i + 1)) & Qt::AlignHorizontal_Mask,
                 casos[i].alineado);
    }
}

void TestDpClienteSublistas::lookUps() {
    QFETCH(QString, engine);
    Base b(engine);
    REQUIRE_BASE(b);
    // Codes 1 and 3 have desglose set and 2 does not; CARGA063A lists D'ARTAGNAN twice, which the
    // combo below shows only once.
    for (const char* s :
         {"insert into DUA00004 (cod, nombre, codigo, tipo, desglose) values (1, 'D''ARTAGNAN', "
          "'1', 0, 1)",
          "insert into DUA00004 (cod, nombre, codigo, tipo, desglose) values (2, 'SIN', '2', 0, 0)",
          "insert into DUA00004 (cod, nombre, codigo, tipo, desglose) values (3, 'TRES', '3', 0, "
          "1)",
          "insert into CARGA098 (cliente,momento,orden,campo,tipo) values (1,'I',0,'LOTE',0)",
          "insert into CARGA098 (cliente,momento,orden,campo,tipo) values (1,'S',0,'PESO',2)",
          "insert into CARGA063A (cliente) values ('D''ARTAGNAN')",
          "insert into CARGA063A (cliente) values ('D''ARTAGNAN')",
          "insert into CARGA063A (cliente) values ('OTRO')",
          "insert into CARGA070 (cliente,evento,tipo) values ('D''ARTAGNAN',4,1)"})
        QCOMPARE(b.exec(QString::fromUtf8(s)), QString());
    __cliente& c = *b.cliente;
    QCOMPARE(c.doy_campo("1", "I", 0), QString("LOTE"));
    QCOMPARE(c.doy_campo("1", "S", 0), QString("PESO"));
    QCOMPARE(c.doy_campo("1", "S", 1), QString());
    // A code containing quotes matches no row instead of changing the query.
    QCOMPARE(c.doy_campo("x' or '1'='1", "I", 0), QString());

    QVERIFY(c.cargo_nombre("D'ARTAGNAN"));
    QVERIFY(c.esta_en_desglose());
    // Event 4 was stored with type 1, which the register reads as a mail to the executive only;
    // event 5 has no row.
    QVERIFY(c.mail_evento_para_ejecutivo(4));
    QVERIFY(!c.mail_evento_para_cliente(4));
    QVERIFY(!c.mail_evento_para_usuario(4));
    QVERIFY(!c.mail_evento_para_ejecutivo(5));
    QVERIFY(c.cargo_nombre("SIN"));
    QVERIFY(!c.esta_en_desglose());

    // The leftover item checks that the fill clears the combo first; names are sorted because the
    // returned order is not fixed.
    QComboBox combo;
    combo.addItem("viejo");
    c.cargo_clientes_desglosados(&combo);
    QStringList nombres;
    for (int i = 0; i < combo.count(); ++i)
        nombres << combo.itemText(i);
    nombres.sort();
    QCOMPARE(nombres, (QStringList{"D'ARTAGNAN", "OTRO"}));

    // The consignees flagged in DUA00004, each with its code as item data.
    c.cargo_clientes_desglose(&combo);
    QMap<QString, int> claves;
    for (int i = 0; i < combo.count(); ++i)
        claves.insert(combo.itemText(i), combo.itemData(i).toInt());
    QCOMPARE(claves, (QMap<QString, int>{{"D'ARTAGNAN", 1}, {"TRES", 3}}));

    QTreeWidget lista;
    // The tree is cleared the same way, and every new item gets image index 0.
    new QTreeWidgetItem(&lista, QStringList{"viejo"});
    c.cargo_clientes_desglose_lista(&lista);
    nombres.clear();
    for (int i = 0; i < lista.topLevelItemCount(); ++i) {
        nombres << lista.topLevelItem(i)->text(0);
        QCOMPARE(lista.topLevelItem(i)->data(0, __cliente::ImageIndexRole).toInt(), 0);
    }
    nombres.sort();
    QCOMPARE(nombres, (QStringList{"D'ARTAGNAN", "TRES"}));
}

// QTEST_MAIN creates the application that the combo and tree widgets need.
QTEST_MAIN(TestDpClienteSublistas)
#include "tst_dp_cliente_sublistas.moc"
