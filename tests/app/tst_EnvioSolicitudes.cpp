// The send logic against a loopback relay on both engines: the answer cases as stored rows,
// failures that store nothing, the "?" replacement, the capture files, the certificate step.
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

namespace {

using Items = QList<QPair<QString, bool>>;

// Builds documents as the send does; once the document of request `tras` is built, another
// connection takes the row of request `fila` and holds it until rolled back.
std::function<QString(TSolAmparo&)> tomaFilaTras(DBConn* otra, int tras, int fila) {
    // The closure keeps its own copies of otra, tras and fila. It builds the document with a.DAE()
    // first and returns it unchanged, so the send gets the same document as without the hook. Only
    // the lock depends on which request is being built, and fila may name another request:
    // noSeGuardaNadaMasSePublica passes tras=dos and fila=uno.
    return [=](TSolAmparo& a) {
        const QString d = a.DAE();
        if (a.codigo == tras) {
            // The transaction is opened here and never closed by this helper. Each test that uses
            // it must call Rollback on otra before it expects the request's row to be written
            // again.
            otra->StartTransaction();
            // Writing estado onto itself changes no value, but the update still takes the writer's
            // lock on that row and holds it for the open transaction. The main connection's later
            // writes to the row then fail or wait.
            QSqlQuery(otra->SqlDatabase())
                .exec(QString("update AMP00001 set estado=estado where codigo=%1").arg(fila));
        }
        // The hook hands the built document back, so the send signs and posts it as usual. Only
        // the storing of the answer meets the lock.
        return d;
    };
}

// lstat reports a symbolic link's own mode rather than its target's, so a planted link is not
// mistaken for the capture file. The 07777 mask keeps the permission bits plus setuid, setgid and
// sticky. A missing path gives -1, which never equals 0600 or 0700.
int modo(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

// Each test slot below pairs with a _data slot whose rows QtTest runs one by one. Most tests build
// a fresh Entorno for the row's engine, queue answers on its loopback relay, prepare the
// certificate, call comienzo and only then call envio.
class TestEnvioSolicitudes : public PruebaDeEnvio {
    Q_OBJECT

private slots:
    // The rows show where a "?" becomes &#63;: only in element text. The declaration's own marks,
    // attribute values, comments, CDATA sections and processing instructions keep theirs.
    void reemplazo_data() {
        QTest::addColumn<QString>("entrada");
        QTest::addColumn<QString>("salida");
        QTest::newRow("text") << "<a>b?c</a>"
                              << "<a>b&#63;c</a>";
        QTest::newRow("declaration") << "<?xml version=\"1.0\"?><a>?</a>"
                                     << "<?xml version=\"1.0\"?><a>&#63;</a>";
        // The question marks here all belong to "<?" and "?>" of the declaration, and there is no
        // other text. The CRLF after the declaration is kept byte for byte.
        QTest::newRow("only the declaration's") << "<?xml version=\"1.0\"?>\r\n<a b=\"c\">d</a>"
                                                << "<?xml version=\"1.0\"?>\r\n<a b=\"c\">d</a>";
        QTest::newRow("no question mark") << "<a>b</a>"
                                          << "<a>b</a>";
        // A declaration with no closing "?>" still leaves the input unchanged, since the only "?"
        // belongs to its "<?".
        QTest::newRow("unclosed declaration") << "<?xml version=\"1.0\"<a>b</a>"
                                              << "<?xml version=\"1.0\"<a>b</a>";
        // The ">" inside the quoted attribute value does not end the tag. The "?" before it stays,
        // and only the element's content "?" is replaced.
        QTest::newRow("attribute") << "<a href=\"x?y>z\">?</a>"
                                   << "<a href=\"x?y>z\">&#63;</a>";
        QTest::newRow("comment and cdata") << "<a><!-- ? --><![CDATA[?]]>?</a>"
                                           << "<a><!-- ? --><![CDATA[?]]>&#63;</a>";
        QTest::newRow("processing instruction") << "<a><?pi x?>?</a>"
                                                << "<a><?pi x?>&#63;</a>";
        QTest::newRow("none") << "<a>sin</a>"
                              << "<a>sin</a>";
    }
    // Each row's input goes through reemplazo_interrogacion and must come out exactly as the
    // salida column.
    void reemplazo() {
        QFETCH(QString, entrada);
        QFETCH(QString, salida);
        QCOMPARE(reemplazo_interrogacion(entrada), salida);
    }

    // Each Items pair is an item's operation and a flag handed to env.solicitud. storedItems reads
    // back each item's operation and numerado after the send. In every row the operation comes
    // back empty and numerado decides the outcome. nroDespues of -1 means the result carries no
    // request number.
    void respuestas_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("nroAntes");
        QTest::addColumn<Items>("items");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("nroDespues");
        QTest::addColumn<QString>("stored");          // estado|YSaNroId|YSaTipReg
        QTest::addColumn<QStringList>("storedItems"); // operacion|numerado

        const QString engine = testenv::currentEngine();
        const Items nuevos = {{"", false}, {"", false}};
        // A new request (nroAntes 0) accepted with NRO_SA 120 ends in state 3, with number 120 and
        // both items numbered 1.
        QTest::newRow("numbered") << engine << 0 << nuevos
                                  << respuesta({aceptado({{"NRO_SA", "120"}})})
                                  << "Operación exitosa" << 120 << "3|120|"
                                  << QStringList{"|1", "|1"};
        // The reference name "nro_sa" in lower case and the value " 77" with a leading space still
        // yield 77. The OTRA reference ahead of it is passed over.
        QTest::newRow("unrelated reference then number")
            << engine << 0 << nuevos << respuesta({aceptado({{"OTRA", "5"}, {"nro_sa", " 77"}})})
            << "Operación exitosa" << 77 << "3|77|" << QStringList{"|1", "|1"};
        // A request that already holds number 450 gets the same number back. Its movements come
        // out numbered, the one marked "S" included.
        QTest::newRow("added movements numbered")
            << engine << 450 << Items{{"", true}, {"S", false}}
            << respuesta({aceptado({{"NRO_SA", "450"}})}) << "Operación exitosa" << 450 << "3|450|"
            << QStringList{"|1", "|1"};
        // An accepted release keeps the old number 5512 in the row but reports -1. The two "D"
        // items come out with numerado 0, while the one without an operation stays at 1.
        QTest::newRow("release accepted")
            << engine << 5512 << Items{{"D", true}, {"D", true}, {"", true}}
            << respuesta({aceptado({{"OTRA", "1"}})}) << "Movimiento desamparado correctamente"
            << -1 << "3|5512|" << QStringList{"|0", "|0", "|1"};
        // Here an accepted answer with only an unrelated reference returns the request to state 0,
        // number 0, with type A.
        QTest::newRow("returned to state 0")
            << engine << 0 << nuevos << respuesta({aceptado({{"OTRA", "1"}})})
            << "Eliminado correctamente" << -1 << "0|0|A" << QStringList{"|0", "|0"};
        // An accepted element with no references at all gives an empty status. The request stays
        // in state 9, so nothing is marked as sent.
        QTest::newRow("accepted without references")
            << engine << 0 << nuevos << respuesta({aceptado()}) << "" << -1 << "9|0|"
            << QStringList{"|0", "|0"};
        // An error element puts the request in state 4 with type A and leaves the items
        // unnumbered.
        QTest::newRow("error") << engine << 0 << nuevos << respuesta({error("12", "Falta dato")})
                               << "Con Errores" << -1 << "4|0|A" << QStringList{"|0", "|0"};
        // An error element with an empty code is skipped entirely. The outcome is the same as an
        // answer with no elements: state 9 and an empty status.
        QTest::newRow("empty code skipped")
            << engine << 0 << nuevos << respuesta({error("", "nada")}) << "" << -1 << "9|0|"
            << QStringList{"|0", "|0"};
        // With two elements, the accepted one at the end decides the status and the number, even
        // after the error before it.
        QTest::newRow("error then number: last element shows")
            << engine << 0 << nuevos
            << respuesta({error("12", "Falta dato"), aceptado({{"NRO_SA", "9"}})})
            << "Operación exitosa" << 9 << "3|9|" << QStringList{"|1", "|1"};
        // An answer without a Respuestas element is reported in the status, not as a failure. The
        // respuestas test checks !r.fallo on every row.
        QTest::newRow("no Respuestas")
            << engine << 0 << nuevos << QByteArray("<DAERespuesta><Otra/></DAERespuesta>")
            << "La respuesta no contiene Respuestas" << -1 << "9|0|" << QStringList{"|0", "|0"};
    }
    // The answer is queued on the relay before the send, and preparo_certificado must succeed
    // before comienzo and envio. The stored row is then compared through an engine-specific
    // concatenation: concat on MariaDB, || otherwise. coalesce turns a null YSaTipReg into "", so
    // an untyped row reads "3|120|".
    void respuestas() {
        QFETCH(QString, engine);
        QFETCH(int, nroAntes);
        QFETCH(Items, items);
        QFETCH(QByteArray, answer);
        QFETCH(QString, status);
        QFETCH(int, nroDespues);
        QFETCH(QString, stored);
        QFETCH(QStringList, storedItems);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        // The request starts in state 9, the state the rows expect to find again when the answer
        // changes nothing.
        const int code = env.solicitud("uno", 9, nroAntes, items);
        env.relay.answer(200, answer);

        TEnvioWS envio(env.objetos());
        QVERIFY(preparo_certificado(env.objetos()));
        envio.comienzo();
        const TEnvioWS::Resultado r = envio.envio(code);
        QVERIFY(r.cargado);
        QVERIFY2(!r.fallo, qPrintable(r.mensaje));
        QCOMPARE(r.respuesta, status);
        QCOMPARE(r.nroAmparo, qint64(nroDespues));
        // The two %1 and %2 arguments fill the column expression first and then the request code.
        QCOMPARE(env.valor(QString("select %1 from AMP00001 where codigo=%2")
                               .arg(env.fixture.isMariaDb()
                                        ? "concat(estado,'|',YSaNroId,'|',coalesce(YSaTipReg,''))"
                                        : "estado||'|'||YSaNroId||'|'||coalesce(YSaTipReg,'')")
                               .arg(code)),
                 stored);
        // Reloading through Cargo reads the items back from the database, not from the object the
        // send used.
        TSolAmparo loaded(env.db.get(), env.db.get());
        QVERIFY(loaded.Cargo(code));
        QStringList got;
        for (int i = 0; i < loaded.AmparoItems.Count(); ++i)
            got << loaded.AmparoItems.Get_Item(i)->Operacion + "|" +
                       QString::number(loaded.AmparoItems.Get_Item(i)->numerado);
        QCOMPARE(got, storedItems);
        // None of the answer cases opens an error box. Each outcome shows up only in the result
        // and in the stored row.
        QCOMPARE(dialogs.errors, QStringList());

        // What was posted is a signed AMPARO message that verifies.
        QCOMPARE(env.relay.requests().size(), 1);
        QVERIFY(env.relay.last().target.endsWith("/soap/asamparo.exe"));
        const QByteArray doc = documentoPublicado(env.relay.last());
        if (nroAntes == 0) // the issuing entity's name, with its "?", goes with a new request
            QVERIFY(doc.contains("Sur&#63;"));
        // Once documentoPublicado has extracted the posted document, it holds no raw "?" at all,
        // so every one was replaced before signing.
        QVERIFY(!doc.contains("?"));
        // verifico returns codigo 0 for a signature that verifies; salida is printed when it does
        // not.
        const Verificacion v = verifico(doc);
        QVERIFY2(v.codigo == 0, qPrintable(v.salida));
    }

    // An error answer with a long type and texts outside the Basic Multilingual Plane (sent as
    // character references, as the ISO-8859-1 answer must) is stored whole.
    void respuestaLargaFueraDelBmp_data() { testenv::addEngineColumn(); }
    // The numeric character references in the answer and the UTF-8 strings emoji and cjk name the
    // same characters, as the comparisons require. QString::left counts UTF-16 units, so each
    // character outside the Basic Multilingual Plane counts as two toward kAnchoTipoError.
    void respuestaLargaFueraDelBmp() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        const int code = env.solicitud("uno", 9, 0);
        Elemento e = error("104", "DESCRIPCION", "AYUDA");
        // The 300 'T's make the type longer than the stored width, so the stored value is compared
        // with its first kAnchoTipoError units.
        e.tipo = "Validaci&#243;n &#128512; " + QString(300, QChar('T'));
        QByteArray answer = respuesta({e});
        // The placeholders are swapped in the already-built answer bytes, so the references reach
        // the relay exactly as written here.
        answer.replace("DESCRIPCION", "Falta &#128512; y &#131072; en el dato");
        answer.replace("AYUDA", "Ayuda &#131072;");
        env.relay.answer(200, answer);
        TEnvioWS envio(env.objetos());
        QVERIFY(preparo_certificado(env.objetos()));
        envio.comienzo();
        QCOMPARE(envio.envio(code).respuesta, QString("Con Errores"));
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        const QString cjk = QString::fromUtf8("\xF0\xA0\x80\x80");
        const QString tipo = QString::fromUtf8("Validación ") + emoji + ' ' + QString(300, 'T');
        QCOMPARE(env.valor("select texto from AMP00006"),
                 "Falta " + emoji + " y " + cjk + " en el dato");
        QCOMPARE(env.valor("select tipo from AMP00006"), tipo.left(kAnchoTipoError));
        QCOMPARE(env.valor("select ayuda from AMP00008"), "Ayuda " + cjk);
        // Even with texts this long, an error answer leaves the request in state 4, like any other
        // error.
        QCOMPARE(env.valor("select estado from AMP00001 where codigo=" + QString::number(code)),
                 QString("4"));
    }

