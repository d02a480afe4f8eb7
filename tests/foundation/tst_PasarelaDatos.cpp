// The data relay: the request bytes it posts, how a connect answer decides, and how query and
// statement answers come back (rows into the query's in-memory table, failures raised).
#include "LoopbackHttpServer.h"
#include "PasarelaDatos.h"
#include "QelQuery.h"
#include "RecordingDialogs.h"
#include "Registro.h"
#include "TablaMemoria.h"
#include "TestCerts.h"
#include "TestEnv.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Builds the exact bytes posted to the relay: Alias, Username, Password, Action and Query tags in
// that order, each followed by CRLF. Arguments are inserted as given, so callers pass text that is
// already escaped.
QByteArray cuerpo(const QByteArray& alias, const QByteArray& user, const QByteArray& pass,
                  const QByteArray& action, const QByteArray& query) {
    return "<xml>\r\n<Alias>" + alias + "</Alias>\r\n<Username>" + user +
           "</Username>\r\n<Password>" + pass + "</Password>\r\n<Action>" + action +
           "</Action>\r\n<Query>" + query + "</Query>\r\n</xml>\r\n";
}

// The smallest connect answer that counts as success: an Error element holding 0.
const QByteArray kConectado = "<r><Error>0</Error></r>";

// A relay connection to the loopback server, already connected.
struct Pasarela {
    // Loopback server that records each request and replies with the last queued answer.
    LoopbackHttpServer server;
    DBConn db;
    bool conectada = false;
    // Points HOST_RELAY at the loopback server before the address is read, queues a success
    // answer, then connects. The connect is therefore the first request the server records, and
    // tests check conectada before going on.
    Pasarela() {
        Registro::writeProgramString(QStringLiteral("HOST_RELAY"), server.hostPort());
        // Turns the HOST_RELAY setting into the service address.
        db.Host = direccion_pasarela_datos();
        server.answer(200, kConectado);
        TDBParameters p;
        p.Alias = QStringLiteral("DEPOSITO");
        p.Tipo = BdWebData;
        // Only an alias and the relay type are set, yet the posted body still carries a fixed user
        // and password.
        conectada = db.Connect(p, QString());
    }
};

// Sample query answer. It declares ISO-8859-1 and holds a raw Latin-1 byte inside a name padded
// with spaces. The second row lists cant before nombre, spells NOMBRE in upper case, holds an
// escaped ampersand, and gives neither fecha nor monto. The date column's type is spelled "tDate".
const QByteArray kFilas =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
    "<answer><Fields>"
    "<f><FieldName>nombre</FieldName><FieldType>ftString</FieldType><FieldSize>40</FieldSize></f>"
    "<f><FieldName>cant</FieldName><FieldType>ftInteger</FieldType><FieldSize>0</FieldSize></f>"
    "<f><FieldName>fecha</FieldName><FieldType>tDate</FieldType><FieldSize>0</FieldSize></f>"
    "<f><FieldName>monto</FieldName><FieldType>ftFloat</FieldType><FieldSize>0</FieldSize></f>"
    "</Fields><Data>"
    "<row><v><FieldName>nombre</FieldName><FieldValue> PE\xd1"
    "AROL </FieldValue></v>"
    "<v><FieldName>cant</FieldName><FieldValue>-12</FieldValue></v>"
    "<v><FieldName>fecha</FieldName><FieldValue>20230928</FieldValue></v>"
    "<v><FieldName>monto</FieldName><FieldValue>1234.5</FieldValue></v></row>"
    "<row><v><FieldName>cant</FieldName><FieldValue>7</FieldValue></v>"
    "<v><FieldName>NOMBRE</FieldName><FieldValue>A&amp;B</FieldValue></v></row>"
    "</Data></answer>";

} // namespace

