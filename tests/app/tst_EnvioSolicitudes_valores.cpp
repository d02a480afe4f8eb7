// Values another system stored by SQL in a request, on both engines: one its document cannot
// carry is refused with the field that holds it, and the send goes on with the next.
#include "ArchivoPrivado.h"
#include "Comando.h"
#include "DiarioDeEnvios.h"
#include "EnvioCompartido.h"
#include "LimiteDeArchivo.h"
#include "PruebaDeEnvio.h"
#include "RecordingDialogs.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>

#include <signal.h>
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace envio;

class TestEnvioSolicitudesValores : public PruebaDeEnvio {
    Q_OBJECT

private slots:
    // Three waiting requests, the middle one with a value another system wrote by SQL: one
    // its document cannot carry is not posted, takes no message number and keeps no claim,
    // and its row says which field of which item holds what; the send goes on with the next.
    // A date in another form that names a day goes out as that day.
    void valorGuardadoPorOtroSistema_data() {
        // Each row carries its engine so the test method can pick the environment for it; the rows
        // are built only for the engine testenv::currentEngine reports.
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QStringList>("guardado"); // %1: the request's code
        QTest::addColumn<QString>("rechazo");      // the row's answer, empty when posted
        QTest::addColumn<QString>("enDocumento");  // what the posted document then carries
        const QString e = testenv::currentEngine();
        // The flag chooses engine-specific SQL: on the other engine "select 1" stands where a
        // column change would go, and because it does not start with "alter " it runs among the
        // data statements and changes nothing.
        const bool mariadb = e == QLatin1String("mariadb");
        // Another system's columns take a date in its own form.
        const QString fechaAncha = mariadb
                                       ? QStringLiteral("alter table AMP00001 modify YSaFecIngre "
                                                        "varchar(19)")
                                       : QStringLiteral("select 1");
        // The row name is the engine followed by the case name, and enDocumento stays empty unless
        // rechazo is empty, for it is checked only on a posted request.
        const auto caso = [&e](const char* nombre, const QStringList& guardado,
                               const QString& rechazo, const QString& enDocumento = QString()) {
            QTest::newRow(qPrintable(e + ": " + nombre)) << e << guardado << rechazo << enDocumento;
        };
        // Values too large for their field are quoted in the refusal in shortest form, so the
        // stored 1e308 reads as 1e+308.
        caso("quantity 1e308", {"update AMP00002 set cantidad=1e308 where codigo=%1"},
             "No se envió: la cantidad del ítem 1 es 1e+308, que no cabe en su campo del "
             "documento");
        caso("FOB -1e300", {"update AMP00002 set fob=-1e300 where codigo=%1"},
             "No se envió: el valor FOB del ítem 1 es -1e+300, que no cabe en su campo del "
             "documento");
        // Negative values get their own reason, "que es negativa" or "que es negativo", apart from
        // values that do not fit.
        caso("negative quantity", {"update AMP00002 set cantidad=-5 where codigo=%1"},
             "No se envió: la cantidad del ítem 1 es -5, que es negativa");
        caso("negative customs number", {"update AMP00001 set YSaNroId=-5 where codigo=%1"},
             "No se envió: el número de amparo es -5, que es negativo");
        caso("negative movement", {"update AMP00002 set movimiento=-1001 where codigo=%1"},
             "No se envió: el número de movimiento del ítem 1 es -1001, que es negativo");
        caso("negative year", {"update AMP00002 set ano=-2024 where codigo=%1"},
             "No se envió: el año del movimiento del ítem 1 es -2024, que es negativo");
        // Ten to the sixteenth has 17 digits, two past the 15 that the image number field allows.
        caso("image of 17 digits",
             {"update AMP00001 set YSaNroIma=10000000000000000 where codigo=%1"},
             "No se envió: el número de imagen del certificado de origen es 10000000000000000, "
             "que no es un número entero de hasta 15 cifras");
        // fechaAncha runs first so that, on mariadb, the column holds text and the word 'ayer' can
        // be stored as it stands.
        caso("entry date that is no date",
             {fechaAncha, "update AMP00001 set YSaFecIngre='ayer' where codigo=%1"},
             "No se envió: la fecha de ingreso de la mercadería a régimen suspensivo es \"ayer\", "
             "que no es una fecha válida");
        // A NULL date is named "una fecha sin poner" in the refusal instead of being quoted.
        caso("entry date NULL", {"update AMP00001 set YSaFecIngre=NULL where codigo=%1"},
             "No se envió: la fecha de ingreso de la mercadería a régimen suspensivo es una "
             "fecha sin poner, que no es una fecha válida");
        // The insert is left open after the invoice number; each row appends a date, an image and
        // the closing parenthesis, and %1 still takes the request's code later.
        const QString factura =
            "insert into AMP00003 (codigo, orden, factura, fecha, imagen) values (%1, 0, 'F-1', ";
        caso("invoice date that is no date", {factura + "'ayer', 5)"},
             "No se envió: la fecha de la factura 1 es \"ayer\", que no es una fecha válida");
        caso("invoice image of 16 digits", {factura + "'20240301', 3000000000000000)"},
             "No se envió: el número de imagen de la factura 1 es 3000000000000000, que no es un "
             "número entero de hasta 15 cifras");
        caso("bill date that is no date",
             {"insert into AMP00004 (codigo, orden, tipo_transp, fecha_manif, imagen) values (%1, "
              "0, 1, 'ayer', 5)"},
             "No se envió: la fecha de arribo del conocimiento 1 es \"ayer\", que no es una fecha "
             "válida");
        // What the editor and its dialogs refuse, and what the document would carry otherwise.
        const QString imagenCero = QStringLiteral(
            "No se envió: el número de imagen del certificado de origen es 0, que no es mayor "
            "que 0");
        // Zero fits the field but is refused by its own reason, that it is not greater than 0.
        caso("certificate image 0", {"update AMP00001 set YSaNroIma=0 where codigo=%1"},
             imagenCero);
        // On mariadb the empty image is stored as NULL and expects the same refusal as 0; on the
        // other engine it is stored as empty text and is quoted as "".
        caso("certificate image empty",
             {mariadb ? QStringLiteral("update AMP00001 set YSaNroIma=NULL where codigo=%1")
                      : QStringLiteral("update AMP00001 set YSaNroIma='' where codigo=%1")},
             mariadb ? imagenCero
                     : QStringLiteral("No se envió: el número de imagen del certificado de origen "
                                      "es \"\", que no es un número entero de hasta 15 cifras"));
        // Only the other engine stores a word straight into a number column, so these rows are
        // added only there.
        if (!mariadb)
            caso("certificate image as text",
                 {"update AMP00001 set YSaNroIma='doce' where codigo=%1"},
                 "No se envió: el número de imagen del certificado de origen es \"doce\", que no "
                 "es un número entero de hasta 15 cifras");
        if (!mariadb)
            caso("movement as text", {"update AMP00002 set movimiento='mil' where codigo=%1"},
                 "No se envió: el número de movimiento del ítem 1 es \"mil\", que no es un número "
                 "entero de hasta 15 cifras");
        // Whole numbers that another system stored as what the column's type reads as another
        // number; the server's typed columns hold them once that system made them text.
        const auto enTexto = [mariadb](const char* tabla, const char* columna) {
            // On mariadb this turns the typed column into varchar(20) so that text can be stored;
            // because it starts with "alter ", the test method treats it as a column change, not
            // as data.
            return mariadb ? QString("alter table %1 modify %2 varchar(20)").arg(tabla, columna)
                           : QStringLiteral("select 1");
        };
        // %1 takes the field's name and %2 the value, bare for a number and in double quotes for a
        // word.
        const QString noEntero =
            QStringLiteral("No se envió: %1 es %2, que no es un número entero");
        caso("item year 12.5",
             {enTexto("AMP00002", "ano"), "update AMP00002 set ano='12.5' where codigo=%1"},
             noEntero.arg("el año del movimiento del ítem 1", "12.5"));
        caso("item year as a word",
             {enTexto("AMP00002", "ano"), "update AMP00002 set ano='dos mil' where codigo=%1"},
             noEntero.arg("el año del movimiento del ítem 1", "\"dos mil\""));
        // 4294969320 is 2^32 plus 2024, so a 32-bit truncation would leave 2024; the row expects a
        // refusal that it does not fit an integer.
        caso("item year past an integer",
             {enTexto("AMP00002", "ano"), "update AMP00002 set ano='4294969320' where codigo=%1"},
             "No se envió: el año del movimiento del ítem 1 es 4294969320, que no cabe en un "
             "número entero");
        caso("unit 12.5",
             {enTexto("AMP00002", "uc"), "update AMP00002 set uc='12.5' where codigo=%1"},
             noEntero.arg("la unidad comercial del ítem 1", "12.5"));
        caso("item number 12.5",
             {enTexto("AMP00002", "item"), "update AMP00002 set item='12.5' where codigo=%1"},
             noEntero.arg("el número de ítem del ítem 1", "12.5"));
        caso("country 12.5",
             {enTexto("AMP00001", "YSaPaiEnEm"),
              "update AMP00001 set YSaPaiEnEm='12.5' where codigo=%1"},
             noEntero.arg("el país de la entidad emisora", "12.5"));
        // The insert stops after the order column, so each row supplies tipo_transp, fecha_manif,
        // imagen, aduanadua, anodua and numerodua in that order.
        const QString conocimiento =
            "insert into AMP00004 (codigo, orden, tipo_transp, fecha_manif, imagen, aduanadua, "
            "anodua, numerodua) values (%1, 0, ";
        caso("transport type 12.5",
             {enTexto("AMP00004", "tipo_transp"), conocimiento + "'12.5', '20240101', 5, 0, 0, 0)"},
             noEntero.arg("el tipo de transporte del conocimiento 1", "12.5"));
        // Here tipo_transp is 1, the date and image are valid and aduanadua and anodua are 1 and
        // 2023, so only numerodua can be refused.
        caso(
            "DUA number of a bill 12.5",
            {enTexto("AMP00004", "numerodua"), conocimiento + "1, '20240101', 5, 1, 2023, '12.5')"},
            noEntero.arg("el número del DUA del conocimiento 1", "12.5"));
        caso(
            "DUA number of an item as a word",
            {enTexto("AMP00007", "numero"),
             "insert into AMP00007 (codigo, orden, ordinal, aduana, ano, numero, item) values (%1, "
             "0, 0, 1, 2023, 'doce', 1)"},
            noEntero.arg("el número del DUA 1 del ítem 1", "\"doce\""));
        // A quantity with more decimals than the document carries would go out as another.
        caso("quantity of 0.1234567", {"update AMP00002 set cantidad=0.1234567 where codigo=%1"},
             "No se envió: la cantidad del ítem 1 es 0.1234567, que el documento llevaría como "
             "0.123");
        // 1e-320 is a subnormal double, nonzero but far below what three decimals keep, so it
        // would go out as 0.000.
        caso("quantity of 1e-320", {"update AMP00002 set cantidad=1e-320 where codigo=%1"},
             "No se envió: la cantidad del ítem 1 es 1e-320, que el documento llevaría como 0.000");
        // As an image number the same tiny value is not a whole number, so it is refused with the
        // 15-digit reason.
        if (!mariadb)
            caso("certificate image 1e-320",
                 {"update AMP00001 set YSaNroIma=1e-320 where codigo=%1"},
                 "No se envió: el número de imagen del certificado de origen es 1e-320, que no es "
                 "un número entero de hasta 15 cifras");
        // An empty address is refused as missing, not quoted as "".
        caso("no address of the issuing entity",
             {"update AMP00001 set YSaDirEnEm='' where codigo=%1"},
             "No se envió: falta la dirección de la entidad emisora");
        caso("invoice without number",
             {"insert into AMP00003 (codigo, orden, factura, fecha, imagen) values (%1, 0, '', "
              "'20240301', 5)"},
             "No se envió: el número de la factura 1 es \"\", que no es un número de factura");
        // One past fifteen digits for the customs number, given with the shorter reason that it
        // has more than 15 digits.
        caso("customs number of 16 digits",
             {"update AMP00001 set YSaNroId=1000000000000000 where codigo=%1"},
             "No se envió: el número de amparo es 1000000000000000, que tiene más de 15 cifras");
        caso("quantity of 0.000001", {"update AMP00002 set cantidad=0.000001 where codigo=%1"},
             "No se envió: la cantidad del ítem 1 es 0.000001, que el documento llevaría como "
             "0.000");
        caso("movement 0", {"update AMP00002 set movimiento=0 where codigo=%1"},
             "No se envió: el número de movimiento del ítem 1 es 0, que no es mayor que 0");
        // The NUL is built in SQL because it cannot sit in a literal: concat with char(0) on
        // mariadb, the || operator on the other engine.
        caso("NUL inside an item description",
             {mariadb ? QStringLiteral("update AMP00002 set den_comercial=concat('Merca', "
                                       "char(0), 'deria') where codigo=%1")
                      : QStringLiteral("update AMP00002 set den_comercial='Merca'||char(0)||"
                                       "'deria' where codigo=%1")},
             "No se envió: la descripción del ítem 1 contiene un carácter nulo, que el documento "
             "no puede llevar");
        // This row passes: with rechazo empty, the test method expects all three posted and the
        // second document to carry the date as written.
        caso("entry date as yyyy-MM-dd",
             {fechaAncha, "update AMP00001 set YSaFecIngre='2024-03-15' where codigo=%1"}, "",
             "<IngresoRegimenSuspensivo>2024-03-15</IngresoRegimenSuspensivo>");
        // On mariadb a real date column holds the same day, and the document must carry it the
        // same way.
        if (mariadb)
            caso("entry date in a date column",
                 {"alter table AMP00001 modify YSaFecIngre date",
                  "update AMP00001 set YSaFecIngre='2024-03-15' where codigo=%1"},
                 "", "<IngresoRegimenSuspensivo>2024-03-15</IngresoRegimenSuspensivo>");
        // Zero is refused for a year as not greater than 0, the same reason used for movement and
        // invoice image.
        caso("item year 0", {"update AMP00002 set ano=0 where codigo=%1"},
             "No se envió: el año del movimiento del ítem 1 es 0, que no es mayor que 0");
        caso("invoice image 0", {factura + "'20240301', 0)"},
             "No se envió: el número de imagen de la factura 1 es 0, que no es mayor que 0");
        // Everything below stores text or out-of-range doubles in typed columns, which only the
        // other engine takes, and it uses its || syntax.
        if (mariadb)
            return;
        // Numbers too large or too small for their field, quoted in their shortest exact form.
        caso("customs number 1e300", {"update AMP00001 set YSaNroId=1e300 where codigo=%1"},
             "No se envió: el número de amparo es 1e+300, que tiene más de 15 cifras");
        // The same 1e300 is refused as not fitting an integer for the year, where the customs
        // number is refused for having more than 15 digits.
        caso("item year 1e300", {"update AMP00002 set ano=1e300 where codigo=%1"},
             "No se envió: el año del movimiento del ítem 1 es 1e+300, que no cabe en un número "
             "entero");
        // A nonzero value below any whole number is refused as not whole, not as zero.
        caso("item year 1e-320", {"update AMP00002 set ano=1e-320 where codigo=%1"},
             "No se envió: el año del movimiento del ítem 1 es 1e-320, que no es un número "
             "entero");
        // Every number column the document carries holding a NUL inside its digits, which the
        // engine's driver reads as the digits before it; a quantity and an amount as a word or
        // an empty text, which it reads as 0.
        const QString dua = "insert into AMP00007 (codigo, orden, ordinal, aduana, ano, numero, "
                            "item) values (%1, 0, 0, 1, 2023, 12, 1)";
        // Every column of the bill is given a valid value, so the single update that follows is
        // the only thing that can be refused.
        const QString conocimientoValido =
            "insert into AMP00004 (codigo, orden, tipo_transp, tipo_manif, nro_manif, depo_manif, "
            "fecha_manif, conoc_dna, conocimiento, imagen, numerodua, anodua, aduanadua) values "
            "(%1, 0, 1, 0, 'MAN1', '1650', '20240101', 0, 'BL-1', 6, 12, 2023, 1)";
        // The stored value is the digits 1 and 2 with a NUL between them.
        const QString conNulo = QStringLiteral("'1'||char(0)||'2'");
        // The refusal quotes the NUL as U+2400, the Unicode symbol for null, between the digits
        // inside quotes.
        const QString nuloCitado = QStringLiteral("\"1") + QChar(0x2400) + "2\"";
        // Image and movement numbers use the 15-digit reason; the other whole-number fields use
        // the shorter one.
        const char* entero = "no es un número entero";
        const char* imagen15 = "no es un número entero de hasta 15 cifras";
        // Each entry gives the table and column to spoil, the name the refusal uses for that field
        // and the reason it gives.
        const struct {
            const char* tabla;
            const char* columna;
            const char* nombre;
            const char* porque;
        } campos[]{
            {"AMP00001", "YSaNroIma", "el número de imagen del certificado de origen", imagen15},
            {"AMP00001", "YSaNroId", "el número de amparo", entero},
            {"AMP00001", "YSaPaiEnEm", "el país de la entidad emisora", entero},
            {"AMP00002", "movimiento", "el número de movimiento del ítem 1", imagen15},
            {"AMP00002", "ano", "el año del movimiento del ítem 1", entero},
            {"AMP00002", "cantidad", "la cantidad del ítem 1", "no es un número"},
            {"AMP00002", "fob", "el valor FOB del ítem 1", "no es un número"},
            {"AMP00002", "uc", "la unidad comercial del ítem 1", entero},
            {"AMP00002", "item", "el número de ítem del ítem 1", entero},
            {"AMP00007", "aduana", "la aduana del DUA 1 del ítem 1", entero},
            {"AMP00007", "ano", "el año del DUA 1 del ítem 1", entero},
            {"AMP00007", "numero", "el número del DUA 1 del ítem 1", entero},
            {"AMP00007", "item", "el ítem del DUA 1 del ítem 1", entero},
            {"AMP00003", "imagen", "el número de imagen de la factura 1", imagen15},
            {"AMP00004", "tipo_transp", "el tipo de transporte del conocimiento 1", entero},
            {"AMP00004", "tipo_manif", "el tipo de manifiesto del conocimiento 1", entero},
            {"AMP00004", "conoc_dna", "el número de conocimiento de la DNA del conocimiento 1",
             entero},
            {"AMP00004", "aduanadua", "la aduana del DUA del conocimiento 1", entero},
            {"AMP00004", "anodua", "el año del DUA del conocimiento 1", entero},
            {"AMP00004", "numerodua", "el número del DUA del conocimiento 1", entero},
            {"AMP00004", "imagen", "el número de imagen del conocimiento 1", imagen15}};
        // The 21 entries give one NUL row each, and cantidad and fob add a word row and an
        // empty-text row each, so the loop adds 25 rows.
        for (const auto& c : campos) {
            QList<QPair<QString, QString>> valores{{"NUL", conNulo}};
            if (QByteArray(c.columna) == "cantidad" || QByteArray(c.columna) == "fob")
                valores << qMakePair(QString("word"), QString("'abc'"))
                        << qMakePair(QString("empty text"), QString("''"));
            for (const auto& [que, literal] : valores) {
                QStringList guardado;
                // Rows in the child tables must exist before the update can change them, so a
                // valid one is inserted first; AMP00001 and AMP00002 are updated with no insert
                // here.
                if (QByteArray(c.tabla) == "AMP00007")
                    guardado << dua;
                else if (QByteArray(c.tabla) == "AMP00004")
                    guardado << conocimientoValido;
                else if (QByteArray(c.tabla) == "AMP00003")
                    guardado << factura + "'20240301', 5)";
                // %1 is appended after arg() fills table, column and literal, so that
                // three-argument arg() does not take it, and it stays for the request's code.
                guardado << QString("update %1 set %2=%3 where codigo=")
                                    .arg(c.tabla, c.columna, literal) +
                                "%1";
                // The quoted form follows the literal: the NUL form for conNulo, "" for empty
                // text, and "abc" otherwise.
                const QString citado = literal == conNulo ? nuloCitado
                                       : literal == "''"  ? QStringLiteral("\"\"")
                                                          : QStringLiteral("\"abc\"");
                // Row names read as the kind of value followed by table.column, for example "NUL
                // AMP00002.cantidad".
                caso(qPrintable(QString("%1 %2.%3").arg(que, c.tabla, c.columna)), guardado,
                     QStringLiteral("No se envió: %1 es %2, que %3")
                         .arg(QString::fromUtf8(c.nombre), citado, QString::fromUtf8(c.porque)));
            }
        }
    }
    // The three requests are sent in one call, and only the middle one receives the stored values.
    void valorGuardadoPorOtroSistema() {
        QFETCH(QString, engine);
        QFETCH(QStringList, guardado);
        QFETCH(QString, rechazo);
        QFETCH(QString, enDocumento);
        // Rows that change a column's type alike share one environment, the column changed
        // once: each row stores its requests into the column as the other system left it.
        QStringList cambios;
        // Column changes pick the shared environment, and the data statements are run against the
        // middle request.
        QStringList datos;
        for (const QString& sql : std::as_const(guardado))
            (sql.startsWith(QLatin1String("alter ")) ? cambios : datos) << sql;
        // A null environment ends the row without any check.
        Entorno* entorno = m_entornos.para(engine, cambios);
        if (!entorno)
            return;
        Entorno& env = *entorno;
        // Each request is made with the same two numeric arguments, so the stored SQL is the only
        // difference between them.
        const int uno = env.solicitud("uno", 9, 0);
        const int dos = env.solicitud("dos", 9, 0);
        const int tres = env.solicitud("tres", 9, 0);
        // Each statement takes the middle request's code through arg(), and the check counts an
        // empty string from exec as success.
        for (const QString& sql : std::as_const(datos))
            QCOMPARE(env.fixture.exec("AMPARO", sql.arg(dos)), QString());
        // State, message number and YSaTipReg are joined by slashes so one comparison afterwards
        // covers all three.
        const QString antes = solicitudCampo(env, "estado", dos) + "/" +
                              solicitudCampo(env, "mensaje", dos) + "/" +
                              solicitudCampo(env, "YSaTipReg", dos);
        // Three accepted answers are queued; when one request is refused only the first two are
        // used.
        env.relay.queue({{200, respuesta({aceptado({{"NRO_SA", "101"}})})},
                         {200, respuesta({aceptado({{"NRO_SA", "102"}})})},
                         {200, respuesta({aceptado({{"NRO_SA", "103"}})})}});
        TEnvioWS envio(env.objetos());
        // The certificate must be prepared and comienzo called before envio.
        QVERIFY(preparo_certificado(env.objetos()));
        envio.comienzo();
        QStringList respuestas;
        // The callback gets each request's index in the list and its result, and collects them as
        // "index:answer".
        envio.envio({uno, dos, tres}, [&](qsizetype i, const TEnvioWS::Resultado& r) {
            respuestas << QString("%1:%2").arg(i).arg(r.respuesta);
        });
        // On success, every request is posted and the second posted document must contain the
        // expected element; on failure the document is printed.
        if (rechazo.isEmpty()) {
            QCOMPARE(respuestas, (QStringList{"0:Operación exitosa", "1:Operación exitosa",
                                              "2:Operación exitosa"}));
            QCOMPARE(env.relay.requests().size(), 3);
            // The document of request index 1 is the middle request's, since all three went out in
            // order.
            QVERIFY2(documentoPublicado(env.relay.requests()[1]).contains(enDocumento.toLatin1()),
                     documentoPublicado(env.relay.requests()[1]).constData());
            return;
        }
        // The refused row's answer is the refusal text itself, between two successes.
        QCOMPARE(respuestas,
                 (QStringList{"0:Operación exitosa", "1:" + rechazo, "2:Operación exitosa"}));
        // The two others went out with the numbers that follow each other.
        QCOMPARE(transacciones(env.relay), (QStringList{"MVD0000000001", "MVD0000000002"}));
        // The message counter stops at 2, since the refused request took no number.
        QCOMPARE(env.valor("select mensaje from AMP00005"), QString("2"));
        // Neither posted document carries the middle request's name in its CO- form.
        QVERIFY(!documentoPublicado(env.relay.requests()[0]).contains("CO-dos"));
        QVERIFY(!documentoPublicado(env.relay.requests()[1]).contains("CO-dos"));
        // Nothing of the refused one changed: no number, no claim, still waiting.
        QCOMPARE(solicitudCampo(env, "estado", dos) + "/" + solicitudCampo(env, "mensaje", dos) +
                     "/" + solicitudCampo(env, "YSaTipReg", dos),
                 antes);
        // The third request gets 102, the second queued answer, because the refused one consumed
        // none.
        QCOMPARE(solicitudCampo(env, "YSaNroId", tres), QString("102"));
    }