    // The authority's numbers run past an integer: a twelve-digit customs number is stored and
    // read back whole.
    void numeroDnaLargo_data() { testenv::addEngineColumn(); }
    // 999999999999 is far above the 32-bit limit of 2147483647. It is checked in three places: in
    // the result, as the column's text and after a fresh Cargo into YSaNroId.
    void numeroDnaLargo() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        const int code = env.solicitud("uno", 9, 0);
        env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "999999999999"}})}));
        TEnvioWS envio(env.objetos());
        QVERIFY(preparo_certificado(env.objetos()));
        envio.comienzo();
        const TEnvioWS::Resultado r = envio.envio(code);
        QVERIFY2(!r.fallo, qPrintable(r.mensaje));
        QCOMPARE(r.nroAmparo, Q_INT64_C(999999999999));
        QCOMPARE(env.valor("select YSaNroId from AMP00001 where codigo=" + QString::number(code)),
                 QString("999999999999"));
        TSolAmparo leida(env.db.get(), env.db.get());
        QVERIFY(leida.Cargo(code));
        QCOMPARE(leida.YSaNroId, Q_INT64_C(999999999999));
    }

    // A customs number that the request cannot hold is refused, not stored cut down.
    void numeroDnaDemasiadoGrande_data() {
        // The second row is exactly the largest signed 64-bit value, and it is refused too. So the
        // refusal is not just an overflow of qint64.
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("numero");
        QTest::newRow("twenty digits") << testenv::currentEngine() << "99999999999999999999";
        QTest::newRow("64-bit limit") << testenv::currentEngine() << "9223372036854775807";
    }
    // Here envio throws a std::exception whose text names the number instead of returning a failed
    // result. The row keeps state 9 and number 0.
    void numeroDnaDemasiadoGrande() {
        QFETCH(QString, engine);
        QFETCH(QString, numero);
        Entorno env(engine);
        QVERIFY(env.ok());
        const int code = env.solicitud("uno", 9, 0);
        env.relay.answer(200, respuesta({aceptado({{"NRO_SA", numero}})}));
        TEnvioWS envio(env.objetos());
        QVERIFY(preparo_certificado(env.objetos()));
        envio.comienzo();
        try {
            envio.envio(code);
            QFAIL("a customs number too large was taken");
        } catch (const std::exception& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(numero), e.what());
        }
        QCOMPARE(env.valor("select estado from AMP00001 where codigo=" + QString::number(code)),
                 QString("9"));
        QCOMPARE(env.valor("select YSaNroId from AMP00001 where codigo=" + QString::number(code)),
                 QString("0"));
        // Kept pending, it is told once more at the next send and then no longer stops one.
        QCOMPARE(envio.termino_envios_anteriores().filter(numero).size(), 1);
        // The second call's report no longer names the number. The count that follows still finds
        // one row with enviando_por set.
        QCOMPARE(envio.termino_envios_anteriores().filter(numero), QStringList());
        QCOMPARE(env.valor("select count(*) from AMP00001 where enviando_por is not null"),
                 QString("1"));
    }

    // The tests declared in this block are defined after the class. Their _data slots add only the
    // engine column.
    void sentenciasSinImportarItems_data() { testenv::addEngineColumn(); }
    void sentenciasSinImportarItems();

    void numerosDeMensajeSeguidos_data() { testenv::addEngineColumn(); }
    void numerosDeMensajeSeguidos();

    void contadorBloqueadoNoCuestaLaRespuesta_data() { testenv::addEngineColumn(); }
    void contadorBloqueadoNoCuestaLaRespuesta();

    void muchosErroresJuntos_data() { testenv::addEngineColumn(); }
    void muchosErroresJuntos();

    void variasDeUnaVez_data() { testenv::addEngineColumn(); }
    void variasDeUnaVez();

    void fallaAlArmarLaSiguiente_data() { testenv::addEngineColumn(); }
    void fallaAlArmarLaSiguiente();

    void documentoQueNoSeArma_data() { testenv::addEngineColumn(); }
    void documentoQueNoSeArma();

    void armadoQueFallaTrasReclamar_data() { testenv::addEngineColumn(); }
    void armadoQueFallaTrasReclamar();

    void noSeGuardaNadaMasSePublica_data() { testenv::addEngineColumn(); }
    void noSeGuardaNadaMasSePublica();

    void lineasDeError_data() { testenv::addEngineColumn(); }
    // Two requests are answered in queue order, the first with two errors and the second with one.
    // errores() adds up the error elements of the whole send: 2 + 1 = 3.
    void lineasDeError() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        const int uno = env.solicitud("uno", 9, 0);
        const int dos = env.solicitud("dos", 9, 0);
        QString larga;
        for (int i = 0; i < 45; ++i)
            larga += QStringLiteral("palabra%1 ").arg(i, 2, 10, QLatin1Char('0'));
        larga = larga.trimmed(); // 449 characters
        env.relay.queue({{200, respuesta({error("101", larga, "Ayuda uno", 3),
                                          error("102", QString(), "Ayuda dos")})},
                         {200, respuesta({error("103", "Otro error")})}});

        TEnvioWS envio(env.objetos());
        QVERIFY(preparo_certificado(env.objetos()));
        envio.comienzo();
        QCOMPARE(envio.envio(uno).respuesta, QString("Con Errores"));
        QCOMPARE(envio.envio(dos).respuesta, QString("Con Errores"));
        QCOMPARE(envio.errores(), 3);

        // The orden counter runs across the send: the first request's errors take 1 and 2, and the
        // second request's error takes 3.
        const QStringList lineas = env.columna(
            env.fixture.isMariaDb()
                ? "select concat(codigo,'|',orden,'|',error,'|',linea,'|',tipo,'|',tipo_error,'|',"
                  "coalesce(texto,'')) from AMP00006 order by codigo, orden, texto"
                : "select codigo||'|'||orden||'|'||error||'|'||linea||'|'||tipo||'|'||tipo_error||"
                  "'|'||coalesce(texto,'') from AMP00006 order by codigo, orden, texto");
        const QStringList piezas = cortoString(larga, 200);
        QCOMPARE(piezas.size(), 3);
        QStringList esperadas;
        for (const QString& p : piezas)
            esperadas << QString("%1|1|101|3|S|D|%2").arg(uno).arg(p);
        esperadas << QString("%1|2|102|0|S|D|").arg(uno);
        esperadas << QString("%1|3|103|0|S|D|Otro error").arg(dos);
        QCOMPARE(lineas, esperadas);
        // Help text is stored once per error in AMP00008, not once per piece. Error 103 has no
        // help, so it adds no row.
        QCOMPARE(env.columna(env.fixture.isMariaDb()
                                 ? "select concat(codigo,'|',orden,'|',linea,'|',tipo_error,'|',"
                                   "ayuda) from AMP00008 order by codigo, orden"
                                 : "select codigo||'|'||orden||'|'||linea||'|'||tipo_error||'|'||"
                                   "ayuda from AMP00008 order by codigo, orden"),
                 (QStringList{QString("%1|1|3|A|Ayuda uno").arg(uno),
                              QString("%1|2|0|A|Ayuda dos").arg(uno)}));
        QCOMPARE(env.columna("select estado from AMP00001 order by codigo"),
                 (QStringList{"4", "4"}));

        // The next well-formed answer replaces the stored lines.
        env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "33"}})}));
        // comienzo runs again before this send, as before the first. The accepted answer then
        // clears both tables for the request.
        envio.comienzo();
        QCOMPARE(envio.envio(uno).respuesta, QString("Operación exitosa"));
        QCOMPARE(env.valor(QString("select count(*) from AMP00006 where codigo=%1").arg(uno)),
                 QString("0"));
        QCOMPARE(env.valor(QString("select count(*) from AMP00008 where codigo=%1").arg(uno)),
                 QString("0"));
    }

    // Each failure case runs twice: alone, and as the first of a send of two. mensaje is matched
    // only as a prefix of the result's message.
    void fallas_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("caso");
        QTest::addColumn<QString>("mensaje");
        QTest::addColumn<bool>("deVarias"); // the first of a send of two
        const QString engine = testenv::currentEngine();
        for (const bool varias : {false, true}) {
            // The suffix keeps the row names of the second round distinct from the first, as
            // QtTest needs.
            const auto fila = [&](const char* nombre) -> QTestData& {
                return QTest::newRow(
                    qPrintable(QString(nombre) + (varias ? " (send of two)" : "")));
            };
            fila("not XML") << engine << 0 << "La respuesta no es un documento XML válido"
                            << varias;
            fila("relay down") << engine << 1 << "No se pudo enviar la solicitud uno" << varias;
            fila("status 500") << engine << 2 << "No se pudo enviar la solicitud uno" << varias;
            fila("unknown external signer")
                << engine << 3 << "No se pudo firmar la solicitud uno" << varias;
            fila("no relay configured")
                << engine << 4 << "No se pudo enviar la solicitud uno" << varias;
            fila("upload signer answers an error text")
                << engine << 5 << "No se pudo firmar la solicitud uno: El firmador externo 3"
                << varias;
        }
    }
    // Rows take a shared environment for the engine from m_entornos instead of building one. If
    // there is none, the row ends here without any check.
    void fallas() {
        QFETCH(QString, engine);
        QFETCH(int, caso);
        QFETCH(QString, mensaje);
        QFETCH(bool, deVarias);
        Entorno* entorno = m_entornos.para(engine);
        if (!entorno)
            return;
        Entorno& env = *entorno;
        const int code = env.solicitud("uno", 9, 0);
        const int dos = env.solicitud("dos", 9, 0);
        env.amparo->Cargo(code);
        // A stored error line from before lets the test show that a failed send neither clears nor
        // replaces the earlier lines.
        env.amparo->agrego_error(code, 1, "S", 7, "error anterior", "", "D", 0);
        std::unique_ptr<LoopbackHttpServer> caido;
        std::unique_ptr<LoopbackHttpServer> firmador;
        switch (caso) {
        case 0:
            env.relay.answer(200, "<html><body>Servicio no disponible</body>");
            break;
        case 1: { // a port where nothing listens any more
            // Starting a server and destroying it at once yields a loopback port that was just
            // free, so the send's connection there is refused.
            caido = std::make_unique<LoopbackHttpServer>();
            const QString host = caido->hostPort();
            caido.reset();
            Registro::writeProgramString("HOST_RELAY", host);
            break;
        }
        case 2:
            // A 500 status fails the send even though its body is a well-formed accepting answer.
            // The body is never interpreted.
            env.relay.answer(500, respuesta({aceptado({{"NRO_SA", "5"}})}));
            break;
        case 3:
            // With the external signer on and an id of 99, signing fails before anything reaches
            // the relay.
            env.configuracion->usar_firmador_externo = true;
            env.configuracion->Id_firmador_externo = 99;
            break;
        case 4:
            Registro::writeProgramString("HOST_RELAY", "");
            break;
        case 5:
            // The signer is a second loopback server that answers with an error text. The failure
            // message names signer 3.
            firmador = std::make_unique<LoopbackHttpServer>();
            firmador->answer(200, "ERROR: el certificado del firmador esta vencido");
            env.configuracion->usar_firmador_externo = true;
            env.configuracion->Id_firmador_externo = 3;
            env.configuracion->Addr_firmador_externo = firmador->url("/firmar");
            break;
        }
        TEnvioWS envio(env.objetos());
        QVERIFY(preparo_certificado(env.objetos()));
        envio.comienzo();
        TEnvioWS::Resultado r;
        if (deVarias) {
            // The send stops at the first: the second is neither posted nor reported.
            QList<qsizetype> vistas;
            // The callback gets each request's index in the list with its result. Only index 0
            // arrives, so the failure ends the send.
            envio.envio({code, dos}, [&](qsizetype i, const TEnvioWS::Resultado& x) {
                vistas << i;
                r = x;
            });
            QCOMPARE(vistas, QList<qsizetype>{0});
            for (const LoopbackHttpServer::Request& q : env.relay.requests())
                QVERIFY(!documentoPublicado(q).contains("CO-dos"));
            QCOMPARE(solicitudCampo(env, "estado", dos), QString("9"));
        } else {
            r = envio.envio(code);
        }
        QVERIFY(r.cargado);
        QVERIFY(r.fallo);
        QVERIFY2(r.mensaje.startsWith(mensaje), qPrintable(r.mensaje));
        QCOMPARE(r.nroAmparo, qint64(-1));
        // Nothing interpreted: state, number and the stored error lines stay.
        QCOMPARE(env.valor(QString("select estado from AMP00001 where codigo=%1").arg(code)),
                 QString("9"));
        QCOMPARE(env.valor(QString("select texto from AMP00006 where codigo=%1").arg(code)),
                 QString("error anterior"));
        // A signing failure stops the send before anything is posted to the relay.
        if (caso == 3 || caso == 5)
            QCOMPARE(env.relay.requests().size(), 0);
        // In a send of two the second document may be signed before the first one fails.
        if (caso == 5 && !deVarias)
            QCOMPARE(firmador->requests().size(), 1);
        // In a send of two the signer may be asked once or twice, so only that it was asked is
        // checked.
        if (caso == 5)
            QVERIFY(!firmador->requests().isEmpty());
    }

    // A SOAP signer that gives back the document unsigned: nothing is posted.
    void firmadorSoapSinFirma_data() { testenv::addEngineColumn(); }
    // The request starts in state 3 with number 4400. The signer's SOAP return holds, escaped, the
    // very document that was sent, with no signature added. That counts as a failure: the signer
    // was asked once, the relay never, and the state stays 3.
    void firmadorSoapSinFirma() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        const int code = env.solicitud("uno", 3, 4400);
        QVERIFY(env.amparo->Cargo(code));
        LoopbackHttpServer firmador;
        TEnvioImagenWS envio(env.objetos());
        // The build is replaced by a fixed document, so the signer's return can be compared
        // against known text.
        envio.armo_documento = [](TSolAmparo&, qint64, qint64) {
            return QStringLiteral("<DAE><Imagen>12</Imagen></DAE>");
        };
        firmador.answer(
            200, "<?xml version=\"1.0\"?><soapenv:Envelope "
                 "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
                 "<ns:firmarArchivoResponse xmlns:ns=\"urn:x\"><ns:return>&lt;DAE&gt;&lt;Imagen&gt;"
                 "12&lt;/Imagen&gt;&lt;/DAE&gt;</ns:return></ns:firmarArchivoResponse>"
                 "</soapenv:Body></soapenv:Envelope>");
        env.configuracion->usar_firmador_externo = true;
        env.configuracion->Id_firmador_externo = 1;
        env.configuracion->Addr_firmador_externo = firmador.url("/firma");
        envio.comienzo();
        const TEnvioImagenWS::Resultado r = envio.envio(12, 13);
        QCOMPARE(r.estado, TEnvioImagenWS::Resultado::Fallo);
        QVERIFY2(r.mensaje.contains("El firmador externo 1 no devolvió el documento firmado"),
                 qPrintable(r.mensaje));
        QCOMPARE(firmador.requests().size(), 1);
        QCOMPARE(env.relay.requests().size(), 0);
        QCOMPARE(env.valor(QString("select estado from AMP00001 where codigo=%1").arg(code)),
                 QString("3"));
    }

    void captura_data() { testenv::addEngineColumn(); }
    void captura() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        // The capture folder lies under XDG_RUNTIME_DIR, and privado::carpeta prepares it. The
        // check further down expects mode 0700.
        const QString dir = captura::carpeta();
        QVERIFY(dir.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
        QVERIFY(privado::carpeta(dir));
        for (const char* f : {"DAEAMPAROORI.xml", "DAEAMPARO.xml", "DAEAMPARORESP.xml"})
            QFile::remove(dir + "/" + f);
        // Captures are on for the sends of a comienzo made while ws.dat exists. Removing the file
        // after comienzo does not turn off this send's capture.
        QVERIFY(testcerts::writeBytes(dir + "/ws.dat", ""));
        // Someone else's file behind a link planted at a capture's name stays as it was.
        const QString victima = testenv::root() + "/victima.txt";
        QVERIFY(testcerts::writeBytes(victima, "intacto"));
        // The link sits at the answer's capture name and points at the victim file.
        QVERIFY(QFile::link(victima, dir + "/DAEAMPARORESP.xml"));
        const int code = env.solicitud("uno", 9, 0);
        const QByteArray answer = respuesta({aceptado({{"NRO_SA", "8"}})});
        env.relay.answer(200, answer);
        TEnvioWS envio(env.objetos());
        QVERIFY(preparo_certificado(env.objetos()));
        envio.comienzo();
        QFile::remove(dir + "/ws.dat"); // read when the command starts
        QCOMPARE(envio.envio(code).respuesta, QString("Operación exitosa"));
        auto bytes = [&](const char* f) {
            QFile file(dir + "/" + f);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
        };
        // DAEAMPAROORI.xml holds the built document with its certificate of origin, and
        // DAEAMPARO.xml holds exactly the bytes posted. Neither file is a link.
        QVERIFY(bytes("DAEAMPAROORI.xml").startsWith("<DAE"));
        QVERIFY(
            bytes("DAEAMPAROORI.xml").contains("<CertificadoOrigen>CO-uno</CertificadoOrigen>"));
        QCOMPARE(bytes("DAEAMPARO.xml"), documentoPublicado(env.relay.last()));
        // The victim's content is unchanged and the link is still a link, so the answer's capture
        // neither wrote through the link nor replaced it.
        QCOMPARE(testenv::fileBytes(victima), QByteArray("intacto"));
        QVERIFY(QFileInfo(dir + "/DAEAMPARORESP.xml").isSymLink());
        QCOMPARE(modo(dir), 0700);
        QCOMPARE(modo(dir + "/DAEAMPAROORI.xml"), 0600);
        QCOMPARE(modo(dir + "/DAEAMPARO.xml"), 0600);

        // Without the link, the answer is captured too.
        QFile::remove(dir + "/DAEAMPARORESP.xml");
        QVERIFY(testcerts::writeBytes(dir + "/ws.dat", ""));
        envio.comienzo();
        QCOMPARE(envio.envio(env.solicitud("dos", 9, 0)).respuesta, QString("Operación exitosa"));
        // The captured answer is the relay's body with "\r\n" appended.
        QCOMPARE(bytes("DAEAMPARORESP.xml"), answer + "\r\n");
        QCOMPARE(modo(dir + "/DAEAMPARORESP.xml"), 0600);
        QFile::remove(dir + "/ws.dat");
        for (const char* f : {"DAEAMPAROORI.xml", "DAEAMPARO.xml", "DAEAMPARORESP.xml"})
            QFile::remove(dir + "/" + f);
    }

    // The authority numbers the request but the database refuses to store it: the answer is
    // in a file of its own, and the error box names the number and that file.
    void aceptadaConBaseBloqueada_data() { testenv::addEngineColumn(); }
    // ejecuto_comando returns true here because this failure comes back in the result, not as a
    // raised error.
    void aceptadaConBaseBloqueada() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        const int code = env.solicitud("uno", 9, 0);
        const QByteArray answer = respuesta({aceptado({{"NRO_SA", "5001"}})});
        env.relay.answer(200, answer);
        std::unique_ptr<DBConn> otra = otraConexion(env);
        QVERIFY(otra);
        TEnvioWS envio(env.objetos());
        // Another connection takes the request's row once the document is built, and holds it
        // while the relay answers.
        envio.armo_documento = tomaFilaTras(otra.get(), code, code);
        QVERIFY(preparo_certificado(env.objetos()));
        envio.comienzo();
        RecordingDialogs dialogs;
        TEnvioWS::Resultado r;
        QVERIFY(ejecuto_comando([&] { r = envio.envio(code); }));
        // The rollback must come before termino_envios_anteriores; while the row stays locked, the
        // pending answer could not be stored.
        otra->Rollback();
        QVERIFY(r.fallo && r.sinGuardar);
        const QString box = r.mensaje;
        QVERIFY2(box.contains("La DNA aceptó la solicitud uno con el número de amparo 5001"),
                 qPrintable(box));
        const QString marca = "La respuesta de la DNA quedó guardada en ";
        QVERIFY2(box.contains(marca), qPrintable(box));
        // The file path is the text after the marker up to the next line break. For example,
        // "...guardada en /x/a.xml\nmore" gives "/x/a.xml".
        const QString archivo =
            box.mid(box.indexOf(marca) + marca.size()).section(QLatin1Char('\n'), 0, 0).trimmed();
        // The kept file holds the relay's answer byte for byte and is readable only by its owner.
        QCOMPARE(testenv::fileBytes(archivo), answer);
        QCOMPARE(modo(archivo), 0600);
        // Nothing half-stored: the request is still to be sent.
        QCOMPARE(env.valor(QString("select estado from AMP00001 where codigo=%1").arg(code)),
                 QString("9"));
        // Kept pending: stored once the database lets it.
        QCOMPARE(
            envio.termino_envios_anteriores().filter("solicitud uno: Operación exitosa").size(), 1);
        // The pending answer's outcome is state 3, the same as a direct accepted send.
        QCOMPARE(env.valor(QString("select estado from AMP00001 where codigo=%1").arg(code)),
                 QString("3"));
    }

    // comoAgregar rows expect the message followed by the folder and how to add a certificate. The
    // other row expects the message alone, compared whole.
    void certificado_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<QString>("mensaje");
        QTest::addColumn<bool>("comoAgregar"); // the box names the folder and how to add one
        const QString engine = testenv::currentEngine();
        QTest::newRow("not in store") << engine << "NADIE"
                                      << "No se encontro certificado Digital de NADIE\n"
                                      << true;
        QTest::newRow("no private key") << engine << "SOLO CERTIFICADO"
                                        << "Certificado no tiene clave privada" << false;
    }
    void certificado() {
        QFETCH(QString, engine);
        QFETCH(QString, nombre);
        QFETCH(QString, mensaje);
        QFETCH(bool, comoAgregar);
        Entorno env(engine);
        QVERIFY(env.ok());
        // writePem writes only the certificate, so "SOLO CERTIFICADO" sits in the store without
        // its private key.
        const testcerts::Key key = testcerts::makeKey(1024);
        const testcerts::Cert x =
            testcerts::makeCert(key.get(), {{"CN", "SOLO CERTIFICADO"}}, "77");
        QVERIFY(testcerts::writePem(TX509Certificate::StoreFolder() + "/solo.pem", x.get()));
        // The setting "CERT" plus kRuc names the certificate the send looks for. Each row sets it
        // to its own name.
        Registro::writeProgramString("CERT" + kRuc, nombre);
        RecordingDialogs dialogs;
        // A missing or unusable certificate makes preparo_certificado return false after exactly
        // one error box.
        QVERIFY(!preparo_certificado(env.objetos()));
        QCOMPARE(dialogs.errors.size(), 1);
        const QString box = dialogs.errors.first();
        if (comoAgregar) {
            QVERIFY2(box.startsWith(mensaje), qPrintable(box));
            QVERIFY2(box.contains("Los certificados se buscan en la carpeta " +
                                  TX509Certificate::StoreFolder() + ". Para agregar uno"),
                     qPrintable(box));
            QVERIFY(box.contains("chmod 600"));
        } else {
            QCOMPARE(box, mensaje);
        }
        QFile::remove(TX509Certificate::StoreFolder() + "/solo.pem");

        // An external signer needs no certificate.
        env.configuracion->usar_firmador_externo = true;
        // With the external signer on, preparation succeeds with the same setting and opens no new
        // box.
        QVERIFY(preparo_certificado(env.objetos()));
        QCOMPARE(dialogs.errors.size(), 1);
    }

    // A folder whose files cannot be used: the box names each and why, between the name
    // that was looked for and where certificates go.
    void certificadosQueNoSeUsan_data() { testenv::addEngineColumn(); }
    // The listing order is what the box shows: the damaged file, then the folder, then the expired
    // file.
    void certificadosQueNoSeUsan() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        const QString carpeta = TX509Certificate::StoreFolder();
        const testcerts::Key key = testcerts::makeKey(1024);
        // The validity runs from 20 days ago to one day ago, so the certificate has already
        // expired.
        const testcerts::Cert vencido =
            testcerts::makeCert(key.get(), {{"CN", "FIRMA"}}, "79", -20 * 86400, -86400);
        QVERIFY(testcerts::writeP12(carpeta + "/a-vencido.p12", vencido.get(), key.get(), "v"));
        QVERIFY(testcerts::writeBytes(carpeta + "/b-danado.pem", "-----BEGIN CERTIFICATE-----\n"));
        QVERIFY(QDir().mkpath(carpeta + "/c-carpeta.pfx"));
        // The guard removes the three entries on every way out of the test, including a failed
        // check.
        const auto limpio = qScopeGuard([carpeta] {
            QFile::remove(carpeta + "/a-vencido.p12");
            QFile::remove(carpeta + "/b-danado.pem");
            QDir(carpeta + "/c-carpeta.pfx").removeRecursively();
        });
        // Loading the expired file gives the ValidTo that the box prints in dd/MM/yyyy HH:mm.
        TX509Certificate leido;
        QVERIFY(leido.LoadFromPfx(carpeta + "/a-vencido.p12", ""));
        Registro::writeProgramString("CERT" + kRuc, "FIRMA");
        RecordingDialogs dialogs;
        QVERIFY(!preparo_certificado(env.objetos()));
        QCOMPARE(dialogs.errors.size(), 1);
        const QStringList lineas = dialogs.errors.first().split('\n');
        // The box has five lines: the name looked for, one line per unusable entry, and the folder
        // hint.
        QCOMPARE(lineas.size(), 5);
        QCOMPARE(lineas[0], QString("No se encontro certificado Digital de FIRMA"));
        QCOMPARE(lineas[1], "El archivo " + carpeta +
                                "/b-danado.pem no se usa: no es un certificado que se pueda "
                                "leer: está dañado o no es un certificado.");
        QCOMPARE(lineas[2], carpeta + "/c-carpeta.pfx es una carpeta, no un archivo de "
                                      "certificado; no se usa.");
        QCOMPARE(lineas[3], "El archivo " + carpeta +
                                "/a-vencido.p12 tiene el certificado de FIRMA, que venció el " +
                                leido.ValidTo().toString("dd/MM/yyyy HH:mm") + "; no se usa.");
        QVERIFY(lineas[4].startsWith("Los certificados se buscan en la carpeta " + carpeta));
    }

    // A signing key that others may read is not used; the box says how to mend it.
    void certificadoLegiblePorOtros_data() { testenv::addEngineColumn(); }
    void certificadoLegiblePorOtros() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        const testcerts::Key key = testcerts::makeKey(1024);
        const testcerts::Cert x = testcerts::makeCert(key.get(), {{"CN", "ABIERTO"}}, "78");
        const QString path = TX509Certificate::StoreFolder() + "/abierto.p12";
        QVERIFY(testcerts::writeP12(path, x.get(), key.get(), "abierto"));
        // Adding ReadOther on top of the permissions the file was written with is enough to refuse
        // it.
        QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFile::ReadOther));
        Registro::writeProgramString("CERT" + kRuc, "ABIERTO");
        RecordingDialogs dialogs;
        QVERIFY(!preparo_certificado(env.objetos()));
        // The file is removed before the checks, so a failing comparison does not leave a readable
        // key behind.
        QFile::remove(path);
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY(
            dialogs.errors.first().startsWith("No se encontro certificado Digital de ABIERTO\n"));
        // The suggested command quotes the path in single quotes.
        QVERIFY2(dialogs.errors.first().contains("chmod 600 '" + path + "'"),
                 qPrintable(dialogs.errors.first()));
    }
};

