// Dates and numbers another system stored in a request's columns, on both engines: each is
// read as the value it names or refused with the field that holds it.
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

// The rows of a table of stored values share one database: a row costs its request, not a
// fresh schema. On MariaDB the column a row stores into is made text once for the rows that
// follow each other on it, and given its own definition back when they move on, so that each
// row meets the tables of a fresh database but for that one column.
class BaseDeValores {
public:
    // Ready for a row that stores into `tabla`.`campo`, made `texto` on MariaDB, with no
    // request stored: empty, or what failed.
    QString preparo(const QString& engine, const QString& tabla, const QString& campo,
                    const QString& texto) {
        if (!m_fixture) {
            m_fixture = std::make_unique<TestDb>(engine, TestDb::Schema);
            if (!m_fixture->ok())
                return m_fixture->error();
            const QString e = m_fixture->exec("AMPARO", kDepositTables);
            if (!e.isEmpty())
                return e;
            m_db = testenv::openConnection("AMPARO");
            if (!m_db)
                return QStringLiteral("no connection to AMPARO");
            // The request store makes its tables at its first use.
            TSolAmparo a(m_db.get(), m_db.get());
            m_vacia = storedState(m_db.get());
        }
        QStringList vacio;
        for (const char* t : {"AMP00001", "AMP00002", "AMP00003", "AMP00004", "AMP00006",
                              "AMP00007", "AMP00008", "CARGA001"})
            vacio << QStringLiteral("delete from ") + QLatin1String(t);
        QString e = m_fixture->exec("AMPARO", vacio);
        if (!e.isEmpty())
            return e;
        const QString columna = tabla + '.' + campo;
        if (m_fixture->isMariaDb() && m_alterada != columna) {
            if (!m_alterada.isEmpty()) {
                e = m_fixture->exec("AMPARO", "alter table " + m_alterada.section('.', 0, 0) +
                                                  " modify " + m_definicion);
                if (!e.isEmpty())
                    return e;
                m_alterada.clear();
            }
            m_definicion = definicion(tabla, campo);
            if (m_definicion.isEmpty())
                return "no definition of " + columna;
            e = m_fixture->exec("AMPARO",
                                "alter table " + tabla + " modify " + campo + " " + texto);
            if (!e.isEmpty())
                return e;
            m_alterada = columna;
        }
        // What a fresh database holds, the message counter's row included.
        const QStringList ahora = storedState(m_db.get());
        return ahora == m_vacia ? QString() : "not as fresh: " + ahora.join(" ; ");
    }
    TestDb& fixture() { return *m_fixture; }
    DBConn* db() { return m_db.get(); }

private:
    // The column's definition as the server keeps it, as "modify" takes it.
    QString definicion(const QString& tabla, const QString& campo) {
        for (const QString& fila : m_fixture->rows("AMPARO", "show create table " + tabla))
            for (QString linea : fila.split('\n')) {
                linea = linea.trimmed();
                if (linea.startsWith('`' + campo + '`', Qt::CaseInsensitive))
                    return linea.endsWith(',') ? linea.chopped(1) : linea;
            }
        return QString();
    }

    std::unique_ptr<TestDb> m_fixture;
    std::unique_ptr<DBConn> m_db;
    QStringList m_vacia;
    QString m_alterada; // table.column
    QString m_definicion;
};

} // namespace

class TestObAmparoValores : public QObject {
    Q_OBJECT
private slots:
    // Each test function's rows share their database, made at the first of them.
    void init() {
        if (m_funcion != QTest::currentTestFunction())
            m_valores.reset();
        m_funcion = QTest::currentTestFunction();
    }
    void cleanupTestCase() { m_valores.reset(); }

    void storedDates_data();
    void storedDates();
    void storedNumbers_data();
    void storedNumbers();

private:
    // The database of the current test function's rows, ready for a row that stores into
    // `columna` (table.column), made `texto` on MariaDB.
    BaseDeValores* valores(const QString& engine, const QString& columna, const QString& texto) {
        if (!m_valores)
            m_valores = std::make_unique<BaseDeValores>();
        const QString e = m_valores->preparo(engine, columna.section('.', 0, 0),
                                             columna.section('.', 1, 1), texto);
        if (e.isEmpty())
            return m_valores.get();
        // A row that failed half-way leaves nothing to the next.
        m_valores.reset();
        QTest::qFail(qPrintable(e), __FILE__, __LINE__);
        return nullptr;
    }