// Every connection here is steered through the HOST_RELAY and CA_FILE program settings, written
// with Registro::writeProgramString before the connect reads them.
class TestPasarelaDatos : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the request fields, the action and the exact bytes expected. Query lines are
    // form-encoded: a space becomes '+', each line ends in %0D%0A, and '$' is first written as the
    // reference &#036;, which is then percent-encoded. For example "select a" becomes
    // "select+a%0D%0A".
    void cuerpoDelPedido_data() {
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<int>("action");
        QTest::addColumn<QStringList>("query");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("dos lineas")
            << "DEPO"
            << "sysdba"
            << "quillbent" << int(DbActive) << QStringList{"select a", "from T"}
            << cuerpo("DEPO", "sysdba", "quillbent", "ACTIVE", "select+a%0D%0Afrom+T%0D%0A");
        QTest::newRow("signo de pesos")
            << "DEPO"
            << "u"
            << "p" << int(DbExecSql) << QStringList{"$"}
            << cuerpo("DEPO", "u", "p", "EXECSQL", "%26%23036%3B%0D%0A");
        // A connect with no query lines leaves the Query element empty, without a trailing CRLF.
        QTest::newRow("conexion sin consulta")
            << "DEPO"
            << "u"
            << "p" << int(DbConnect) << QStringList{} << cuerpo("DEPO", "u", "p", "CONNECT", "");
        // Letters, digits and !$'()*-.@_ are left as they are, apart from the '$' rule. '=' and
        // ';' are percent-encoded.
        QTest::newRow("caracteres sin codificar")
            << "A"
            << "u"
            << "p" << int(DbActive) << QStringList{"!$'()*-.@_ aZ9=;'x'"}
            << cuerpo("A", "u", "p", "ACTIVE", "!%26%23036%3B'()*-.@_+aZ9%3D%3B'x'%0D%0A");
        // A Latin-1 letter becomes a decimal reference, so ñ becomes &#241;, then percent-encoded.
        // Each character outside Latin-1, the emoji included, becomes a single '?' (%3F).
        QTest::newRow("letras latinas y fuera de Latin-1")
            << "A"
            << "u"
            << "p" << int(DbActive) << QStringList{QString::fromUtf8("ñ€😀")}
            << cuerpo("A", "u", "p", "ACTIVE", "%26%23241%3B%3F%3F%0D%0A");
        // Alias, user and password are XML-escaped rather than form-encoded. In the password, ñ
        // stays a raw Latin-1 byte while € becomes &#8364;.
        QTest::newRow("alias usuario y clave escapados")
            << "a&b</Alias>"
            << "<x>" << QString::fromUtf8("p'\"ñ€") << int(DbConnect) << QStringList{}
            << cuerpo("a&amp;b&lt;/Alias&gt;", "&lt;x&gt;", "p&apos;&quot;\xf1&#8364;", "CONNECT",
                      "");
    }

    void cuerpoDelPedido() {
        QFETCH(QString, alias);
        QFETCH(QString, user);
        QFETCH(QString, pass);
        QFETCH(int, action);
        QFETCH(QStringList, query);
        QFETCH(QByteArray, expected);
        TDBRequest r;
        r.Alias = alias;
        r.UserName = user;
        r.Password = pass;
        r.Query = query;
        // The stream starts non-empty to show that CreateRequest replaces its contents instead of
        // appending.
        QByteArray stream = "lo que habia";
        r.CreateRequest(static_cast<TDBAction>(action), stream);
        QCOMPARE(stream, expected);
    }

    void direccion_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("address");
        QTest::newRow("nombre") << "relay.example"
                                << "http://relay.example/ws/wsdata.exe";
        QTest::newRow("con puerto") << " 127.0.0.1:8080 "
                                    << "http://127.0.0.1:8080/ws/wsdata.exe";
        QTest::newRow("https") << "https://relay.example"
                               << "https://relay.example/ws/wsdata.exe";
        QTest::newRow("otro esquema") << "ftp://relay.example"
                                      << "";
        QTest::newRow("sin valor") << ""
                                   << "";
    }

    void direccion() {
        QFETCH(QString, host);
        QFETCH(QString, address);
        Registro::writeProgramString(QStringLiteral("HOST_RELAY"), host);
        QString error;
        QCOMPARE(direccion_pasarela_datos(&error), address);
        // The error text is filled exactly when no address can be built.
        QCOMPARE(error.isEmpty(), !address.isEmpty());
        // A newly built DBConn takes its Host from the same setting.
        QCOMPARE(DBConn().Host, address);
    }

    // Connect succeeds only on status 200 with an XML body whose Error element holds the number 0.
    // The element name is matched regardless of case and its value is trimmed. A DTD is refused
    // even when its entity would expand to 0.
    void conexion_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("connected");
        QTest::newRow("error 0") << 200 << QByteArray("<r><Error>0</Error></r>") << true;
        QTest::newRow("error 0 con blancos")
            << 200 << QByteArray("<?xml version=\"1.0\"?>\n<r>\n <error> 0 </error>\n</r>") << true;
        QTest::newRow("error 3") << 200 << QByteArray("<r><Error>3</Error></r>") << false;
        QTest::newRow("sin error") << 200 << QByteArray("<r><Otro>0</Otro></r>") << false;
        QTest::newRow("error no numerico") << 200 << QByteArray("<r><Error>x</Error></r>") << false;
        QTest::newRow("error vacio") << 200 << QByteArray("<r><Error/></r>") << false;
        QTest::newRow("cuerpo vacio") << 200 << QByteArray() << false;
        QTest::newRow("no es XML") << 200 << QByteArray("Error=0") << false;
        QTest::newRow("con DTD") << 200
                                 << QByteArray(
                                        "<!DOCTYPE r [<!ENTITY z \"0\">]><r><Error>&z;</Error></r>")
                                 << false;
        QTest::newRow("estado 500") << 500 << QByteArray("<r><Error>0</Error></r>") << false;
    }

    void conexion() {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(bool, connected);
        LoopbackHttpServer server;
        server.answer(status, answer);
        Registro::writeProgramString(QStringLiteral("HOST_RELAY"), server.hostPort());
        DBConn db;
        TDBParameters p;
        p.Alias = QStringLiteral("DEPO");
        p.Tipo = BdWebData;
        // The connect posts a body with the alias set and falls back to a fixed user and password.
        QCOMPARE(db.Connect(p, QString()), connected);
        // lastError is empty exactly when the connect succeeded.
        QCOMPARE(db.lastError().isEmpty(), connected);
        // Every case posts exactly one request, failures included.
        QCOMPARE(server.requests().size(), 1);
        const auto r = server.last();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.target, QByteArray("/ws/wsdata.exe"));
        QCOMPARE(r.body, cuerpo("DEPO", "sysdba", "quillbent", "CONNECT", ""));
    }

    // Over https:// the password goes only to a server whose certificate is trusted.
    void conexionHttps_data() {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("autofirmado") << false;
        QTest::newRow("firmado por la autoridad de prueba") << true;
    }
    void conexionHttps() {
        QFETCH(bool, trusted);
        using namespace testcerts;
        const Key caKey = makeKey();
        const Key key = makeKey();
        const Cert ca = makeCa(caKey.get(), "Autoridad de prueba");
        const Cert x = trusted ? makeServerCert(key.get(), "IP:127.0.0.1", ca.get(), caKey.get())
                               : makeServerCert(key.get(), "IP:127.0.0.1");
        QTemporaryDir dir;
        QVERIFY(writePem(dir.filePath("ca.pem"), ca.get()));
        // Only certificates signed by this file's authority are accepted. The setting is cleared
        // right after the connect so later tests don't inherit it.
        Registro::writeProgramString("CA_FILE", dir.filePath("ca.pem"));
        LoopbackHttpServer tls(x.get(), key.get());
        tls.answer(200, kConectado);
        // Points HOST_RELAY at the TLS server's https address.
        Registro::writeProgramString("HOST_RELAY", tls.url(QString()));
        DBConn db;
        TDBParameters p;
        p.Alias = QStringLiteral("DEPO");
        p.Password = QStringLiteral("secreta");
        p.Tipo = BdWebData;
        const bool connected = db.Connect(p, QString());
        Registro::writeProgramString("CA_FILE", QString());
        QCOMPARE(connected, trusted);
        // In the untrusted row the server records no request, so the body with the password is
        // never sent.
        QCOMPARE(tls.requests().size(), trusted ? 1 : 0);
        if (!trusted)
            QVERIFY(db.lastError().contains("No se pudo comunicar"));
    }

    // An empty HOST_RELAY makes the connect fail with an error that names the setting.
    void conexionSinServidor() {
        Registro::writeProgramString(QStringLiteral("HOST_RELAY"), QString());
        DBConn db;
        TDBParameters p;
        p.Alias = QStringLiteral("DEPO");
        p.Tipo = BdWebData;
        QVERIFY(!db.Connect(p, QString()));
        QVERIFY(db.lastError().contains("HOST_RELAY"));
    }

    void consultaCargaLasFilas() {
        Pasarela pas;
        QVERIFY(pas.conectada);
        pas.server.answer(200, kFilas);
        TQelQuery q(&pas.db);
        // Setting the query inactive and then active is what posts the ACTIVE request.
        q.SetActive(false);
        q.GetSql() << "select nombre, cant"
                   << "from T where x='$'";
        q.SetActive(true);
        // The comma is percent-encoded as %2C, and '$' follows the reference rule.
        QCOMPARE(pas.server.last().body,
                 cuerpo("DEPOSITO", "sysdba", "quillbent", "ACTIVE",
                        "select+nombre%2C+cant%0D%0Afrom+T+where+x%3D'%26%23036%3B'%0D%0A"));
        QVERIFY(q.GetActive());
        QVERIFY(!q.GetEof());
        QCOMPARE(q.GetRecordCount(), 2);
        // An upper-case name finds the column declared as 'nombre'. Surrounding spaces are kept,
        // and the Latin-1 byte is read as its character.
        QCOMPARE(q.FieldByName("NOMBRE").AsString(), QString::fromUtf8(" PEÑAROL "));
        QCOMPARE(q.FieldByName("cant").AsInteger(), -12);
        // The date value arrives as yyyyMMdd digits.
        QCOMPARE(q.FieldByName("fecha").AsDate(), QDate(2023, 9, 28));
        QCOMPARE(q.FieldByName("monto").AsFloat(), 1234.5);
        // Column names keep the case declared in the Fields part.
        QCOMPARE(q.GetFieldNames(), (QStringList{"nombre", "cant", "fecha", "monto"}));
        q.Next();
        // Values in the second row are matched by name whatever their order or case. fecha, which
        // is absent, gives a null date.
        QCOMPARE(q.FieldByName("nombre").AsString(), QStringLiteral("A&B"));
        QCOMPARE(q.FieldByName("cant").AsInteger(), 7);
        QVERIFY(q.FieldByName("fecha").AsDate().isNull());
        q.Next();
        QVERIFY(q.GetEof());
        // Unlike lookups on a data set copy, an unknown field on the query throws.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.FieldByName("otro"));

        const QList<TFieldDef> defs = q.GetFieldDefs();
        QCOMPARE(defs.size(), 4);
        // FieldSize is kept, and the declared "tDate" maps to ftDate.
        QCOMPARE(defs[0], (TFieldDef{"nombre", ftString, 40}));
        QCOMPARE(defs[2].DataType, ftDate);

        // A second answer replaces the columns of the first.
        pas.server.answer(200, "<a><Fields><f><FieldName>solo</FieldName><FieldType>ftWord"
                               "</FieldType></f></Fields><Data><r><v><FieldName>solo</FieldName>"
                               "<FieldValue>3</FieldValue></v></r></Data></a>");
        // Reopening sends a new request and loads the newly queued answer.
        q.SetActive(false);
        q.SetActive(true);
        // The columns of the first answer are gone, not merged with the new one.
        QCOMPARE(q.GetFieldNames(), QStringList{"solo"});
        QCOMPARE(q.FieldByName("solo").AsInteger(), 3);

        TQelMemTable copia;
        // The rows are copied into a separate table. The query keeps its own row, as the final
        // check shows.
        q.copio_a_memTable(copia);
        QVERIFY(copia.Active());
        QCOMPARE(copia.RecordCount(), 1);
        QCOMPARE(copia.FieldByName("solo").AsInteger(), 3);
        QCOMPARE(q.GetDataset()->RecordCount(), 1);
    }

    // Every case must throw on open and leave the query at Eof: a bad status, an empty body,
    // non-XML, a reported error, an unknown field type, or a value for a field that was never
    // declared.
    void respuestasDeConsultaRechazadas_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("estado 500") << 500 << kFilas;
        QTest::newRow("cuerpo vacio") << 200 << QByteArray();
        QTest::newRow("no es XML") << 200 << QByteArray("nombre;cant");
        QTest::newRow("informa un error") << 200 << QByteArray("<a><Error>9</Error></a>");
        QTest::newRow("tipo desconocido")
            << 200
            << QByteArray("<a><Fields><f><FieldName>b</FieldName><FieldType>ftBlob"
                          "</FieldType></f></Fields></a>");
        QTest::newRow("valor de un campo no declarado")
            << 200
            << QByteArray("<a><Fields/><Data><r><v><FieldName>b</FieldName><FieldValue>1"
                          "</FieldValue></v></r></Data></a>");
    }

    void respuestasDeConsultaRechazadas() {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        Pasarela pas;
        QVERIFY(pas.conectada);
        pas.server.answer(status, answer);
        TQelQuery q(&pas.db);
        q.GetSql() << "select b from T";
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.SetActive(true));
        QVERIFY(q.GetEof());
    }

    // An answer given as text is read as the characters it holds, whatever they are and
    // whatever encoding its declaration names.
    void respuestaComoTexto_data() {
        QTest::addColumn<QString>("declaracion");
        QTest::addColumn<QString>("valor");
        QTest::addColumn<QString>("leido");
        const QString iso = R"(<?xml version="1.0" encoding="ISO-8859-1"?>)";
        const QString utf8 = R"(<?xml version="1.0" encoding="UTF-8"?>)";
        const QString penarol = QString::fromUtf8("PEÑAROL");
        QTest::newRow("solo latin-1") << QString() << penarol << penarol;
        QTest::newRow("latin-1 y euro")
            << QString() << penarol + QString::fromUtf8(" €") << penarol + QString::fromUtf8(" €");
        QTest::newRow("declara ISO-8859-1") << iso << penarol << penarol;
        QTest::newRow("declara ISO-8859-1 y trae euro")
            << iso << QString::fromUtf8("5 €") << QString::fromUtf8("5 €");
        QTest::newRow("declara UTF-8") << utf8 << penarol << penarol;
        QTest::newRow("fuera del plano basico")
            << QString() << QString::fromUtf8("AÑO 😀") << QString::fromUtf8("AÑO 😀");
        // Entity and numeric character references are resolved.
        QTest::newRow("referencias y entidades")
            << QString() << "A&amp;B &#209;" << QString::fromUtf8("A&B Ñ");
        // Blanks at both ends of a value are kept.
        QTest::newRow("blancos de los extremos") << iso << " " + penarol + " "
                                                 << " " + penarol + " ";
    }

    void respuestaComoTexto() {
        QFETCH(QString, declaracion);
        QFETCH(QString, valor);
        QFETCH(QString, leido);
        DBConn db;
        db.tipo = BdWebData;
        TQelQuery q(&db);
        TQelMemTable t;
        // AddData reads an answer without any connection. Given a QString, the characters are
        // taken as they are and the encoding declaration has no effect.
        q.AddData(declaracion +
                      "<a><Fields><f><FieldName>n</FieldName><FieldType>ftString"
                      "</FieldType><FieldSize>40</FieldSize></f></Fields><Data><r><v>"
                      "<FieldName>n</FieldName><FieldValue>" +
                      valor + "</FieldValue></v></r></Data></a>",
                  t);
        QCOMPARE(t.RecordCount(), 1);
        QCOMPARE(t.FieldByName("n").AsString(), leido);
    }

    // An integer column's value that does not fit 32 bits is an error that names the column,
    // read from text and from the bytes the relay sends alike.
    void enteroQueNoCabe_data() {
        QTest::addColumn<QString>("valor");
        QTest::addColumn<bool>("cabe");
        QTest::addColumn<int>("leido");
        // The 32-bit limits are read exactly; one step past either limit is an error.
        QTest::newRow("el mayor") << "2147483647" << true << std::numeric_limits<int>::max();
        QTest::newRow("el menor") << "-2147483648" << true << std::numeric_limits<int>::min();
        QTest::newRow("uno mas que el mayor") << "2147483648" << false << 0;
        QTest::newRow("uno menos que el menor") << "-2147483649" << false << 0;
        QTest::newRow("veinticuatro cifras") << "999999999999999999999999" << false << 0;
        // A '$' prefix means hex. Eight digits read as the 32-bit pattern, so $FFFFFFFF gives -1,
        // while nine digits do not fit.
        QTest::newRow("hexadecimal de 32 bits") << "$FFFFFFFF" << true << -1;
        QTest::newRow("hexadecimal de 36 bits") << "$FFFFFFFFF" << false << 0;
        // An empty value reads as 0 and is not an error.
        QTest::newRow("vacio") << "" << true << 0;
    }

    void enteroQueNoCabe() {
        QFETCH(QString, valor);
        QFETCH(bool, cabe);
        QFETCH(int, leido);
        const QString answer =
            "<a><Fields><f><FieldName>nombre</FieldName><FieldType>ftString</FieldType></f>"
            "<f><FieldName>cantidad</FieldName><FieldType>ftInteger</FieldType></f></Fields>"
            "<Data><r><v><FieldName>nombre</FieldName><FieldValue>X</FieldValue></v>"
            "<v><FieldName>cantidad</FieldName><FieldValue>" +
            valor + "</FieldValue></v></r></Data></a>";
        DBConn db;
        db.tipo = BdWebData;
        TQelQuery q(&db);
        // Runs once with the text and once with its Latin-1 bytes, each time into a fresh table.
        for (const bool texto : {true, false}) {
            TQelMemTable t;
            const auto load = [&] {
                if (texto)
                    q.AddData(answer, t);
                else
                    q.AddData(answer.toLatin1(), t);
            };
            if (cabe) {
                load();
                QCOMPARE(t.FieldByName("cantidad").AsInteger(), leido);
                continue;
            }
            try {
                load();
                QFAIL("an integer that does not fit was read");
            } catch (const EDatabaseError& e) {
                // The message must name the column in quotes and quote the raw value.
                QVERIFY2(e.message().contains("'cantidad'") && e.message().contains(valor),
                         qPrintable(e.message()));
            }
            // A failed load leaves the table inactive, with no partial rows.
            QVERIFY(!t.Active());
        }
    }

    // An answer with no Fields and no Data is accepted without an exception, leaving the query at
    // Eof with no columns.
    void respuestaSinColumnasNiFilas() {
        Pasarela pas;
        pas.server.answer(200, "<a/>");
        TQelQuery q(&pas.db);
        q.GetSql() << "select b from T";
        q.SetActive(true);
        QVERIFY(q.GetEof());
        QVERIFY(q.GetFieldNames().isEmpty());
    }

    // On status 200, ExecSQL raises only when the body is XML with an Error other than 0. Free
    // text, an empty body, and documents without Error are returned as they are.
    void sentencias_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("raises");
        QTest::newRow("texto libre") << 200 << QByteArray("OK 1 fila") << false;
        QTest::newRow("vacio") << 200 << QByteArray() << false;
        QTest::newRow("error 0") << 200 << QByteArray("<r><Error>0</Error></r>") << false;
        QTest::newRow("documento sin error")
            << 200 << QByteArray("<r><Filas>1</Filas></r>") << false;
        QTest::newRow("error 7") << 200
                                 << QByteArray(
                                        "<r><Error>7</Error><Msg>tabla T no existe</Msg></r>")
                                 << true;
        QTest::newRow("estado 500") << 500 << QByteArray("OK") << true;
    }

    void sentencias() {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(bool, raises);
        Pasarela pas;
        QVERIFY(pas.conectada);
        pas.server.answer(status, answer);
        TQelQuery q(&pas.db);
        q.GetSql() << "delete from T";
        if (raises) {
            try {
                q.ExecSQL();
                QFAIL("no error raised");
            } catch (const EDatabaseError& e) {
                // The message carries the Msg text only for a 200 answer; for status 500 it isn't
                // checked.
                if (status == 200)
                    QVERIFY(e.message().contains("tabla T no existe"));
            }
        } else {
            // The body comes back as Latin-1 text.
            QCOMPARE(q.ExecSQL(), QString::fromLatin1(answer));
        }
        // The statement is posted whether or not the answer raises.
        QCOMPARE(pas.server.last().body,
                 cuerpo("DEPOSITO", "sysdba", "quillbent", "EXECSQL", "delete+from+T%0D%0A"));
    }

    // An update with no where clause is refused locally: ExecSQL returns empty and one report is
    // shown through the recorded dialogs.
    void updateSinWhereNoSeEnvia() {
        Pasarela pas;
        QVERIFY(pas.conectada);
        RecordingDialogs dialogs;
        TQelQuery q(&pas.db);
        q.GetSql() << "update T set a=1";
        QCOMPARE(q.ExecSQL(), QString());
        QCOMPARE(dialogs.reports.size(), 1);
        QCOMPARE(pas.server.requests().size(), 1); // the connect only
    }

    // Without a prior connect, both opening a query and running a statement throw.
    void consultaSinConexion() {
        DBConn db;
        db.tipo = BdWebData;
        TQelQuery q(&db);
        q.GetSql() << "select 1";
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.SetActive(true));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.ExecSQL());
    }

    // Smallint and Word fold into ftInteger. Names are matched case-sensitively, so "FTSTRING" is
    // unknown, as is any type not listed here.
    void tiposDeCampo_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        QTest::newRow("texto") << "ftString" << int(ftString);
        QTest::newRow("smallint") << "ftSmallint" << int(ftInteger);
        QTest::newRow("integer") << "ftInteger" << int(ftInteger);
        QTest::newRow("word") << "ftWord" << int(ftInteger);
        QTest::newRow("float") << "ftFloat" << int(ftFloat);
        QTest::newRow("currency") << "ftCurrency" << int(ftCurrency);
        QTest::newRow("fecha") << "tDate" << int(ftDate);
        QTest::newRow("hora") << "ftTime" << int(ftTime);
        QTest::newRow("fecha y hora") << "ftDateTime" << int(ftDateTime);
        QTest::newRow("otro") << "ftBlob" << int(ftUnknown);
        QTest::newRow("otra caja") << "FTSTRING" << int(ftUnknown);
    }

    void tiposDeCampo() {
        QFETCH(QString, name);
        QFETCH(int, type);
        QCOMPARE(int(Get_FieldTypeD(name)), type);
    }
};

QTEST_MAIN(TestPasarelaDatos)
#include "tst_PasarelaDatos.moc"