// A request of many items costs the statements of a request of one: the package types of its
// movements are read together, once for the check and the document, and the numbered items
// stored together; the office's row is read for every document.
void TestEnvioSolicitudes::sentenciasSinImportarItems() {
    // Forty movements, 1001 to 1040 of 2024, all with package type 'PAL', are inserted into
    // CARGA001 in one statement. exec returns an empty string when it succeeds.
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    QStringList movimientos;
    for (int i = 1; i <= 40; ++i)
        movimientos << QString("(%1, 2024, 'PAL', 0)").arg(1000 + i);
    QCOMPARE(env.fixture.exec("AMPARO", "insert into CARGA001 (movimiento, ano_mov, tipobulto, "
                                        "amparo) values " +
                                            movimientos.join(',')),
             QString());
    __linea linea(env.db.get());
    // The guard puts _linea back to nullptr on every way out, so later tests do not see this
    // object.
    _linea = &linea;
    const auto restauro = qScopeGuard([] { _linea = nullptr; });
    const int primero = env.solicitud("primero", 9, 0, Items{{"", false}});
    const int uno = env.solicitud("uno", 9, 0, Items{{"", false}});
    const int muchos = env.solicitud("muchos", 9, 0, Items(40, qMakePair(QString(), false)));
    env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "120"}})}));
    TEnvioWS envio(env.objetos());
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    QList<int> sentencias;
    QStringList todas;
    // Only uno's and muchos's statement counts are compared; primero's is collected but not
    // compared. Each send passes true, as when another request follows, so all three do the same
    // kind of work.
    for (int code : {primero, uno, muchos}) {
        int n = 0;
        // The tap sees every statement the send runs. It is removed after each send, so the counts
        // never include the checks.
        setStatementTap([&](const QString& t) {
            ++n;
            todas << t;
        });
        const TEnvioWS::Resultado r = envio.envio(code, true);
        setStatementTap({});
        QCOMPARE(r.respuesta, QString("Operación exitosa"));
        sentencias << n;
    }
    QCOMPARE(sentencias[2], sentencias[1]);
    // Three documents read CARGA005 three times, once each. The same holds for the package types,
    // whatever the number of items.
    QCOMPARE(todas.filter("CARGA005").size(), 3);
    // The check that every movement has a package type and the document ask the deposit once.
    QCOMPARE(todas.filter("tipobulto from CARGA001").size(), 3);
    QCOMPARE(
        env.columna(QString("select distinct unidad from AMP00002 where codigo=%1").arg(muchos)),
        QStringList{"PAL"});
    QCOMPARE(
        env.columna(QString("select distinct numerado from AMP00002 where codigo=%1").arg(muchos)),
        QStringList{"1"});
    QCOMPARE(env.valor(QString("select YSaNroId from AMP00001 where codigo=%1").arg(muchos)),
             QString("120"));
}

