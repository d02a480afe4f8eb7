// A request another system wrote by SQL, opened in the request editor on both engines: each
// value is written back as stored, or the save is refused naming the field and writes nothing.
#include "EditorComandos.h"
#include "EditorFixture.h"
#include "EditorSolicitud.h"
#include "GuionModal.h"
#include "ListViewEx.h"
#include "RecordingDialogs.h"
#include "VentanaEnvio.h"
#include "WidgetText.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>
#include <QtTest>

using namespace envio;
using namespace editor;

class TestEditorSolicitudValores : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before every data row, so each case starts with _Amparo reset to null.
    void init() { _Amparo = nullptr; }

    // A request another system wrote by SQL, opened in the editor, its item, invoice and bill
    // dialogs confirmed untouched and "Aceptar" pressed: each value is written back as stored,
    // or the save is refused with a message naming the field and nothing is written.
    void valorAjenoIntacto_data() {
        // Each row names the engine it runs on, and valorAjenoIntacto opens an environment for
        // that engine, so every row's SQL is written in that engine's dialect.
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QStringList>("guardado"); // %1: the request's code
        QTest::addColumn<QString>("valor");        // a query of the value, as the engine shows it
        QTest::addColumn<QStringList>("rechazo");  // the messages, none when kept
        // Rows are built only for the engine the run was started with, and each row name is
        // prefixed with it.
        const QString e = testenv::currentEngine();
        const bool mariadb = e == QLatin1String("mariadb");
        // Builds an SQL expression that puts a NUL between two literals. For example,
        // conNulo.arg("Sol", "icitud") gives "concat('Sol', char(0), 'icitud')" on mariadb and
        // "'Sol'||char(0)||'icitud'" on the other engine.
        const QString conNulo = mariadb ? QStringLiteral("concat('%1', char(0), '%2')")
                                        : QStringLiteral("'%1'||char(0)||'%2'");
        // Adds a row whose stored value takes one statement. rechazo defaults to empty, which
        // means the save must succeed and leave the value exactly as stored.
        const auto caso = [&e](const char* nombre, const QString& guardado, const char* valor,
                               const QStringList& rechazo = {}) {
            // For example, this gives "mariadb: quantity above 1e65" with guardado holding the
            // single update.
            QTest::newRow(qPrintable(e + ": " + nombre))
                << e << QStringList{guardado} << QString(valor) << rechazo;
        };
        // Each query keeps %1 for the request's code, which valorAjenoIntacto fills in before
        // every read.
        const char* cantidad = "select cantidad from AMP00002 where codigo=%1";
        const char* imagen = "select YSaNroIma from AMP00001 where codigo=%1";
        const char* nroId = "select YSaNroId from AMP00001 where codigo=%1";
        const char* imagenFactura = "select imagen from AMP00003 where codigo=%1";
        const char* imagenConocimiento = "select imagen from AMP00004 where codigo=%1";
        // Every save refusal starts with this prefix, followed by the field's description and the
        // reason.
        const QString guardar = QStringLiteral("No se puede guardar la solicitud: ");
        // Rows with no refusal list must be accepted, and the read-back value must match the value
        // read before the editor opened.
        caso("quantity above 1e65", "update AMP00002 set cantidad=1e66 where codigo=%1", cantidad);
        caso("FOB below -1e65", "update AMP00002 set fob=-2.5e70 where codigo=%1",
             "select fob from AMP00002 where codigo=%1");
        // 1e-320 lies below the smallest normal double, so this checks that a subnormal quantity
        // is written back without being rounded to zero.
        caso("quantity of 1e-320", "update AMP00002 set cantidad=1e-320 where codigo=%1", cantidad);
        caso("quantity with nine decimals",
             "update AMP00002 set cantidad=0.123456789 where codigo=%1", cantidad);
        // Only the save refuses here, so the item, invoice and bill dialogs show no error of their
        // own.
        caso("negative customs number", "update AMP00001 set YSaNroId=-5 where codigo=%1", nroId,
             {guardar + "el número de amparo (-5) es negativo"});
        // The value is compared through hex(), so the bytes after the NUL are part of what must
        // stay unchanged.
        caso("NUL inside the name",
             "update AMP00001 set nombre=" + conNulo.arg("Sol", "icitud") + " where codigo=%1",
             "select hex(nombre) from AMP00001 where codigo=%1",
             {guardar + "el nombre de la solicitud contiene un carácter nulo, que no se guarda "
                        "entero; corríjalo donde se escribió"});
        caso("NUL inside an item description",
             "update AMP00002 set den_comercial_2=" + conNulo.arg("pie", "za") + " where codigo=%1",
             "select hex(den_comercial_2) from AMP00002 where codigo=%1",
             {guardar + "la descripción del ítem 1 contiene un carácter nulo, que no se guarda "
                        "entero; corríjalo donde se escribió"});
        caso("NUL inside an invoice number",
             "update AMP00003 set factura=" + conNulo.arg("F", "-1") + " where codigo=%1",
             "select hex(factura) from AMP00003 where codigo=%1",
             {guardar + "el número de la factura 1 contiene un carácter nulo, que no se guarda "
                        "entero; corríjalo donde se escribió"});
        // Whole numbers stored as what the column's type reads as another number; the server's
        // typed columns hold them once another system made them text.
        const auto enTexto = [&e, mariadb](const char* nombre, const char* tabla,
                                           const char* columna, const QString& guardado,
                                           const QStringList& rechazo) {
            // On mariadb the typed column is first widened to varchar(20) so it can hold the text.
            // On the other engine "select 1" does nothing, which keeps guardado at two statements
            // on both engines.
            const QString ancha =
                mariadb ? QString("alter table %1 modify %2 varchar(20)").arg(tabla, columna)
                        : QStringLiteral("select 1");
            // The read-back query takes the same column, and %1 is left in place for the code.
            QTest::newRow(qPrintable(e + ": " + nombre))
                << e << QStringList{ancha, guardado}
                << QString("select %1 from %2 where codigo=%3").arg(columna, tabla, "%1")
                << rechazo;
        };
        // Template for the save refusal. For example, noEntero.arg("la unidad comercial del ítem
        // 1", "12.5") gives the prefix followed by "la unidad comercial del ítem 1 (12.5) no es un
        // número entero".
        const QString noEntero = guardar + "%1 (%2) no es un número entero";
        // The item dialog refuses first, and then the save refuses; both messages are expected in
        // that order.
        enTexto("item year 12.5", "AMP00002", "ano",
                "update AMP00002 set ano='12.5' where codigo=%1",
                {"El Año del Movimiento 12.5 no es un número entero",
                 noEntero.arg("el año del movimiento del ítem 1", "12.5")});
        // 4294969320 is 2025 past 4294967295, the largest unsigned 32-bit value, so it fits
        // neither a signed nor an unsigned 32-bit integer.
        enTexto("item year past an integer", "AMP00002", "ano",
                "update AMP00002 set ano='4294969320' where codigo=%1",
                {"El Año del Movimiento 4294969320 no cabe en un número entero",
                 guardar + "el año del movimiento del ítem 1 (4294969320) no cabe en un número "
                           "entero"});
        enTexto("unit 12.5", "AMP00002", "uc", "update AMP00002 set uc='12.5' where codigo=%1",
                {noEntero.arg("la unidad comercial del ítem 1", "12.5")});
        // Text values are quoted in the message, so the word appears as "uno" with its quotes
        // while 12.5 appears bare.
        enTexto("item number as a word", "AMP00002", "item",
                "update AMP00002 set item='uno' where codigo=%1",
                {noEntero.arg("el número de ítem del ítem 1", "\"uno\"")});
        enTexto("country 12.5", "AMP00001", "YSaPaiEnEm",
                "update AMP00001 set YSaPaiEnEm='12.5' where codigo=%1",
                {noEntero.arg("el país de la entidad emisora", "12.5")});
        enTexto("transport type 12.5", "AMP00004", "tipo_transp",
                "update AMP00004 set tipo_transp='12.5' where codigo=%1",
                {noEntero.arg("el tipo de transporte del conocimiento 1", "12.5")});
        enTexto("DUA number of a bill 12.5", "AMP00004", "numerodua",
                "update AMP00004 set numerodua='12.5', anodua=2023, aduanadua=1 where codigo=%1",
                {noEntero.arg("el número del DUA del conocimiento 1", "12.5")});
        // This request has no AMP00007 row yet, so the insert itself puts the word in the numero
        // column.
        enTexto("DUA number of an item as a word", "AMP00007", "numero",
                "insert into AMP00007 (codigo, orden, ordinal, aduana, ano, numero, item) values "
                "(%1, 0, 0, 1, 2023, 'doce', 1)",
                {noEntero.arg("el número del DUA 1 del ítem 1", "\"doce\"")});
        // A number too large for its field, quoted in its shortest exact form; a text column
        // keeps the text, which is no whole number's digits.
        if (mariadb)
            enTexto("item year 1e300", "AMP00002", "ano",
                    "update AMP00002 set ano='1e300' where codigo=%1",
                    {"El Año del Movimiento \"1e300\" no es un número entero",
                     noEntero.arg("el año del movimiento del ítem 1", "\"1e300\"")});
        else
            enTexto("item year 1e300", "AMP00002", "ano",
                    "update AMP00002 set ano='1e300' where codigo=%1",
                    {"El Año del Movimiento 1e+300 no cabe en un número entero",
                     guardar + "el año del movimiento del ítem 1 (1e+300) no cabe en un número "
                               "entero"});
        // Every row after this uses the '||' concatenation syntax and relies on the embedded
        // engine accepting any value in any column, so mariadb builds no more rows.
        if (mariadb)
            return;
        // A request waiting to be sent whose customs number holds a NUL, which the engine's
        // driver reads as the number before it: never numbered by an untouched "Aceptar".
        caso(
            "customs number with a NUL, waiting to be sent",
            "update AMP00001 set estado=9, YSaNroId='1'||char(0)||'2' where codigo=%1",
            "select hex(YSaNroId) from AMP00001 where codigo=%1",
            {guardar + "el número de amparo (\"1" + QChar(0x2400) + "2\") no es un número entero"});
        // The same column gives different reasons: 1e300 is refused for having more than 15
        // digits, and 1e-320 for not being a whole number.
        caso("customs number 1e300", "update AMP00001 set YSaNroId=1e300 where codigo=%1", nroId,
             {guardar + "el número de amparo (1e+300) tiene más de 15 cifras"});
        caso("customs number 1e-320", "update AMP00001 set YSaNroId=1e-320 where codigo=%1", nroId,
             {guardar + "el número de amparo (1e-320) no es un número entero"});
        // Numbers too large or too small for their field, which the server's columns do not
        // hold, quoted in their shortest exact form.
        const QString movimientoMal =
            QStringLiteral("El Numero de Movimiento %1 no es un número entero de hasta 15 cifras");
        const QString movimiento = "select movimiento from AMP00002 where codigo=%1";
        // Builds one movement row for each value. The item dialog's refusal comes before the
        // save's.
        for (const char* v : {"1e300", "1e-320"}) {
            // Puts the value as the messages quote it. For example, "1e300" becomes "1e+300",
            // while "1e-320" stays the same.
            const QString citado = v == QByteArray("1e300") ? "1e+300" : v;
            caso(qPrintable(QString("movement ") + v),
                 QString("update AMP00002 set movimiento=%1 where codigo=").arg(v) + "%1",
                 qPrintable(movimiento),
                 {movimientoMal.arg(citado), guardar + "el número de movimiento del ítem 1 (" +
                                                 citado +
                                                 ") no es un número entero de hasta 15 cifras"});
        }
        // The embedded engine keeps any value in any column.
        caso("image 1e-320", "update AMP00001 set YSaNroIma=1e-320 where codigo=%1", imagen,
             {guardar + "el número de imagen del certificado de origen (1e-320) no es un número "
                        "entero de hasta 15 cifras"});
        caso("image 12.5", "update AMP00001 set YSaNroIma=12.5 where codigo=%1", imagen,
             {guardar + "el número de imagen del certificado de origen (12.5) no es un número "
                        "entero de hasta 15 cifras"});
        // With no certificate code set, the only refusal expected is this single message. The next
        // row stores the same text with certificadocodigodocumento='VU' and expects the save's
        // message instead.
        caso("image as text", "update AMP00001 set YSaNroIma='doce' where codigo=%1", imagen,
             {"Nro de Aduana de Imagen del Certificado de Origen Invalida"});
        caso("image as text beside a certificate code",
             "update AMP00001 set YSaNroIma='doce', certificadocodigodocumento='VU' where "
             "codigo=%1",
             imagen,
             {guardar + "el número de imagen del certificado de origen (\"doce\") no es un número "
                        "entero de hasta 15 cifras"});
        // The invoice dialog reports this message before the save refuses, so invoice image rows
        // expect two messages.
        const QString facturaMal = QStringLiteral("Nro DNA de Imagen de la Factura Incorrecto");
        caso("invoice image 12.5", "update AMP00003 set imagen=12.5 where codigo=%1", imagenFactura,
             {facturaMal, guardar + "el número de imagen de la factura 1 (12.5) no es un número "
                                    "entero de hasta 15 cifras"});
        caso("invoice image as text", "update AMP00003 set imagen='x5' where codigo=%1",
             imagenFactura,
             {facturaMal, guardar + "el número de imagen de la factura 1 (\"x5\") no es un "
                                    "número entero de hasta 15 cifras"});
        caso("bill image 12.5", "update AMP00004 set imagen=12.5 where codigo=%1",
             imagenConocimiento,
             {guardar + "el número de imagen del conocimiento 1 (12.5) no es un número entero de "
                        "hasta 15 cifras"});
        caso("bill image as text", "update AMP00004 set imagen='seis' where codigo=%1",
             imagenConocimiento,
             {guardar + "el número de imagen del conocimiento 1 (\"seis\") no es un número "
                        "entero de hasta 15 cifras"});
        caso("movement 1001.5", "update AMP00002 set movimiento=1001.5 where codigo=%1",
             "select movimiento from AMP00002 where codigo=%1",
             {movimientoMal.arg("1001.5"), guardar + "el número de movimiento del ítem 1 "
                                                     "(1001.5) no es un número entero de hasta 15 "
                                                     "cifras"});
        caso("movement as text", "update AMP00002 set movimiento='mil' where codigo=%1",
             "select movimiento from AMP00002 where codigo=%1",
             {movimientoMal.arg("\"mil\""), guardar +
                                                "el número de movimiento del ítem 1 (\"mil\") "
                                                "no es un número entero de hasta 15 cifras"});
        caso("customs number 12.5", "update AMP00001 set YSaNroId=12.5 where codigo=%1", nroId,
             {guardar + "el número de amparo (12.5) no es un número entero"});
        caso("customs number as text", "update AMP00001 set YSaNroId='doce' where codigo=%1", nroId,
             {guardar + "el número de amparo (\"doce\") no es un número entero"});
        // Every number column holding a NUL inside its digits, which the engine's driver would
        // read as the digits before it; a quantity and an amount as a word or an empty text.
        struct Campo {
            const char* tabla;
            const char* columna;
            const char* nombre;  // as the save's refusal names it
            const char* porque;  // why it refuses it
            const char* dialogo; // a dialog's refusal first, %1 the value quoted, or none
        };
        // These are the three possible endings of the save's refusal, chosen for each column by
        // its porque field.
        const char* entero = "no es un número entero";
        const char* imagen15 = "no es un número entero de hasta 15 cifras";
        const char* numero = "no es un número";
        // The list has 21 columns. With the extra word and empty-text rows for cantidad and fob,
        // the loop builds 25 rows.
        const QList<Campo> campos{
            {"AMP00001", "YSaNroIma", "el número de imagen del certificado de origen", imagen15,
             nullptr},
            {"AMP00001", "YSaNroId", "el número de amparo", entero, nullptr},
            {"AMP00001", "YSaPaiEnEm", "el país de la entidad emisora", entero, nullptr},
            {"AMP00002", "movimiento", "el número de movimiento del ítem 1", imagen15,
             "El Numero de Movimiento %1 no es un número entero de hasta 15 cifras"},
            {"AMP00002", "ano", "el año del movimiento del ítem 1", entero,
             "El Año del Movimiento %1 no es un número entero"},
            {"AMP00002", "cantidad", "la cantidad del ítem 1", numero, nullptr},
            {"AMP00002", "fob", "el valor FOB del ítem 1", numero, nullptr},
            {"AMP00002", "uc", "la unidad comercial del ítem 1", entero, nullptr},
            {"AMP00002", "item", "el número de ítem del ítem 1", entero, nullptr},
            {"AMP00007", "aduana", "la aduana del DUA 1 del ítem 1", entero, nullptr},
            {"AMP00007", "ano", "el año del DUA 1 del ítem 1", entero, nullptr},
            {"AMP00007", "numero", "el número del DUA 1 del ítem 1", entero, nullptr},
            {"AMP00007", "item", "el ítem del DUA 1 del ítem 1", entero, nullptr},
            {"AMP00003", "imagen", "el número de imagen de la factura 1", imagen15,
             "Nro DNA de Imagen de la Factura Incorrecto"},
            {"AMP00004", "tipo_transp", "el tipo de transporte del conocimiento 1", entero,
             nullptr},
            {"AMP00004", "tipo_manif", "el tipo de manifiesto del conocimiento 1", entero, nullptr},
            {"AMP00004", "conoc_dna", "el número de conocimiento de la DNA del conocimiento 1",
             entero, nullptr},
            {"AMP00004", "aduanadua", "la aduana del DUA del conocimiento 1", entero, nullptr},
            {"AMP00004", "anodua", "el año del DUA del conocimiento 1", entero, nullptr},
            {"AMP00004", "numerodua", "el número del DUA del conocimiento 1", entero, nullptr},
            {"AMP00004", "imagen", "el número de imagen del conocimiento 1", imagen15, nullptr}};
        // An AMP00007 column has no row to update until one exists, so this statement inserts a
        // valid row first. It is listed before the update.
        const QString dua = "insert into AMP00007 (codigo, orden, ordinal, aduana, ano, numero, "
                            "item) values (%1, 0, 0, 1, 2023, 12, 1)";
        for (const Campo& c : campos) {
            // Every column gets the NUL value. Only cantidad and fob also get a word and an empty
            // text.
            QList<QPair<QString, QString>> valores{{"NUL", "'1'||char(0)||'2'"}};
            if (QByteArray(c.columna) == "cantidad" || QByteArray(c.columna) == "fob")
                valores << qMakePair(QString("word"), QString("'abc'"))
                        << qMakePair(QString("empty text"), QString("''"));
            for (const auto& [que, literal] : valores) {
                // Turns the literal into the form the messages quote. For example, "''" becomes ""
                // with quotes, "'abc'" becomes "abc" with quotes, and the NUL literal becomes
                // "1␀2", with U+2400 standing in for the NUL.
                const QString citado = literal == "''" ? QStringLiteral("\"\"")
                                       : literal == "'abc'"
                                           ? QStringLiteral("\"abc\"")
                                           : QStringLiteral("\"1") + QChar(0x2400) + "2\"";
                QStringList rechazo;
                // When the column's dialog refuses, its message comes first, with %1 replaced by
                // the quoted value.
                if (c.dialogo)
                    rechazo << QString::fromUtf8(c.dialogo).replace("%1", citado);
                // For example, for YSaNroId with the NUL value this gives the prefix followed by
                // "el número de amparo ("1␀2") no es un número entero".
                rechazo << guardar + QStringLiteral("%1 (%2) %3")
                                         .arg(QString::fromUtf8(c.nombre), citado,
                                              QString::fromUtf8(c.porque));
                // A bill names a DUA only with its number.
                QStringList asigno{QString(c.columna) + "=" + literal};
                // Columns ending in "dua" get the other two DUA values set, so only the column
                // under test is wrong. For anodua this gives "anodua='1'||char(0)||'2',
                // numerodua=12, aduanadua=1", because the loop skips only "anodua=2023".
                if (QByteArray(c.columna).endsWith("dua"))
                    for (const char* otra : {"numerodua=12", "anodua=2023", "aduanadua=1"})
                        if (!QByteArray(otra).startsWith(c.columna))
                            asigno << otra;
                QStringList guardado;
                // For AMP00007 columns the insert runs first, so the update has a row to change.
                if (QByteArray(c.tabla) == "AMP00007")
                    guardado << dua;
                // %1 is appended after arg() so it stays free for the request's code.
                guardado
                    << QString("update %1 set %2 where codigo=").arg(c.tabla, asigno.join(", ")) +
                           "%1";
                // The row name is built from engine, case, table and column, for example
                // "<engine>: NUL AMP00002.cantidad", which keeps every row name distinct.
                QTest::newRow(qPrintable(QString("%1: %2 %3.%4").arg(e, que, c.tabla, c.columna)))
                    << e << guardado
                    << QString("select hex(%1) from %2 where codigo=%3")
                           .arg(c.columna, c.tabla, "%1")
                    << rechazo;
            }
        }
    }
    // Stores the row's value, snapshots the database, opens the request in the editor and confirms
    // the item, invoice and bill dialogs untouched. It then presses "aceptar" and checks that the
    // errors shown and the database afterwards match the row.
    void valorAjenoIntacto() {
        QFETCH(QString, engine);
        QFETCH(QStringList, guardado);
        QFETCH(QString, valor);
        QFETCH(QStringList, rechazo);
        // The environment and the shared data must both be ready before anything is written.
        // c.error explains a failure of the shared data.
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        // Records every error message shown from here on, in order, so the test can compare them
        // with rechazo.
        RecordingDialogs dialogs;
        // Creates the request and returns the code that fills every %1 in the row's SQL.
        const int code = env.solicitud("ajena", 0, 0);
        // Fills in fields on top of the new request and gives it an invoice and a bill at orden 0.
        // These are the first rows the editor's lists select below.
        const QStringList completa{
            QString("update AMP00001 set YSaNumCons='%1', YSaDirEnEm='Av. Paulista 1313', "
                    "YSaCiuEnEm1='Sao Paulo' where codigo=%2")
                .arg(kRutConsignatario)
                .arg(code),
            QString("update AMP00002 set uc=2 where codigo=%1").arg(code),
            QString("insert into AMP00003 (codigo, orden, factura, fecha, imagen) values (%1, 0, "
                    "'F-1', '20240301', 5)")
                .arg(code),
            QString("insert into AMP00004 (codigo, orden, tipo_transp, tipo_manif, nro_manif, "
                    "depo_manif, fecha_manif, conoc_dna, conocimiento, imagen) values (%1, 0, 1, "
                    "0, 'MAN1', '1650', '20240101', 0, 'BL-1', 6)")
                .arg(code)};
        // exec returns an empty string on success, so a failing statement shows the engine's error
        // text in the comparison.
        QCOMPARE(env.fixture.exec("AMPARO", completa), QString());
        // Stores the row's value on top of the completed request.
        for (const QString& sql : std::as_const(guardado))
            QCOMPARE(env.fixture.exec("AMPARO", sql.arg(code)), QString());
        // Snapshot of the database: the value as the query shows it, the row count of each of the
        // four tables, and the request's estado, which is the last entry.
        const auto estado = [&] {
            QStringList out{env.valor(valor.arg(code))};
            for (const char* t : {"AMP00001", "AMP00002", "AMP00003", "AMP00004"})
                out << env.valor(QString("select count(*) from %1").arg(t));
            out << env.valor(QString("select estado from AMP00001 where codigo=%1").arg(code));
            return out;
        };
        // Taken before the editor opens, so any later difference comes from the editor's actions.
        const QStringList antes = estado();

        // The load must succeed before the editor is built and shown.
        QVERIFY(env.amparo->Cargo(code));
        Tsol_amparo ed;
        ed.cargo_form();
        ed.show();
        // Answers each dialog that the scripted action opens by pressing BitBtn1, so the dialog is
        // confirmed without changes.
        const GuionModal::Paso confirmo = [](QDialog* d) { pulso(d, "BitBtn1"); };
        // Selects the first row and runs the matching modify action. The order items, invoices,
        // bills is the order in which dialog refusals appear in rechazo.
        eligoFila(ed.movimientos(), 0);
        conGuion({confirmo}, [&] { accion(ed, "Modificar1"); });
        eligoFila(ed.facturas(), 0);
        conGuion({confirmo}, [&] { accion(ed, "Modificar2"); });
        eligoFila(ed.conocimientos(), 0);
        conGuion({confirmo}, [&] { accion(ed, "Modificar3"); });
        pulso(&ed, "aceptar");
        // Compares the whole list exactly, so an empty rechazo also proves that no error was
        // shown.
        QCOMPARE(dialogs.errors, rechazo);
        // The expected state starts equal to the snapshot, and only a successful save may change
        // it.
        QStringList despues = antes;
        if (rechazo.isEmpty()) {
            QCOMPARE(ed.result(), int(QDialog::Accepted));
            // Estado is the last entry of the snapshot. The value and the row counts must stay
            // exactly as stored.
            despues.last() = "9"; // saved: a new request waits to be sent
        } else {
            // A refused save keeps the editor open, and the comparison below checks that nothing
            // was written, estado included.
            QVERIFY(ed.isVisible());
        }
        QCOMPARE(estado(), despues);
        // Reloads the request from the database into a new object. For quantity rows it compares
        // the first item's YSaCntUni with the value the first load read, so values like 1e-320 or
        // 0.123456789 must read back identically.
        TSolAmparo b(env.db.get(), env.db.get());
        QVERIFY(b.Cargo(code));
        if (valor.contains("cantidad"))
            QCOMPARE(b.AmparoItems.Get_Item(0)->YSaCntUni,
                     env.amparo->AmparoItems.Get_Item(0)->YSaCntUni);
    }
};

// Builds main for the test. The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestEditorSolicitudValores)
#include "tst_EditorSolicitud_valores.moc"