    // This test has only the engine column and builds its own environment in the test body.
    void valorRaroReclamadaDeAntemano_data() { testenv::addEngineColumn(); }
    // A send of five: the fourth is claimed with the outcome of the first, before it is built,
    // and then found holding a value its document cannot carry. The claim is given back and its
    // number goes to the fifth, so the documents posted carry numbers that follow each other.
    void valorRaroReclamadaDeAntemano() {
        QFETCH(QString, engine);
        // A fresh environment is used here, not the shared ones, so the numbering starts from the
        // beginning.
        Entorno env(engine);
        QVERIFY(env.ok());
        QList<int> codigos;
        for (const char* n : {"uno", "dos", "tres", "cuatro", "cinco"})
            codigos << env.solicitud(n, 9, 0);
        // Index 3 is the fourth request, cuatro, whose quantity is set to -1.
        QCOMPARE(env.fixture.exec(
                     "AMPARO",
                     QString("update AMP00002 set cantidad=-1 where codigo=%1").arg(codigos[3])),
                 QString());
        const QString antes = solicitudCampo(env, "mensaje", codigos[3]);
        // Four answers are queued for the four requests that go out.
        env.relay.queue({{200, respuesta({aceptado({{"NRO_SA", "101"}})})},
                         {200, respuesta({aceptado({{"NRO_SA", "102"}})})},
                         {200, respuesta({aceptado({{"NRO_SA", "103"}})})},
                         {200, respuesta({aceptado({{"NRO_SA", "105"}})})}});
        TEnvioWS envio(env.objetos());
        QVERIFY(preparo_certificado(env.objetos()));
        envio.comienzo();
        QStringList filas;
        envio.envio(codigos, [&](qsizetype i, const TEnvioWS::Resultado& r) {
            filas << QString("%1:%2").arg(i).arg(r.respuesta);
        });
        // The fourth is refused in its place in the order, and the fifth still succeeds after it.
        QCOMPARE(filas,
                 (QStringList{"0:Operación exitosa", "1:Operación exitosa", "2:Operación exitosa",
                              "3:No se envió: la cantidad del ítem 1 es -1, que es negativa",
                              "4:Operación exitosa"}));
        // Four numbers follow each other with no gap, so the number given back by the fourth went
        // to the fifth.
        QCOMPARE(transacciones(env.relay),
                 (QStringList{"MVD0000000001", "MVD0000000002", "MVD0000000003", "MVD0000000004"}));
        // The message counter ends at 4, one for each posted document.
        QCOMPARE(env.valor("select mensaje from AMP00005"), QString("4"));
        // It holds no message number, as before the send (a claim given back writes 0 for none).
        QCOMPARE(solicitudCampo(env, "mensaje", codigos[3]).toInt(), antes.toInt());
        // The refused request keeps the state it was created with, ready for a later send.
        QCOMPARE(solicitudCampo(env, "estado", codigos[3]), QString("9"));
        // The given-back claim no longer appears among the send's claimed requests.
        QVERIFY(!envio.reclamadas().contains(codigos[3]));
    }
};

// QTEST_MAIN builds the program's main, which runs each slot once for every row of its data
// function.
QTEST_MAIN(TestEnvioSolicitudesValores)
#include "tst_EnvioSolicitudes_valores.moc"