// When another request follows, its message number is taken with the outcome of the one
// before; a number taken so is used by the next document, whichever it is: no number is
// used twice and none is skipped.
void TestEnvioSolicitudes::numerosDeMensajeSeguidos() {
    // Trace of the counter: uno with true posts 1 and takes 2 ahead, so it stores 2. dos with
    // false posts the 2 taken ahead and takes none, so it stays 2. uno again takes 3. The posted
    // transactions run 1, 2, 3.
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    const int uno = env.solicitud("uno", 9, 0);
    const int dos = env.solicitud("dos", 9, 0);
    env.relay.answer(200, respuesta({error("12", "Falta dato")}));
    TEnvioWS envio(env.objetos());
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    QCOMPARE(envio.envio(uno, true).respuesta, QString("Con Errores"));
    QCOMPARE(env.valor("select mensaje from AMP00005"), QString("2"));
    QCOMPARE(envio.envio(dos, false).respuesta, QString("Con Errores"));
    QCOMPARE(env.valor("select mensaje from AMP00005"), QString("2"));
    // An error answer leaves the request sendable, so uno can go again.
    QCOMPARE(envio.envio(uno).respuesta, QString("Con Errores"));
    QCOMPARE(env.valor("select mensaje from AMP00005"), QString("3"));
    QCOMPARE(transacciones(env.relay),
             (QStringList{"MVD0000000001", "MVD0000000002", "MVD0000000003"}));
}