    std::unique_ptr<BaseDeValores> m_valores;
    QString m_funcion;
};

void TestObAmparoValores::storedDates_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("columna");  // table.column, of every row of the request
    QTest::addColumn<QString>("guardado"); // as SQL
    QTest::addColumn<QDate>("leida");
    QTest::addColumn<QString>("escrita");
    const QString e = testenv::currentEngine();
    const auto caso = [&e](const char* nombre, const char* columna, const char* guardado,
                           QDate leida, const char* escrita) {
        QTest::newRow(qPrintable(e + ": " + nombre))
            << e << QString(columna) << QString(guardado) << leida << QString(escrita);
    };
    const QDate marzo(2024, 3, 15);
    const QDate febrero(2024, 2, 1);
    caso("entry date as yyyy-MM-dd", "AMP00001.YSaFecIngre", "'2024-03-15'", marzo, "20240315");
    caso("entry date with a time", "AMP00001.YSaFecIngre", "'2024-03-15 10:30:00'", marzo,
         "20240315");
    caso("entry date with a T and a zone", "AMP00001.YSaFecIngre", "'2024-03-15T10:30:00Z'", marzo,
         "20240315");
    caso("emission date as the program writes it", "AMP00001.YSaFecEmi", "'20240315'", marzo,
         "20240315");
    caso("invoice date as yyyy-MM-dd", "AMP00003.fecha", "'2024-02-01'", febrero, "20240201");
    caso("invoice date empty", "AMP00003.fecha", "''", fecha_cero(), "18991230");
    caso("invoice date that is no date", "AMP00003.fecha", "'ayer'", fecha_cero(), "ayer");
    caso("invoice date naming no day", "AMP00003.fecha", "'2024-02-30'", fecha_cero(),
         "2024-02-30");
    caso("bill date NULL", "AMP00004.fecha_manif", "NULL", fecha_cero(), "18991230");
    caso("bill date blank", "AMP00004.fecha_manif", "'   '", fecha_cero(), "18991230");
}

// A date another system stored: read as the day it names and written back as the program writes
// dates; NULL and empty are a date never set; any other text is kept as it was stored.
void TestObAmparoValores::storedDates() {
    QFETCH(QString, engine);
    QFETCH(QString, columna);
    QFETCH(QString, guardado);
    QFETCH(QDate, leida);
    QFETCH(QString, escrita);
    const QString tabla = columna.section('.', 0, 0);
    const QString campo = columna.section('.', 1, 1);
    // A text column as wide as another system's dates with their times.
    BaseDeValores* base = valores(engine, columna, "varchar(30)");
    if (!base)
        return;
    TestDb& fixture = base->fixture();
    DBConn* db = base->db();
    TSolAmparo a(db, db);
    fillRequest(a, 1);
    a.Salvo();
    QCOMPARE(fixture.exec("AMPARO", "update " + tabla + " set " + campo + "=" + guardado),
             QString());
    TSolAmparo b(db, db);
    QVERIFY(b.Cargo(a.codigo));
    QDate cargada;
    if (tabla == QLatin1String("AMP00003"))
        cargada = b.Facturas.get_item(0)->YSaFacFec;
    else if (tabla == QLatin1String("AMP00004"))
        cargada = b.Conocimientos.get_item(0)->YSACoFechArr;
    else
        cargada = campo == QLatin1String("YSaFecEmi") ? b.YSaFecEmi : b.YSaFecIngre;
    QCOMPARE(cargada, leida);
    b.Salvo();
    const QStringList escritas = fixture.column("AMPARO", "select " + campo + " from " + tabla);
    QVERIFY(!escritas.isEmpty());
    for (const QString& v : escritas)
        QCOMPARE(v, escrita);
    // A date the user then sets is written as any other.
    TSolAmparo c(db, db);
    QVERIFY(c.Cargo(a.codigo));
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

void TestObAmparoValores::storedNumbers_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("columna");  // table.column, of every row of the request
    QTest::addColumn<QString>("guardado"); // as SQL, %1 a NUL
    QTest::addColumn<QString>("mostrado"); // the field as the windows show it
    QTest::addColumn<QString>("citado");   // as the save's refusal quotes it, empty when saved
    const QString e = testenv::currentEngine();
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
    caso("year 1e300", "AMP00002.ano", "1e300", e300, e300citado);
    caso("year 1e-320", "AMP00002.ano", "1e-320", "1e-320", "1e-320");
    caso("year 0.30000000000000004", "AMP00002.ano", "0.30000000000000004", "0.30000000000000004",
         "0.30000000000000004");
    caso("customs number 1e300", "AMP00001.YSaNroId", "1e300", e300, e300citado);
    caso("customs number 1e-320", "AMP00001.YSaNroId", "1e-320", "1e-320", "1e-320");
    caso("DUA office 12.5", "AMP00007.aduana", "12.5", "12.5", "12.5");
    caso("movement 1e300", "AMP00002.movimiento", "1e300", e300, e300citado);
    caso("image 1e-320", "AMP00001.YSaNroIma", "1e-320", "1e-320", "1e-320");
    caso("quantity 0.30000000000000004", "AMP00002.cantidad", "0.30000000000000004",
         "0.30000000000000004", "");
    caso("quantity 1e300", "AMP00002.cantidad", "1e300", "1e+300", "");
    caso("FOB 1e-320", "AMP00002.fob", "1e-320", "1e-320", "");
    caso("year 2023", "AMP00002.ano", "2023", "2023", "");
    caso("year '2023'", "AMP00002.ano", "'2023'", "2023", "");
    caso("year NULL", "AMP00002.ano", "NULL", "0", "");
}

