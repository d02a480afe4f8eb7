// The send window driven by its object names against both engines and a loopback relay that
// answers scripted documents: outcomes in the rows and in the stored requests, "Limpiar Envios",
// the pop-up marks.
#include "EnvioFixture.h"
#include "ListViewEx.h"
#include "RecordingDialogs.h"
#include "VentanaEnvio.h"
#include "VentanaErrores.h"
#include "WidgetText.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <signal.h>

using namespace envio;

namespace {

// A request of a case: its number before and its items as (operation, numbered).
struct Pedido {
    int nro = 0;
    QList<QPair<QString, bool>> items = {{QString(), false}};
};

using Pedidos = QList<Pedido>;
using Respuestas = QList<QPair<int, QByteArray>>;

QString nombre(int i) {
    return QStringLiteral("sol%1").arg(i + 1);
}

const QString kCambiada = QStringLiteral("cambió en otra estación");
// What a row or a box says of a request that another station's send holds.
const QString kEnviandose = QStringLiteral("se está enviando a la DNA desde la estación ");

// The certificate-of-origin numbers of the documents the relay received, in order.
QStringList certificadosPublicados(const LoopbackHttpServer& relay) {
    static const QRegularExpression cert(QStringLiteral("<CertificadoOrigen>([^<]*)<"));
    QStringList out;
    for (const LoopbackHttpServer::Request& r : relay.requests())
        out << cert.match(QString::fromLatin1(documentoPublicado(r))).captured(1);
    return out;
}

QStringList respuestas(const TfrmEnvioWS& w) {
    QStringList out;
    for (int i = 0; i < 3; ++i)
        out << testenv::rowWithCaption(*w.lista(), nombre(i))->text(5);
    return out;
}

} // namespace

class TestVentanaEnvio : public QObject {
    Q_OBJECT

    std::unique_ptr<TfrmEnvioWS> ventana(Entorno& env) {
        auto w = std::make_unique<TfrmEnvioWS>(env.objetos());
        w->cargo_form();
        return w;
    }

private slots:
    void layout() {
        Entorno env(testenv::currentEngine());
        QVERIFY(env.ok());
        auto w = ventana(env);
        QCOMPARE(w->windowTitle(), QString("Envio de Solicitud de Amparo"));
        QTreeWidgetItem* h = w->lista()->headerItem();
        QStringList cols;
        for (int i = 0; i < h->columnCount(); ++i)
            cols << h->text(i);
        QCOMPARE(cols, (QStringList{"Nombre", "Cert Origen", "Fecha", "Tipo", "Nro Amparo",
                                    "Respuesta"}));
        QStringList menu;
        for (QAction* a : w->menu()->actions())
            menu << (a->isSeparator() ? "-" : a->text());
        QCOMPARE(menu, (QStringList{"Marcar como Alta", "Marcar como Baja", "-", "Marcar todos",
                                    "Desmarcar todos", "-", "Errores"}));
        for (const char* b : {"SpeedButton1", "enviar", "Cancelar"})
            QVERIFY(w->findChild<QPushButton*>(b));
    }

    void enviar_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<Pedidos>("pedidos");
        QTest::addColumn<Respuestas>("respuestas");
        QTest::addColumn<QStringList>("columnaRespuesta");
        QTest::addColumn<QStringList>("columnaNro");
        QTest::addColumn<QStringList>("estados");
        QTest::addColumn<QStringList>("errores"); // codigo-order|orden|linea per stored line
        QTest::addColumn<QString>("aviso");

        const QString e = testenv::currentEngine();
        QString larga;
        for (int i = 0; i < 30; ++i)
            larga += QStringLiteral("descripcion%1 ").arg(i, 2, 10, QLatin1Char('0'));