// A counter that cannot be taken with the outcome leaves the outcome stored, and the next
// document takes its own number.
void TestEnvioSolicitudes::contadorBloqueadoNoCuestaLaRespuesta() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    const int uno = env.solicitud("uno", 9, 0);
    const int dos = env.solicitud("dos", 9, 0);
    env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "77"}})}));
    // The first document's number was taken before: only the one taken ahead meets the fault.
    env.amparo->reservo_numero_de_mensaje(50);
    // The trigger makes every update of AMP00005 fail, so the number uno tries to take ahead
    // cannot be written. The trigger syntax differs by engine.
    QCOMPARE(
        env.fixture.exec("AMPARO",
                         env.fixture.isMariaDb()
                             ? "CREATE TRIGGER falla BEFORE UPDATE ON AMP00005 FOR EACH ROW SIGNAL "
                               "SQLSTATE '45000' SET MESSAGE_TEXT='falla de prueba'"
                             : "CREATE TRIGGER falla BEFORE UPDATE ON AMP00005 BEGIN SELECT "
                               "RAISE(ABORT, 'falla de prueba'); END"),
        QString());
    TEnvioWS envio(env.objetos());
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    const TEnvioWS::Resultado r = envio.envio(uno, true);
    QCOMPARE(r.respuesta, QString("Operación exitosa"));
    QCOMPARE(env.valor(QString("select estado from AMP00001 where codigo=%1").arg(uno)),
             QString("3"));
    QCOMPARE(env.valor(QString("select YSaNroId from AMP00001 where codigo=%1").arg(uno)),
             QString("77"));
    QCOMPARE(env.valor("select mensaje from AMP00005"), QString("0"));
    QCOMPARE(env.fixture.exec("AMPARO", "DROP TRIGGER falla"), QString());
    // With the trigger gone, dos takes its own number 1 from the counter, as the posted
    // transactions 50 and 1 show.
    QCOMPARE(envio.envio(dos).respuesta, QString("Operación exitosa"));
    QCOMPARE(transacciones(env.relay), (QStringList{"MVD0000000050", "MVD0000000001"}));
}