// A number another system stored in a column of the request is read as that number only in
// its whole and exact form for its column; anything else is shown as stored, and the save
// refuses it naming the field and writes nothing. The server's typed columns hold such values
// once another system made them text.
void TestObAmparoValores::storedNumbers() {
    QFETCH(QString, engine);
    QFETCH(QString, columna);
    QFETCH(QString, guardado);
    QFETCH(QString, mostrado);
    QFETCH(QString, citado);
    const QString tabla = columna.section('.', 0, 0);
    const QString campo = columna.section('.', 1, 1);
    BaseDeValores* base = valores(engine, columna, "varchar(40)");
    if (!base)
        return;
    TestDb& fixture = base->fixture();
    DBConn* db = base->db();
    const bool mariadb = fixture.isMariaDb();
    TSolAmparo a(db, db);
    fillRequest(a, 2); // the second item has a DUA reference
    a.Salvo();
    const QString nulo =
        mariadb ? QStringLiteral("concat('1', char(0), '2')") : QStringLiteral("'1'||char(0)||'2'");
    QCOMPARE(fixture.exec("AMPARO", "update " + tabla + " set " + campo + "=" +
                                        QString(guardado).replace("%1", nulo)),
             QString());
    TSolAmparo b(db, db);
    QVERIFY(b.Cargo(a.codigo));
    const TAmparoItem* it = b.AmparoItems.Get_Item(0);
    const TAmparoConocimiento* co = b.Conocimientos.get_item(0);
    const QByteArray c = campo.toLatin1();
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
    const int enteros[] = {it->YSaAnoMovSt, it->YSAUNICOMER, it->YSAITEM};
    QString visto = mostrados.value(columna);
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
    const QStringList antes = storedState(db);
    if (citado.isEmpty()) {
        // A number is written back as it was read; NULL as the 0 it reads as. (The server's
        // column is a text here, which keeps the save's literal as written.)
        b.Salvo();
        if (guardado != QLatin1String("NULL") && !mariadb)
            QCOMPARE(storedState(db), antes);
        return;
    }
    try {
        b.Salvo();
        QFAIL("a stored value that is no number of its field was saved");
    } catch (const EDatabaseError& e) {
        QVERIFY2(e.message().contains("(" + citado + ")"), qPrintable(e.message()));
    }
    QCOMPARE(storedState(db), antes);
}

QTEST_GUILESS_MAIN(TestObAmparoValores)
#include "tst_ob_Amparo_valores.moc"