        QTest::newRow("numbered") << e << Pedidos{{}}
                                  << Respuestas{{200, respuesta({aceptado({{"NRO_SA", "120"}})})}}
                                  << QStringList{"Operación exitosa"} << QStringList{"120"}
                                  << QStringList{"3"} << QStringList{} << "";
        QTest::newRow("three answers")
            << e << Pedidos{{}, {}, {}}
            << Respuestas{{200, respuesta({aceptado({{"NRO_SA", "120"}})})},
                          {200, respuesta({error("55", "Mal")})},
                          {200, respuesta({aceptado()})}}
            << QStringList{"Operación exitosa", "Con Errores", ""} << QStringList{"120", "0", "0"}
            << QStringList{"3", "4", "9"} << QStringList{"2|1|0"} << "";
        QTest::newRow("release accepted")
            << e << Pedidos{{5512, {{"D", true}, {"", true}}}}
            << Respuestas{{200, respuesta({aceptado({{"OTRA", "x"}})})}}
            << QStringList{"Movimiento desamparado correctamente"} << QStringList{"5512"}
            << QStringList{"3"} << QStringList{} << "";
        QTest::newRow("returned to state 0")
            << e << Pedidos{{}} << Respuestas{{200, respuesta({aceptado({{"OTRA", "x"}})})}}
            << QStringList{"Eliminado correctamente"} << QStringList{"0"} << QStringList{"0"}
            << QStringList{} << "";
        QTest::newRow("pieces and orders across requests")
            << e << Pedidos{{}, {}}
            << Respuestas{{200, respuesta({error("101", larga.trimmed(), "ayuda", 3),
                                           error("102", "Segundo")})},
                          {200, respuesta({error("103", "Tercero")})}}
            << QStringList{"Con Errores", "Con Errores"} << QStringList{"0", "0"}
            << QStringList{"4", "4"} << QStringList{"1|1|3", "1|1|3", "1|1|3", "1|2|0", "2|3|0"}
            << "";
        QTest::newRow("answer not XML stops the command")
            << e << Pedidos{{}, {}} << Respuestas{{200, "Internal error <b>"}}
            << QStringList{"La respuesta no es un documento XML válido", ""}
            << QStringList{"0", "0"} << QStringList{"9", "9"} << QStringList{}
            << "La respuesta no es un documento XML válido";
        QTest::newRow("relay answers 503")
            << e << Pedidos{{}} << Respuestas{{503, respuesta({aceptado({{"NRO_SA", "1"}})})}}
            << QStringList{"No se pudo enviar la solicitud sol1"} << QStringList{"0"}
            << QStringList{"9"} << QStringList{} << "No se pudo enviar la solicitud sol1";
    }

    // A send that stopped gives "Enviar" back: pressed again once the relay answers, it sends
    // what was not answered, and only that. "<relay>" in an answer stands for the relay's address,
    // known only once the test runs.
    void enviarDeNuevo_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("relayParado");
        QTest::addColumn<Respuestas>("primera");
        QTest::addColumn<QStringList>("respuestasPrimera");
        QTest::addColumn<QStringList>("nrosFinales");
        QTest::addColumn<int>("publicadas");
        const QString e = testenv::currentEngine();
        QTest::newRow("relay stopped, then started")
            << e << true << Respuestas{}
            << QStringList{"No se pudo enviar la solicitud sol1: No se pudo comunicar con el relay "
                           "de intercambio en <relay> (ajuste HOST_RELAY): no está en marcha o la "
                           "dirección no es la correcta. Detalle: "}
            << QStringList{"120"} << 1;
        QTest::newRow("second of two refused by the relay")
            << e << false
            << Respuestas{{200, respuesta({aceptado({{"NRO_SA", "119"}})})}, {503, "ocupado"}}
            << QStringList{"Operación exitosa",
                           "No se pudo enviar la solicitud sol2: Respondió el relay de "
                           "intercambio en <relay> (ajuste HOST_RELAY) con el estado HTTP 503"}
            << QStringList{"119", "120"} << 3;
    }
    void enviarDeNuevo() {
        QFETCH(QString, engine);
        QFETCH(bool, relayParado);
        QFETCH(Respuestas, primera);
        QFETCH(QStringList, respuestasPrimera);
        QFETCH(QStringList, nrosFinales);
        QFETCH(int, publicadas);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        for (int i = 0; i < respuestasPrimera.size(); ++i)
            env.solicitud(nombre(i), 9, 0);
        ClosedPort parado;
        const QString direccion = relayParado ? parado.hostPort() : env.relay.hostPort();
        Registro::writeProgramString(QStringLiteral("HOST_RELAY"), direccion);
        env.relay.queue(primera);

        auto w = ventana(env);
        w->findChild<QAction*>("Marcartodos1")->trigger();
        QTest::mouseClick(w->botonEnviar(), Qt::LeftButton);
        for (int i = 0; i < respuestasPrimera.size(); ++i) {
            const QString texto = w->lista()->topLevelItem(i)->text(5);
            const QString esperada = QString(respuestasPrimera[i]).replace("<relay>", direccion);
            QVERIFY2(texto.startsWith(esperada), qPrintable(texto));
        }
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY2(dialogs.errors[0] ==
                     w->lista()->topLevelItem(respuestasPrimera.size() - 1)->text(5),
                 qPrintable(dialogs.errors[0]));
        QVERIFY(w->botonEnviar()->isEnabled());

        Registro::writeProgramString(QStringLiteral("HOST_RELAY"), env.relay.hostPort());
        env.relay.queue({{200, respuesta({aceptado({{"NRO_SA", "120"}})})}});
        QTest::mouseClick(w->botonEnviar(), Qt::LeftButton);
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY(!w->botonEnviar()->isEnabled());
        QCOMPARE(env.relay.requests().size(), publicadas);
        for (int i = 0; i < nrosFinales.size(); ++i) {
            QTreeWidgetItem* row = w->lista()->topLevelItem(i);
            QCOMPARE(row->text(5), QString("Operación exitosa"));
            QCOMPARE(row->text(4).trimmed(), nrosFinales[i]);
            QCOMPARE(env.valor(QString("select YSaNroId from AMP00001 where codigo=%1")
                                   .arg(TListViewEx::itemData(row).toInt())),
                     nrosFinales[i]);
        }
    }
    void enviar() {
        QFETCH(QString, engine);
        QFETCH(Pedidos, pedidos);
        QFETCH(Respuestas, respuestas);
        QFETCH(QStringList, columnaRespuesta);
        QFETCH(QStringList, columnaNro);
        QFETCH(QStringList, estados);
        QFETCH(QStringList, errores);
        QFETCH(QString, aviso);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        for (int i = 0; i < pedidos.size(); ++i)
            env.solicitud(nombre(i), 9, pedidos[i].nro, pedidos[i].items);
        env.solicitud("preparandose", 0, 0);
        env.relay.queue(respuestas);

        auto w = ventana(env);
        QCOMPARE(w->lista()->topLevelItemCount(), pedidos.size());
        w->findChild<QAction*>("Marcartodos1")->trigger();
        QTest::mouseClick(w->findChild<QPushButton*>("enviar"), Qt::LeftButton);
        // A send that stopped may be made again from the same window.
        QCOMPARE(w->botonEnviar()->isEnabled(), !aviso.isEmpty());
        // The hourglass of the send goes away however the send ended.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

        // Answers go out in list order: the expectations are by position in the list.
        QList<int> enLista;
        for (int i = 0; i < pedidos.size(); ++i) {
            QTreeWidgetItem* row = w->lista()->topLevelItem(i);
            enLista << TListViewEx::itemData(row).toInt();
            const QString texto = row->text(5);
            QVERIFY2(columnaRespuesta[i].isEmpty() ? texto.isEmpty()
                                                   : texto.startsWith(columnaRespuesta[i]),
                     qPrintable(texto));
            QCOMPARE(row->text(4).trimmed(), columnaNro[i]);
            QCOMPARE(
                env.valor(QString("select estado from AMP00001 where codigo=%1").arg(enLista[i])),
                estados[i]);
        }
        QStringList stored;
        const QString orden = " from AMP00006 order by codigo, orden, texto";
        const QStringList cods = env.columna("select codigo" + orden);
        const QStringList ords = env.columna("select orden" + orden);
        const QStringList lins = env.columna("select linea" + orden);
        for (int i = 0; i < cods.size(); ++i)
            stored
                << QString("%1|%2|%3").arg(enLista.indexOf(cods[i].toInt())).arg(ords[i], lins[i]);
        stored.sort();
        QStringList esperados;
        for (const QString& x : errores) {
            const QStringList p = x.split('|');
            esperados << QString("%1|%2|%3").arg(p[0].toInt() - 1).arg(p[1], p[2]);
        }
        esperados.sort();
        QCOMPARE(stored, esperados);
        if (!errores.isEmpty()) {
            const QStringList textos =
                env.columna("select texto from AMP00006 order by codigo, orden, texto");
            for (const QString& t : textos)
                QVERIFY(t.size() <= 200);
        }
        if (aviso.isEmpty())
            QCOMPARE(dialogs.errors, QStringList());
        else
            QVERIFY2(dialogs.errors.size() == 1 && dialogs.errors[0].startsWith(aviso),
                     qPrintable(dialogs.errors.join(" / ")));

        // Every posted document is a signed document that verifies.
        for (const LoopbackHttpServer::Request& r : env.relay.requests()) {
            const Verificacion v = verifico(documentoPublicado(r));
            QVERIFY2(v.codigo == 0, qPrintable(v.salida));
        }
        QVERIFY(!env.relay.requests().isEmpty());
    }

    void limpiarEnvios_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("confirma");
        QTest::newRow("OK") << testenv::currentEngine() << true;
        QTest::newRow("No") << testenv::currentEngine() << false;
    }
    void limpiarEnvios() {
        QFETCH(QString, engine);
        QFETCH(bool, confirma);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        dialogs.answer = confirma;
        const int sinNumero = env.solicitud("sin numero", 9, 0);
        const int numerada = env.solicitud("numerada", 9, 5512, {{"S", false}});
        const int queda = env.solicitud("queda", 9, 0);
        auto w = ventana(env);
        QCOMPARE(testenv::rowWithCaption(*w->lista(), "numerada")->text(4), QString("    5512"));
        QCOMPARE(testenv::rowWithCaption(*w->lista(), "numerada")->text(3), QString("Agrega Mov."));
        QCOMPARE(testenv::rowWithCaption(*w->lista(), "sin numero")->text(3), QString("Amparo"));
        TListViewEx::setChecked(testenv::rowWithCaption(*w->lista(), "sin numero"), true);
        TListViewEx::setChecked(testenv::rowWithCaption(*w->lista(), "numerada"), true);
        QTest::mouseClick(w->findChild<QPushButton*>("SpeedButton1"), Qt::LeftButton);
        QCOMPARE(dialogs.confirmations,
                 QStringList{"¿Quiere eliminar de los envios todos los marcados?"});
        auto estado = [&](int c) {
            return env.valor(QString("select estado from AMP00001 where codigo=%1").arg(c));
        };
        if (confirma) {
            QCOMPARE(estado(sinNumero), QString("0"));
            QCOMPARE(estado(numerada), QString("3"));
            QCOMPARE(w->lista()->topLevelItemCount(), 1);
            QCOMPARE(w->lista()->topLevelItem(0)->text(0), QString("queda"));
        } else {
            QCOMPARE(estado(sinNumero), QString("9"));
            QCOMPARE(estado(numerada), QString("9"));
            QCOMPARE(w->lista()->topLevelItemCount(), 3);
        }
        QCOMPARE(estado(queda), QString("9"));
    }

    void conexionPerdidaEntreAperturas_data() { testenv::addEngineColumn(); }
    // The server drops the program's connection between two openings of the window (a
    // restart while the station was idle): the second opening lists the requests to send,
    // with no error.
    void conexionPerdidaEntreAperturas() {
        QFETCH(QString, engine);
        if (engine != "mariadb")
            QSKIP("an embedded database has no connection to lose");
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        env.solicitud("primera", 9, 0);
        env.solicitud("numerada", 9, 5512, {{"S", false}});
        const QStringList filas = testenv::columnTexts(*ventana(env)->lista());
        QCOMPARE(filas.size(), 2);
        QCOMPARE(env.fixture.killConnection(env.db.get()), QString());
        auto w = ventana(env);
        QCOMPARE(dialogs.errors, QStringList());
        QCOMPARE(testenv::columnTexts(*w->lista()), filas);
        QCOMPARE(testenv::rowWithCaption(*w->lista(), "numerada")->text(4), QString("    5512"));
    }

    void marcas_data() { testenv::addEngineColumn(); }
    void marcas() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        const int sinNumero = env.solicitud("sin numero", 9, 0);
        const int numerada = env.solicitud("numerada", 9, 77, {{"S", false}});
        env.solicitud("otra", 3, 12);
        auto w = ventana(env);
        QCOMPARE(w->lista()->topLevelItemCount(), 2);
        auto registro = [&](int c) {
            return env.valor(QString("select estado from AMP00001 where codigo=%1").arg(c)) + "|" +
                   env.valor(QString("select coalesce(YSaTipReg,'') from AMP00001 where codigo=%1")
                                 .arg(c));
        };

        // Nothing selected: the marks do nothing.
        w->findChild<QAction*>("MarcarcomoAlta1")->trigger();
        w->findChild<QAction*>("Errores1")->trigger();
        QCOMPARE(registro(sinNumero), QString("9|"));

        // "Marcar como Baja" on a request without number: nothing.
        w->lista()->setCurrentItem(testenv::rowWithCaption(*w->lista(), "sin numero"));
        w->findChild<QAction*>("MarcarcomoBaja1")->trigger();
        QCOMPARE(registro(sinNumero), QString("9|"));
        QCOMPARE(w->lista()->topLevelItemCount(), 2);

        // "Marcar como Alta": state 0, "A", every request listed with an empty "Tipo".
        w->findChild<QAction*>("MarcarcomoAlta1")->trigger();
        QCOMPARE(registro(sinNumero), QString("0|A"));
        QCOMPARE(w->lista()->topLevelItemCount(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(w->lista()->topLevelItem(i)->text(3), QString());

        // On a numbered request "Alta" does nothing and "Baja" asks for the release.
        w->lista()->setCurrentItem(testenv::rowWithCaption(*w->lista(), "numerada"));
        w->findChild<QAction*>("MarcarcomoAlta1")->trigger();
        QCOMPARE(registro(numerada), QString("9|"));
        w->findChild<QAction*>("MarcarcomoBaja1")->trigger();
        QCOMPARE(registro(numerada), QString("9|B"));

        w->findChild<QAction*>("Marcartodos1")->trigger();
        for (int i = 0; i < w->lista()->topLevelItemCount(); ++i)
            QVERIFY(TListViewEx::isChecked(w->lista()->topLevelItem(i)));
        w->findChild<QAction*>("Desmarcartodos1")->trigger();
        for (int i = 0; i < w->lista()->topLevelItemCount(); ++i)
            QVERIFY(!TListViewEx::isChecked(w->lista()->topLevelItem(i)));
        QCOMPARE(dialogs.errors, QStringList());
    }

    // Two stations list the same requests and press "Enviar" at once: the second presses it
    // while the first builds the document of its row `tras`, which it has claimed. Each request
    // is posted once, by the station that claimed it first.
    void dosEstacionesALaVez_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("tras");
        const QString e = testenv::currentEngine();
        QTest::newRow("before the first") << e << 0;
        QTest::newRow("before the second") << e << 1;
        QTest::newRow("before the last") << e << 2;
    }
    void dosEstacionesALaVez() {
        QFETCH(QString, engine);
        QFETCH(int, tras);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        for (int i = 0; i < 3; ++i)
            env.solicitud(nombre(i), 9, 0);
        env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "120"}})}));
        OtraEstacion estacion;
        QVERIFY(estacion.ok());
        auto primera = ventana(env);
        TfrmEnvioWS segunda(estacion.objetos());
        segunda.cargo_form();
        primera->findChild<QAction*>("Marcartodos1")->trigger();
        segunda.findChild<QAction*>("Marcartodos1")->trigger();
        int armados = 0;
        primera->envio().armo_documento = [&](TSolAmparo& a) {
            if (armados++ == tras)
                QTest::mouseClick(segunda.botonEnviar(), Qt::LeftButton);
            return a.DAE();
        };
        QTest::mouseClick(primera->botonEnviar(), Qt::LeftButton);
        QCOMPARE(dialogs.errors, QStringList());

        QStringList enviadas = certificadosPublicados(env.relay);
        enviadas.sort();
        QCOMPARE(enviadas, (QStringList{"CO-sol1", "CO-sol2", "CO-sol3"}));
        const QStringList de1 = respuestas(*primera), de2 = respuestas(segunda);
        for (int i = 0; i < 3; ++i) {
            const QString& gano = i <= tras ? de1[i] : de2[i];
            const QString& perdio = i <= tras ? de2[i] : de1[i];
            QCOMPARE(gano, QString("Operación exitosa"));
            QVERIFY2((perdio.contains(kCambiada) || perdio.contains(kEnviandose)) &&
                         perdio.contains(nombre(i)),
                     qPrintable(perdio));
        }
        QCOMPARE(env.columna("select distinct estado from AMP00001"), QStringList{"3"});
    }

    // A window whose list was read before another station sent those requests posts none of
    // them, whatever that send came to, and each row says why; requests that the other send
    // claimed ahead and never posted, as it stopped, are still its to send.
    void listaLeidaAntes_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<Respuestas>("otra");   // what the relay answers the other station
        QTest::addColumn<int>("publicadas");    // by the other station
        QTest::addColumn<QStringList>("vieja"); // the rows of the window read before
        const QString e = testenv::currentEngine();
        QTest::newRow("numbered") << e
                                  << Respuestas{{200, respuesta({aceptado({{"NRO_SA", "120"}})})}}
                                  << 3 << QStringList{kCambiada, kCambiada, kCambiada};
        QTest::newRow("with errors") << e << Respuestas{{200, respuesta({error("55", "Mal")})}} << 3
                                     << QStringList{kCambiada, kCambiada, kCambiada};
        // The relay refused it: nothing reached the authority, the claim went back.
        QTest::newRow("relay fails")
            << e << Respuestas{{503, "no disponible"}} << 1
            << QStringList{"Operación exitosa", "Operación exitosa", "Operación exitosa"};
    }
    void listaLeidaAntes() {
        QFETCH(QString, engine);
        QFETCH(Respuestas, otra);
        QFETCH(int, publicadas);
        QFETCH(QStringList, vieja);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        QList<int> codigos;
        for (int i = 0; i < 3; ++i)
            codigos << env.solicitud(nombre(i), 9, 0);
        OtraEstacion estacion;
        QVERIFY(estacion.ok());
        auto w = ventana(env);
        w->findChild<QAction*>("Marcartodos1")->trigger();
        {
            TfrmEnvioWS antes(estacion.objetos());
            antes.cargo_form();
            antes.findChild<QAction*>("Marcartodos1")->trigger();
            env.relay.answer(otra.first().first, otra.first().second);
            QTest::mouseClick(antes.botonEnviar(), Qt::LeftButton);
        }
        QCOMPARE(env.relay.requests().size(), publicadas);
        auto guardada = [&](int i) {
            return env.valor(
                       QString("select estado from AMP00001 where codigo=%1").arg(codigos[i])) +
                   "/" +
                   env.valor(
                       QString("select YSaNroId from AMP00001 where codigo=%1").arg(codigos[i]));
        };
        QStringList guardadas;
        for (int i = 0; i < 3; ++i)
            guardadas << guardada(i);

        env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "999"}})}));
        QTest::mouseClick(w->botonEnviar(), Qt::LeftButton);
        QStringList enviadas = certificadosPublicados(env.relay).mid(publicadas);
        QStringList esperadas;
        for (int i = 0; i < 3; ++i) {
            const QString r = respuestas(*w)[i];
            if (vieja[i] == kCambiada) {
                QVERIFY2(r.contains(kCambiada) && r.contains(nombre(i)), qPrintable(r));
                QCOMPARE(guardada(i), guardadas[i]);
            } else {
                QCOMPARE(r, vieja[i]);
                QCOMPARE(guardada(i), QString("3/999"));
                esperadas << "CO-" + nombre(i);
            }
        }
        QCOMPARE(enviadas, esperadas);
        // Only the other station's own failure, if any, was shown.
        QCOMPARE(dialogs.errors.size(), publicadas == 1 ? 1 : 0);
    }

    // A send that stopped at a failure of the relay leaves its rows able to send again from
    // the same window: what this station claimed is not another station's change.
    void otraVezTrasFalla_data() { testenv::addEngineColumn(); }
    void otraVezTrasFalla() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        for (int i = 0; i < 3; ++i)
            env.solicitud(nombre(i), 9, 0);
        auto w = ventana(env);
        w->findChild<QAction*>("Marcartodos1")->trigger();
        env.relay.answer(503, "no disponible");
        w->enviarClick();
        QCOMPARE(env.relay.requests().size(), 1);
        env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "120"}})}));
        w->enviarClick();
        QCOMPARE(respuestas(*w),
                 (QStringList{"Operación exitosa", "Operación exitosa", "Operación exitosa"}));
        QCOMPARE(certificadosPublicados(env.relay),
                 (QStringList{"CO-sol1", "CO-sol1", "CO-sol2", "CO-sol3"}));
        QCOMPARE(dialogs.errors.size(), 1);
    }

    // After "Marcar como Alta" and "Marcar como Baja" the list holds every request: the rows
    // ticked are posted as they are, a numbered request's release on purpose.
    void valorQueNoCabe_data() { testenv::addEngineColumn(); }
    // A request whose quantity another system set beyond what its document holds: its row says
    // so in Spanish and it is not posted; the rows after it go out.
    void valorQueNoCabe() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        for (int i = 0; i < 3; ++i)
            env.solicitud(nombre(i), 9, 0);
        QCOMPARE(env.fixture.exec("AMPARO", "update AMP00002 set cantidad=1e308 where codigo in "
                                            "(select codigo from AMP00001 where nombre='sol2')"),
                 QString());
        env.relay.queue({{200, respuesta({aceptado({{"NRO_SA", "101"}})})},
                         {200, respuesta({aceptado({{"NRO_SA", "103"}})})}});
        auto w = ventana(env);
        w->findChild<QAction*>("Marcartodos1")->trigger();
        QTest::mouseClick(w->botonEnviar(), Qt::LeftButton);
        QCOMPARE(dialogs.errors, QStringList());
        QCOMPARE(respuestas(*w),
                 (QStringList{"Operación exitosa",
                              "No se envió: la cantidad del ítem 1 es 1e+308, que no cabe en su "
                              "campo del documento",
                              "Operación exitosa"}));
        QCOMPARE(certificadosPublicados(env.relay), (QStringList{"CO-sol1", "CO-sol3"}));
        QCOMPARE(env.valor("select estado from AMP00001 where nombre='sol2'"), QString("9"));
    }

    void marcadasSeEnvian_data() { testenv::addEngineColumn(); }
    void marcadasSeEnvian() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        const int nueva = env.solicitud("nueva", 9, 0);
        const int numerada = env.solicitud("numerada", 3, 5512, {{"D", true}, {"", true}});
        env.solicitud("otra", 3, 12);
        env.relay.answer(200, respuesta({aceptado({{"OTRA", "x"}})}));
        auto w = ventana(env);
        QCOMPARE(w->lista()->topLevelItemCount(), 1);
        w->lista()->setCurrentItem(testenv::rowWithCaption(*w->lista(), "nueva"));
        w->findChild<QAction*>("MarcarcomoAlta1")->trigger();
        w->lista()->setCurrentItem(testenv::rowWithCaption(*w->lista(), "numerada"));
        w->findChild<QAction*>("MarcarcomoBaja1")->trigger();
        QCOMPARE(w->lista()->topLevelItemCount(), 3);
        TListViewEx::setChecked(testenv::rowWithCaption(*w->lista(), "nueva"), true);
        TListViewEx::setChecked(testenv::rowWithCaption(*w->lista(), "numerada"), true);
        QTest::mouseClick(w->botonEnviar(), Qt::LeftButton);
        QCOMPARE(dialogs.errors, QStringList());

        QCOMPARE(env.relay.requests().size(), 2);
        QMap<QString, QByteArray> documentos;
        for (const LoopbackHttpServer::Request& r : env.relay.requests()) {
            const QByteArray d = documentoPublicado(r);
            documentos.insert(d.contains("CO-numerada") ? "numerada" : "nueva", d);
        }
        QVERIFY(documentos.value("numerada").contains("<TipoRegistro>B</TipoRegistro>"));
        QVERIFY(documentos.value("nueva").contains("<TipoRegistro>A</TipoRegistro>"));
        QCOMPARE(testenv::rowWithCaption(*w->lista(), "numerada")->text(5),
                 QString("Movimiento desamparado correctamente"));
        QCOMPARE(testenv::rowWithCaption(*w->lista(), "nueva")->text(5),
                 QString("Eliminado correctamente"));
        QCOMPARE(env.valor(QString("select YSaNroId from AMP00001 where codigo=%1").arg(numerada)),
                 QString("5512"));
        QCOMPARE(env.valor(QString("select estado from AMP00001 where codigo=%1").arg(nueva)),
                 QString("0"));
    }

    void limpiarTrasOtroEnvio_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("otra"); // sent by another station, else from this window
        const QString e = testenv::currentEngine();
        QTest::newRow("numbered by another station") << e << true;
        QTest::newRow("sent from this window") << e << false;
    }
    // "Limpiar Envios" on a row whose request was numbered after the list was read: sent from
    // another station it is refused and the request keeps its number and state; sent from this
    // same window the row follows what its send stored, and the request stays numbered.
    void limpiarTrasOtroEnvio() {
        QFETCH(QString, engine);
        QFETCH(bool, otra);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        const int codigo = env.solicitud(nombre(0), 9, 0);
        env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "120"}})}));
        auto w = ventana(env);
        QTreeWidgetItem* fila = testenv::rowWithCaption(*w->lista(), nombre(0));
        TListViewEx::setChecked(fila, true);
        OtraEstacion estacion;
        QVERIFY(estacion.ok());
        if (otra) {
            TfrmEnvioWS otraVentana(estacion.objetos());
            otraVentana.cargo_form();
            otraVentana.findChild<QAction*>("Marcartodos1")->trigger();
            QTest::mouseClick(otraVentana.botonEnviar(), Qt::LeftButton);
            TListViewEx::setChecked(fila, true);
        } else {
            QTest::mouseClick(w->botonEnviar(), Qt::LeftButton);
            QCOMPARE(fila->text(5), QString("Operación exitosa"));
        }
        QCOMPARE(env.relay.requests().size(), 1);
        QTest::mouseClick(w->findChild<QPushButton*>("SpeedButton1"), Qt::LeftButton);
        if (otra) {
            QCOMPARE(dialogs.errors.size(), 1);
            QVERIFY2(dialogs.errors.first().contains(kCambiada),
                     qPrintable(dialogs.errors.first()));
            // Named as the operator knows it, not by its internal code.
            QVERIFY2(dialogs.errors.first().startsWith("La solicitud " + nombre(0) + " "),
                     qPrintable(dialogs.errors.first()));
        } else {
            QCOMPARE(dialogs.errors, QStringList());
        }
        QCOMPARE(env.valor(QString("select estado from AMP00001 where codigo=%1").arg(codigo)),
                 QString("3"));
        QCOMPARE(env.valor(QString("select YSaNroId from AMP00001 where codigo=%1").arg(codigo)),
                 QString("120"));
    }

    // A window that lists and sends while the other station's post is on its way (its answer
    // in, not yet stored): the row says the request is being sent from another station, its
    // send refuses it with that text, and the request is posted once.
    void enCaminoDesdeOtraEstacion_data() { testenv::addEngineColumn(); }
    void enCaminoDesdeOtraEstacion() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        const int codigo = env.solicitud(nombre(0), 9, 0);
        env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "120"}})}));
        OtraEstacion estacion;
        QVERIFY(estacion.ok());
        auto primera = ventana(env);
        primera->findChild<QAction*>("Marcartodos1")->trigger();
        QString listada;
        QString respondida;
        primera->envio().antes_de_guardar = [&](int) {
            TfrmEnvioWS segunda(estacion.objetos());
            segunda.cargo_form();
            listada = testenv::rowWithCaption(*segunda.lista(), nombre(0))->text(5);
            segunda.findChild<QAction*>("Marcartodos1")->trigger();
            QTest::mouseClick(segunda.botonEnviar(), Qt::LeftButton);
            respondida = testenv::rowWithCaption(*segunda.lista(), nombre(0))->text(5);
        };
        QTest::mouseClick(primera->botonEnviar(), Qt::LeftButton);
        QCOMPARE(dialogs.errors, QStringList());
        QVERIFY2(listada.startsWith("Enviándose desde ") && !listada.contains("esta estación"),
                 qPrintable(listada));
        QVERIFY2(respondida.startsWith("La solicitud sol1 " + kEnviandose), qPrintable(respondida));
        QCOMPARE(env.relay.requests().size(), 1);
        QCOMPARE(testenv::rowWithCaption(*primera->lista(), nombre(0))->text(5),
                 QString("Operación exitosa"));
        QCOMPARE(env.valor(QString("select estado from AMP00001 where codigo=%1").arg(codigo)),
                 QString("3"));
        // The outcome stored, the claim is over for every station.
        QCOMPARE(env.valor(QString("select coalesce(enviando_desde,0) from AMP00001 where "
                                   "codigo=%1")
                               .arg(codigo)),
                 QString("0"));
    }

    // A second window lists and sends while the first is sending two requests: the first is
    // claimed and being signed, the second claimed and being built. The second window leaves
    // both (being sent from another station): each request is posted once.
    void listaMientrasOtraEnvia_data() { testenv::addEngineColumn(); }
    void listaMientrasOtraEnvia() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        for (int i = 0; i < 2; ++i)
            env.solicitud(nombre(i), 9, 0);
        env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "120"}})}));
        OtraEstacion estacion;
        QVERIFY(estacion.ok());
        auto primera = ventana(env);
        primera->findChild<QAction*>("Marcartodos1")->trigger();
        TfrmEnvioWS segunda(estacion.objetos());
        int armados = 0;
        primera->envio().armo_documento = [&](TSolAmparo& a) {
            if (armados++ == 1) {
                segunda.cargo_form();
                segunda.findChild<QAction*>("Marcartodos1")->trigger();
                QTest::mouseClick(segunda.botonEnviar(), Qt::LeftButton);
            }
            return a.DAE();
        };
        QTest::mouseClick(primera->botonEnviar(), Qt::LeftButton);
        QCOMPARE(dialogs.errors, QStringList());
        const auto fila = [](TfrmEnvioWS& w, int i) {
            return testenv::rowWithCaption(*w.lista(), nombre(i))->text(5);
        };
        QVERIFY2(fila(segunda, 0).startsWith("La solicitud sol1 " + kEnviandose),
                 qPrintable(fila(segunda, 0)));
        QVERIFY2(fila(segunda, 1).startsWith("La solicitud sol2 " + kEnviandose),
                 qPrintable(fila(segunda, 1)));
        QCOMPARE(fila(*primera, 0), QString("Operación exitosa"));
        QCOMPARE(fila(*primera, 1), QString("Operación exitosa"));
        QStringList enviadas = certificadosPublicados(env.relay);
        enviadas.sort();
        QCOMPARE(enviadas, (QStringList{"CO-sol1", "CO-sol2"}));
        QCOMPARE(env.columna("select distinct estado from AMP00001"), QStringList{"3"});
    }

    void reclamoAbandonado_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("libero"); // "Marcar como Alta" answered yes
        const QString e = testenv::currentEngine();
        QTest::newRow("left to expire") << e << false;
        QTest::newRow("released by a mark") << e << true;
    }
    // A station claims a request and dies before posting it: the others see it on its way and
    // leave it, "Marcar como Alta" warns that it may still be on its way before releasing it,
    // and once the claim is older than the relay's time-out allows it is sent again, once.
    void reclamoAbandonado() {
        QFETCH(QString, engine);
        QFETCH(bool, libero);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        const int codigo = env.solicitud(nombre(0), 9, 0);
        env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "120"}})}));
        {
            OtraEstacion muerta;
            QVERIFY(muerta.ok());
            int anterior = -1;
            QVERIFY(muerta.amparo->reclamo_solicitud(codigo, std::nullopt, &anterior) > 0);
            if (env.fixture.isMariaDb())
                QCOMPARE(env.fixture.killConnection(muerta.db.get()), QString());
        }
        auto w = ventana(env);
        QTreeWidgetItem* fila = testenv::rowWithCaption(*w->lista(), nombre(0));
        QCOMPARE(fila->text(5).section(" desde el", 0, 0),
                 "Enviándose desde " + QString(OtraEstacion::kNombre));
        w->lista()->setCurrentItem(fila);
        dialogs.answer = libero;
        w->findChild<QAction*>("MarcarcomoAlta1")->trigger();
        QCOMPARE(dialogs.confirmations.size(), 1);
        QVERIFY2(dialogs.confirmations.first().contains("puede haberla numerado"),
                 qPrintable(dialogs.confirmations.first()));
        const QString estado = QString("select estado from AMP00001 where codigo=%1").arg(codigo);
        if (libero) {
            QCOMPARE(env.valor(estado), QString("0"));
            QCOMPARE(env.valor(QString("select coalesce(enviando_desde,0) from AMP00001 where "
                                       "codigo=%1")
                                   .arg(codigo)),
                     QString("0"));
            QCOMPARE(dialogs.errors, QStringList());
            return;
        }
        QCOMPARE(env.valor(estado), QString("9"));
        TListViewEx::setChecked(fila, true);
        QTest::mouseClick(w->botonEnviar(), Qt::LeftButton);
        QCOMPARE(env.relay.requests().size(), 0);
        QVERIFY2(fila->text(5).startsWith("La solicitud sol1 " + kEnviandose),
                 qPrintable(fila->text(5)));

        // However long it stands, a claim whose post may have left is never taken for over.
        QCOMPARE(env.fixture.exec("AMPARO", QString("update AMP00001 set "
                                                    "enviando_desde=enviando_desde-86400")),
                 QString());
        auto otraVez = ventana(env);
        otraVez->findChild<QAction*>("Marcartodos1")->trigger();
        QTest::mouseClick(otraVez->botonEnviar(), Qt::LeftButton);
        QCOMPARE(env.relay.requests().size(), 0);
        QCOMPARE(env.valor(estado), QString("9"));
    }

    void conexionPerdidaAlGuardar_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("muertes"); // connection kills before the tries to store
        const QString e = testenv::currentEngine();
        QTest::newRow("lost once") << e << 1;
        QTest::newRow("lost at every try") << e << 100;
    }
    // The connection is lost between the relay's accepted answer and its store. The store runs
    // again on the connection opened again; when it still cannot be stored, the row says the
    // authority numbered it and that it was not stored, and neither this window nor another
    // station posts it again.
    void conexionPerdidaAlGuardar() {
        QFETCH(QString, engine);
        QFETCH(int, muertes);
        if (engine != "mariadb")
            QSKIP("an embedded database has no connection to lose");
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        for (int i = 0; i < 3; ++i)
            env.solicitud(nombre(i), 9, 0);
        env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "120"}})}));
        auto w = ventana(env);
        w->findChild<QAction*>("Marcartodos1")->trigger();
        QStringList avisos;
        w->envio().espera_servidor = [&](int, const QString& aviso) { avisos << aviso; };
        int muertas = 0;
        w->envio().antes_de_guardar = [&](int codigo) {
            if (env.amparo->doy_nombre(codigo) == nombre(0) && muertas < muertes) {
                ++muertas;
                QCOMPARE(env.fixture.killConnection(env.db.get()), QString());
            }
        };
        QTest::mouseClick(w->botonEnviar(), Qt::LeftButton);
        QVERIFY(!avisos.isEmpty());
        QVERIFY2(avisos.first().startsWith("Se perdió la conexión con la base de datos al guardar "
                                           "la respuesta de la DNA a la solicitud sol1"),
                 qPrintable(avisos.first()));
        QTreeWidgetItem* fila = testenv::rowWithCaption(*w->lista(), nombre(0));
        const QString primera = env.valor("select estado from AMP00001 where nombre='sol1'") + "/" +
                                env.valor("select YSaNroId from AMP00001 where nombre='sol1'");
        if (muertes == 1) {
            QCOMPARE(dialogs.errors, QStringList());
            QCOMPARE(respuestas(*w),
                     (QStringList{"Operación exitosa", "Operación exitosa", "Operación exitosa"}));
            QCOMPARE(primera, QString("3/120"));
            QCOMPARE(env.relay.requests().size(), 3);
            return;
        }
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY2(fila->text(5).startsWith("La DNA aceptó la solicitud sol1 con el número de "
                                          "amparo 120, pero no se pudo guardar"),
                 qPrintable(fila->text(5)));
        QVERIFY(fila->text(5).contains("No la envíe de nuevo"));
        QVERIFY(!TListViewEx::isChecked(fila));
        QCOMPARE(primera, QString("9/0"));
        QCOMPARE(env.relay.requests().size(), 1);

        // Held by its claim: another station neither posts it nor changes it. This station's
        // list says that its send is over, the answer not stored yet.
        w->envio().antes_de_guardar = {};
        auto reabierta = ventana(env);
        QVERIFY2(testenv::rowWithCaption(*reabierta->lista(), nombre(0))
                     ->text(5)
                     .startsWith("Envío interrumpido en esta estación"),
                 qPrintable(testenv::rowWithCaption(*reabierta->lista(), nombre(0))->text(5)));
        reabierta.reset();
        {
            OtraEstacion estacion;
            QVERIFY(estacion.ok());
            TfrmEnvioWS otra(estacion.objetos());
            otra.cargo_form();
            TListViewEx::setChecked(testenv::rowWithCaption(*otra.lista(), nombre(0)), true);
            QTest::mouseClick(otra.botonEnviar(), Qt::LeftButton);
            const QString refusal = testenv::rowWithCaption(*otra.lista(), nombre(0))->text(5);
            QVERIFY2(refusal.startsWith("La solicitud sol1 " + kEnviandose), qPrintable(refusal));
        }
        QCOMPARE(certificadosPublicados(env.relay).count("CO-sol1"), 1);

        // "Enviar" again, the connection back: the answer kept pending is stored before
        // anything is posted, and the list shows what is left to send.
        QTest::mouseClick(w->botonEnviar(), Qt::LeftButton);
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY2(dialogs.messages.first().startsWith("Se guardó la respuesta pendiente de la DNA "
                                                     "a la solicitud sol1: Operación exitosa"),
                 qPrintable(dialogs.messages.first()));
        QCOMPARE(env.valor("select estado from AMP00001 where nombre='sol1'") + "/" +
                     env.valor("select YSaNroId from AMP00001 where nombre='sol1'"),
                 QString("3/120"));
        QVERIFY(!testenv::rowWithCaption(*w->lista(), nombre(0)));
        QCOMPARE(certificadosPublicados(env.relay).count("CO-sol1"), 1);
    }

    void errores_data() { testenv::addEngineColumn(); }
    void errores() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        env.solicitud("uno", 9, 0);
        const int dos = env.solicitud("dos", 9, 0);
        env.amparo->agrego_error(dos, 1, "S", 12, "Falta dato", "", "D", 2);
        auto w = ventana(env);
        w->lista()->setCurrentItem(testenv::rowWithCaption(*w->lista(), "dos"));
        int codigo = 0;
        int filas = -1;
        QTimer::singleShot(0, [&] {
            auto* e = qobject_cast<TfrmErroresAmparo*>(QApplication::activeModalWidget());
            if (!e)
                return;
            codigo = e->codigo();
            filas = e->lista()->topLevelItemCount();
            e->reject();
        });
        w->findChild<QAction*>("Errores1")->trigger();
        QCOMPARE(codigo, dos);
        QCOMPARE(filas, 1);
    }
    void marcaDeUnaRetenida_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("numerada");    // a numbered request's modification, else new
        QTest::addColumn<QString>("marca");    // "Alta" or "Baja"
        QTest::addColumn<bool>("otraVentana"); // held by a send still running at this station
        QTest::addColumn<QString>("despues");  // state/customs number/type; "retenida": kept
        const QString e = testenv::currentEngine();
        QTest::newRow("new, Alta") << e << false << "Alta" << false << "0/0/A";
        QTest::newRow("modification, Alta") << e << true << "Alta" << false << "9/5512/";
        QTest::newRow("modification, Baja") << e << true << "Baja" << false << "9/5512/B";
        QTest::newRow("new, Baja") << e << false << "Baja" << false << "retenida";
        QTest::newRow("new, Alta, another window of this station")
            << e << false << "Alta" << true << "retenida";
        QTest::newRow("modification, Alta, another window of this station")
            << e << true << "Alta" << true << "retenida";
    }
    // A mark on a request that a send holds: after the question that warns, "Marcar como Alta"
    // ends the claim and keeps what the request is to send (a numbered request's modification
    // stays one, and is posted as such); "Marcar como Baja" of a request without a number says
    // why nothing happens; a send still running at this station is never ended by a mark.
    void marcaDeUnaRetenida() {
        QFETCH(QString, engine);
        QFETCH(bool, numerada);
        QFETCH(QString, marca);
        QFETCH(bool, otraVentana);
        QFETCH(QString, despues);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        dialogs.answer = true;
        const int codigo = numerada ? env.solicitud(nombre(0), 9, 5512, {{"S", false}})
                                    : env.solicitud(nombre(0), 9, 0);
        QCOMPARE(env.fixture.exec("AMPARO", "update AMP00001 set YSaTipReg=''"), QString());
        OtraEstacion b;
        QVERIFY(b.ok());
        TSolAmparo viva(env.db.get(), env.db.get());
        viva.uso_estacion(std::make_shared<TEstacion>(env.amparo->estacion().nombre(),
                                                      env.amparo->estacion().carpeta()));
        int anterior = 0;
        TSolAmparo& quien = otraVentana ? viva : *b.amparo;
        QVERIFY(quien.reclamo_solicitud(codigo, std::nullopt, &anterior) > 0);
        const QString reclamo =
            QString("select enviando_por from AMP00001 where codigo=%1").arg(codigo);
        const QString marcaDelReclamo = env.valor(reclamo);
        auto w = ventana(env);
        w->lista()->setCurrentItem(testenv::rowWithCaption(*w->lista(), nombre(0)));
        w->findChild<QAction*>("Marcarcomo" + marca + "1")->trigger();
        const QString guardada =
            env.valor(QString("select estado from AMP00001 where codigo=%1").arg(codigo)) + "/" +
            env.valor(QString("select YSaNroId from AMP00001 where codigo=%1").arg(codigo)) + "/" +
            env.valor(QString("select YSaTipReg from AMP00001 where "
                              "codigo=%1")
                          .arg(codigo))
                .trimmed();
        if (despues == "retenida") {
            QCOMPARE(env.valor(reclamo), marcaDelReclamo);
            QCOMPARE(dialogs.confirmations, QStringList());
            QCOMPARE(dialogs.errors.size(), 1);
            QVERIFY2(dialogs.errors.first().contains(otraVentana ? "en otra ventana del programa"
                                                                 : "no tiene número de amparo"),
                     qPrintable(dialogs.errors.first()));
            return;
        }
        QCOMPARE(dialogs.confirmations.size(), 1);
        QVERIFY2(dialogs.confirmations.first().contains("puede haberla numerado"),
                 qPrintable(dialogs.confirmations.first()));
        QCOMPARE(dialogs.errors, QStringList());
        QCOMPARE(env.valor(reclamo), QString("<NULL>"));
        QCOMPARE(guardada, despues);
        if (!numerada || marca != "Alta")
            return;
        // Sent again, it goes out as the modification it was.
        env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "5512"}})}));
        auto otra = ventana(env);
        TListViewEx::setChecked(testenv::rowWithCaption(*otra->lista(), nombre(0)), true);
        QTest::mouseClick(otra->botonEnviar(), Qt::LeftButton);
        QCOMPARE(env.relay.requests().size(), 1);
        QVERIFY(documentoPublicado(env.relay.requests().first())
                    .contains("<TipoRegistro>S</TipoRegistro>"));
    }

    void retenidaPorUnCambioDeImagenParadaReal_data() { testenv::addEngineColumn(); }
    // The program, in a process of its own, is killed (SIGKILL) while its image-number change
    // is at the relay: started again, the station says the request is held, the send window
    // lists it, and "Marcar como Alta" after its question frees it as it was, numbered, for
    // the image change to go again.
    void retenidaPorUnCambioDeImagenParadaReal() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        const QString carpeta =
            QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/estacion-a";
        QDir(carpeta + "/envios").removeRecursively();
        const int codigo = env.solicitud(nombre(0), 3, 5512);
        QCOMPARE(env.fixture.exec("AMPARO", "update AMP00001 set YSaTipReg=''"), QString());
        certificadoPem();
        env.relay.setMode(LoopbackHttpServer::Mode::Hang);
        QProcess programa;
        QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
        entorno.insert("QT_QPA_PLATFORM", "offscreen");
        entorno.insert("AMPARO_PROGRAMA", QCoreApplication::applicationFilePath());
        programa.setProcessEnvironment(entorno);
        programa.start(AMPARO_SEND_EXE, {"operador@estacion-a", carpeta, "imagen",
                                         QString::number(codigo), "1234", "99"});
        QVERIFY(programa.waitForStarted());
        // Killed once its post is at the relay.
        QTRY_COMPARE_WITH_TIMEOUT(env.relay.requests().size(), qsizetype(1), 120000);
        QCOMPARE(::kill(pid_t(programa.processId()), SIGKILL), 0);
        QVERIFY(programa.waitForFinished(30000));
        env.relay.setMode(LoopbackHttpServer::Mode::Answer);
        const QString reclamo =
            QString("select enviando_por from AMP00001 where codigo=%1").arg(codigo);
        QVERIFY(env.valor(reclamo) != "<NULL>");

        env.amparo->uso_estacion(std::make_shared<TEstacion>("operador@estacion-a", carpeta));
        TEnvioWS reanudado(env.objetos());
        const QString dicho = reanudado.explico_reclamos(true).avisos.join('\n');
        QVERIFY2(dicho.contains("sigue retenida"), qPrintable(dicho));
        auto w = ventana(env);
        QTreeWidgetItem* row = testenv::rowWithCaption(*w->lista(), nombre(0));
        QVERIFY(row);
        w->lista()->setCurrentItem(row);
        w->findChild<QAction*>("MarcarcomoAlta1")->trigger();
        QCOMPARE(dialogs.confirmations.size(), 1);
        QCOMPARE(dialogs.errors, QStringList());
        QCOMPARE(env.valor(reclamo), QString("<NULL>"));
        QCOMPARE(
            env.valor(QString("select estado from AMP00001 where codigo=%1").arg(codigo)) + "/" +
                env.valor(QString("select YSaNroId from AMP00001 where codigo=%1").arg(codigo)),
            QString("3/5512"));
        env.relay.answer(200, respuesta({aceptado()}));
        QVERIFY(env.amparo->Cargo(codigo));
        TEnvioImagenWS imagen(env.objetos());
        QVERIFY(preparo_certificado(env.objetos()));
        imagen.comienzo();
        QCOMPARE(int(imagen.envio(1234, 99).estado), int(TEnvioImagenWS::Resultado::Respondido));
        QCOMPARE(env.relay.requests().size(), 2);
        QCOMPARE(env.valor(reclamo), QString("<NULL>"));
    }
    void retenidaPorUnCambioDeImagen_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("acepta"); // the answer to the mark's question
        const QString e = testenv::currentEngine();
        QTest::newRow("marked") << e << true;
        QTest::newRow("the question answered no") << e << false;
    }
    // A numbered request whose image-number change was posted and got no answer is held by
    // that send: the send window lists it though it is not to send, and "Marcar como Alta",
    // after its question, ends the claim and leaves the request as it was (numbered, state 3),
    // so that the image change can be sent again.
    void retenidaPorUnCambioDeImagen() {
        QFETCH(QString, engine);
        QFETCH(bool, acepta);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        dialogs.answer = acepta;
        const int codigo = env.solicitud(nombre(0), 3, 5512);
        env.solicitud(nombre(1), 3, 5513);
        QCOMPARE(env.fixture.exec("AMPARO", "update AMP00001 set YSaTipReg=''"), QString());
        const QString reclamo =
            QString("select enviando_por from AMP00001 where codigo=%1").arg(codigo);
        const auto guardada = [&] {
            return env.valor(QString("select estado from AMP00001 where codigo=%1").arg(codigo)) +
                   "/" +
                   env.valor(QString("select YSaNroId from AMP00001 where codigo=%1").arg(codigo)) +
                   "/" +
                   env.valor(QString("select YSaTipReg from AMP00001 where codigo=%1").arg(codigo))
                       .trimmed();
        };
        QVERIFY(preparo_certificado(env.objetos()));
        env.relay.answer(500, "error del relay");
        {
            QVERIFY(env.amparo->Cargo(codigo));
            TEnvioImagenWS imagen(env.objetos());
            imagen.comienzo();
            const TEnvioImagenWS::Resultado r = imagen.envio(1234, 99);
            QCOMPARE(int(r.estado), int(TEnvioImagenWS::Resultado::Fallo));
            QVERIFY2(r.mensaje.contains("Marcar como Alta"), qPrintable(r.mensaje));
        }
        QVERIFY(env.valor(reclamo) != "<NULL>");

        // Listed where the message sends the user, though its state is 3; the other numbered
        // request, held by nothing, is not.
        auto w = ventana(env);
        QCOMPARE(w->lista()->topLevelItemCount(), 1);
        QTreeWidgetItem* row = testenv::rowWithCaption(*w->lista(), nombre(0));
        QVERIFY(row);
        QVERIFY2(row->text(5).contains("sin respuesta"), qPrintable(row->text(5)));
        w->lista()->setCurrentItem(row);
        w->findChild<QAction*>("MarcarcomoAlta1")->trigger();
        QCOMPARE(dialogs.confirmations.size(), 1);
        QVERIFY2(dialogs.confirmations.first().contains("puede haberla numerado"),
                 qPrintable(dialogs.confirmations.first()));
        QCOMPARE(dialogs.errors, QStringList());
        QCOMPARE(guardada(), QString("3/5512/"));
        if (!acepta) {
            QVERIFY(env.valor(reclamo) != "<NULL>");
            return;
        }
        QCOMPARE(env.valor(reclamo), QString("<NULL>"));

        // The image change goes again.
        env.relay.answer(200, respuesta({aceptado()}));
        QVERIFY(env.amparo->Cargo(codigo));
        TEnvioImagenWS imagen(env.objetos());
        imagen.comienzo();
        const TEnvioImagenWS::Resultado r = imagen.envio(1234, 99);
        QCOMPARE(int(r.estado), int(TEnvioImagenWS::Resultado::Respondido));
        QCOMPARE(r.mensaje, QString());
        QCOMPARE(env.relay.requests().size(), 2);
        QCOMPARE(env.valor(reclamo), QString("<NULL>"));
        QCOMPARE(guardada(), QString("3/5512/"));
    }
};

QTEST_MAIN(TestVentanaEnvio)
#include "tst_VentanaEnvio.moc"