// The lines of an answer of many errors go in a statement per hundred lines, each as it would
// alone, quotes and all.
void TestEnvioSolicitudes::muchosErroresJuntos() {
    // The apostrophe in O'Neil tests the quoting inside a combined insert. 150 lines make two
    // inserts per table: 100 lines, then 50.
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    const int code = env.solicitud("uno", 9, 0);
    QList<Elemento> elementos;
    for (int i = 1; i <= 150; ++i)
        elementos << error(QString::number(1000 + i), QString("Error %1 de O'Neil").arg(i),
                           QString("Ayuda %1").arg(i), i);
    env.relay.answer(200, respuesta(elementos));
    TEnvioWS envio(env.objetos());
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    QStringList sentencias;
    // simplified() folds line breaks and leading spaces, so "^insert into" matches however the
    // statement is laid out.
    setStatementTap([&](const QString& t) { sentencias << t.simplified(); });
    const TEnvioWS::Resultado r = envio.envio(code);
    setStatementTap({});
    QCOMPARE(r.respuesta, QString("Con Errores"));
    QCOMPARE(sentencias.filter(QRegularExpression("^insert into AMP00006")).size(), 2);
    QCOMPARE(sentencias.filter(QRegularExpression("^insert into AMP00008")).size(), 2);
    const QString n = QString::number(code);
    QCOMPARE(env.valor("select count(*) from AMP00006 where codigo=" + n), QString("150"));
    QCOMPARE(env.valor("select count(*) from AMP00008 where codigo=" + n), QString("150"));
    QCOMPARE(env.valor("select texto from AMP00006 where orden=150 and codigo=" + n),
             QString("Error 150 de O'Neil"));
    // orden 101 is the first line of the second insert and still carries its own line number, 101.
    QCOMPARE(env.valor("select linea from AMP00006 where orden=101 and codigo=" + n),
             QString("101"));
    QCOMPARE(env.valor("select error from AMP00008 where orden=7 and codigo=" + n),
             QString("1007"));
    QCOMPARE(env.valor("select estado from AMP00001 where codigo=" + n), QString("4"));
}

// Several requests in one send: each answer is stored on the request that was posted for it,
// in order, message numbers follow one another, and a request that cannot be loaded is passed
// over in its place.
void TestEnvioSolicitudes::variasDeUnaVez() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    QList<int> codigos;
    const QStringList nombres{"uno", "dos", "tres", "cuatro"};
    for (const QString& n : nombres)
        codigos << env.solicitud(n, 9, 0);
    // Code 999999 has no request. Inserted at index 2, it makes a list of five codes for four
    // relay answers.
    codigos.insert(2, 999999);
    env.relay.queue({{200, respuesta({aceptado({{"NRO_SA", "101"}})})},
                     {200, respuesta({error("55", "Mal")})},
                     {200, respuesta({aceptado({{"NRO_SA", "103"}})})},
                     {200, respuesta({aceptado({{"NRO_SA", "104"}})})}});
    TEnvioWS envio(env.objetos());
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    QList<qsizetype> orden;
    QStringList respuestas;
    // The missing request is reported at its index with cargado false, shown as "-". It takes no
    // answer from the queue, so answer 103 goes to "tres" at index 3.
    envio.envio(codigos, [&](qsizetype i, const TEnvioWS::Resultado& r) {
        orden << i;
        respuestas << (r.cargado ? r.respuesta : "-");
    });
    QCOMPARE(orden, (QList<qsizetype>{0, 1, 2, 3, 4}));
    QCOMPARE(respuestas, (QStringList{"Operación exitosa", "Con Errores", "-", "Operación exitosa",
                                      "Operación exitosa"}));
    const QStringList esperadas{"3/101", "4/0", "3/103", "3/104"};
    const QList<int> reales{codigos[0], codigos[1], codigos[3], codigos[4]};
    for (int i = 0; i < reales.size(); ++i) {
        const QString estado = solicitudCampo(env, "estado", reales[i]);
        const QString numero = solicitudCampo(env, "YSaNroId", reales[i]);
        QCOMPARE(estado + "/" + numero, esperadas[i]);
    }
    QCOMPARE(env.valor("select count(*) from AMP00006 where codigo=" + QString::number(codigos[1])),
             QString("1"));
    QCOMPARE(transacciones(env.relay),
             (QStringList{"MVD0000000001", "MVD0000000002", "MVD0000000003", "MVD0000000004"}));
    // The counter ends at 4 after four posts, so the missing request took no message number.
    QCOMPARE(env.valor("select mensaje from AMP00005"), QString("4"));
    for (int i = 0; i < nombres.size(); ++i)
        QVERIFY(
            documentoPublicado(env.relay.requests()[i]).contains("CO-" + nombres[i].toLatin1()));
}

// A request cannot be built while another is on its way: the one posted is stored before the
// failure goes up, and nothing more is posted, though one more was built and signed.
void TestEnvioSolicitudes::fallaAlArmarLaSiguiente() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    const int uno = env.solicitud("uno", 9, 0);
    const int dos = env.solicitud("dos", 9, 0);
    const int tres = env.solicitud("tres", 9, 0);
    env.relay.queue({{200, respuesta({aceptado({{"NRO_SA", "77"}})})},
                     {200, respuesta({aceptado({{"NRO_SA", "78"}})})}});
    TEnvioWS envio(env.objetos());
    // The third build throws, after the first request was posted and the second was built and
    // signed.
    envio.armo_documento = [&](TSolAmparo& a) {
        if (a.codigo == tres)
            throw EDatabaseError("falla de prueba");
        return a.DAE();
    };
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    RecordingDialogs dialogs;
    QStringList respuestas;
    // ejecuto_comando returns false: the thrown error ends the command, and its text appears in
    // the single error box.
    QVERIFY(!ejecuto_comando([&] {
        envio.envio({uno, dos, tres}, [&](qsizetype i, const TEnvioWS::Resultado& r) {
            respuestas << QString("%1:%2").arg(i).arg(r.respuesta);
        });
    }));
    QCOMPARE(respuestas, QStringList{"0:Operación exitosa"});
    QCOMPARE(solicitudCampo(env, "YSaNroId", uno), QString("77"));
    for (int code : {dos, tres})
        QCOMPARE(solicitudCampo(env, "estado", code), QString("9"));
    // The second queued answer is never used. Only message 1 was posted, and dos and tres stay in
    // state 9.
    QCOMPARE(transacciones(env.relay), QStringList{"MVD0000000001"});
    QCOMPARE(dialogs.errors.size(), 1);
    QVERIFY2(dialogs.errors.first().contains("falla de prueba"),
             qPrintable(dialogs.errors.first()));
}

// A document that cannot be built stops the send at its request, after the one before it is
// stored; nothing behind it is built, so no message number is taken for it.
void TestEnvioSolicitudes::documentoQueNoSeArma() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    const int uno = env.solicitud("uno", 9, 0);
    const int dos = env.solicitud("dos", 9, 0);
    const int tres = env.solicitud("tres", 9, 0);
    const int cuatro = env.solicitud("cuatro", 9, 0);
    env.relay.queue({{200, respuesta({aceptado({{"NRO_SA", "77"}})})}});
    TEnvioWS envio(env.objetos());
    // An empty document for dos is a build failure. Its message says the company's configuration
    // is missing.
    envio.armo_documento = [&](TSolAmparo& a) { return a.codigo == dos ? QString() : a.DAE(); };
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    QStringList resultados;
    envio.envio({uno, dos, tres, cuatro}, [&](qsizetype i, const TEnvioWS::Resultado& r) {
        resultados << QString("%1:%2").arg(i).arg(r.fallo ? r.mensaje : r.respuesta);
    });
    // The send stops at dos: tres and cuatro are never reported.
    QCOMPARE(resultados,
             (QStringList{"0:Operación exitosa", "1:No se pudo armar el documento de la solicitud "
                                                 "dos: falta la configuración de la empresa"}));
    // Trace: uno posts message 1, and dos takes 2 before its build fails, so the counter reads 2
    // while only 1 went out. No row is left with enviando_por set.
    QCOMPARE(transacciones(env.relay), QStringList{"MVD0000000001"});
    // The request is claimed, and its number taken, before its document is built.
    QCOMPARE(env.valor("select mensaje from AMP00005"), QString("2"));
    QCOMPARE(env.valor(QString("select count(*) from AMP00001 where enviando_por is not null")),
             QString("0"));
    for (int code : {dos, tres, cuatro})
        QCOMPARE(solicitudCampo(env, "estado", code), QString("9"));
}

// A document whose build stops after it took its number, and so claimed the request, gives
// the claim back: the request is not left "on its way" for other stations.
void TestEnvioSolicitudes::armadoQueFallaTrasReclamar() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    const int uno = env.solicitud("uno", 9, 0);
    TEnvioWS envio(env.objetos());
    // The build runs DAE(), which takes the message number and claims the request, and then
    // throws.
    envio.armo_documento = [](TSolAmparo& a) -> QString {
        a.DAE();
        throw EDatabaseError(QStringLiteral("falla tras el número"));
    };
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    QString error;
    // The error is not caught by envio. It reaches the caller with its message unchanged, and the
    // callback is never run.
    try {
        QStringList resultados;
        envio.envio(QList<int>{uno},
                    [&](qsizetype, const TEnvioWS::Resultado& r) { resultados << r.respuesta; });
    } catch (const EDatabaseError& e) {
        error = e.message();
    }
    QCOMPARE(error, QString("falla tras el número"));
    QVERIFY(env.relay.requests().isEmpty());
    QCOMPARE(solicitudCampo(env, "estado", uno), QString("9"));
    // Both claim columns are back to null, and reclamo_de reports no claim for the request.
    QCOMPARE(env.valor(QString("select count(*) from AMP00001 where codigo=%1 and "
                               "enviando_por is null and enviando_desde is null")
                           .arg(uno)),
             QString("1"));
    QVERIFY(!env.objetos().amparo->reclamo_de(uno).existe());
}

// A request posted but not stored stops the send before the next one is posted, whatever
// was already done for it.
void TestEnvioSolicitudes::noSeGuardaNadaMasSePublica() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    const int uno = env.solicitud("uno", 9, 0);
    const int dos = env.solicitud("dos", 9, 0);
    env.relay.queue({{200, respuesta({aceptado({{"NRO_SA", "5001"}})})},
                     {200, respuesta({aceptado({{"NRO_SA", "5002"}})})}});
    std::unique_ptr<DBConn> otra = otraConexion(env);
    QVERIFY(otra);
    TEnvioWS envio(env.objetos());
    // Another connection takes the first request's row once the second's document is built,
    // before the first is posted, and keeps it past every try to store the answer.
    envio.armo_documento = tomaFilaTras(otra.get(), dos, uno);
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    RecordingDialogs dialogs;
    QList<TEnvioWS::Resultado> resultados;
    QVERIFY(ejecuto_comando([&] {
        // Only one result arrives: uno's. It is marked failed and unsaved, and dos is neither
        // posted nor reported.
        envio.envio({uno, dos}, [&](qsizetype, const auto& r) { resultados << r; });
    }));
    otra->Rollback();
    QCOMPARE(env.relay.requests().size(), 1);
    QCOMPARE(resultados.size(), 1);
    QVERIFY(resultados.first().fallo && resultados.first().sinGuardar);
    QVERIFY2(resultados.first().mensaje.contains(
                 "La DNA aceptó la solicitud uno con el número de amparo 5001"),
             qPrintable(resultados.first().mensaje));
    QVERIFY(resultados.first().mensaje.contains("La respuesta de la DNA quedó guardada en "));
    for (int code : {uno, dos})
        QCOMPARE(solicitudCampo(env, "estado", code), QString("9"));

    // The row free again, the answer kept pending is stored before anything else is sent.
    envio.armo_documento = [](TSolAmparo& a) { return a.DAE(); };
    // (Answers that earlier tests of this run left pending are refused by their own claims.)
    const QStringList avisos =
        envio.termino_envios_anteriores().filter("solicitud uno: Operación exitosa");
    // The first call stores uno's pending answer, which leaves it in state 3 with number 5001. The
    // second call no longer reports it.
    QCOMPARE(avisos.size(), 1);
    QVERIFY2(avisos.first().startsWith("Se guardó la respuesta pendiente de la DNA a la "
                                       "solicitud uno: Operación exitosa"),
             qPrintable(avisos.first()));
    QCOMPARE(solicitudCampo(env, "estado", uno) + "/" + solicitudCampo(env, "YSaNroId", uno),
             QString("3/5001"));
    QCOMPARE(envio.termino_envios_anteriores().filter("solicitud uno: Operación exitosa"),
             QStringList());
    // Storing the pending answer posts nothing: the relay still has its single request.
    QCOMPARE(env.relay.requests().size(), 1);
}

// ---- the send's protocol --------------------------------------------------------------------

QTEST_MAIN(TestEnvioSolicitudes)
#include "tst_EnvioSolicitudes.moc"
