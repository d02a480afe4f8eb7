// The main window's commands that have their windows, driven through the menu and the tool bar
// on both engines: the request editor (blank, or filled after the request selector), the send
// window, after the request selector the image-number window, the deletion or cancellation of
// a request, the listing, the consignee editor and chooser and the configuration window.
#include "ConsignatariosFixture.h"
#include "EditorFixture.h"
#include "EditorSolicitud.h"
#include "EnvioFixture.h"
#include "GuionModal.h"
#include "ListViewEx.h"
#include "ObjetosApp.h"
#include "RecordingDialogs.h"
#include "SelectorAmparo.h"
#include "VentanaEnvio.h"
#include "VentanaImagenes.h"
#include "VentanaListado.h"
#include "VentanaPrincipal.h"
#include "WidgetText.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QtTest>

#include <functional>

using namespace envio;

namespace {

// The start-up's shared objects of the application layer, pointed at a test's own.
class Compartidos {
public:
    // Points the application's global shared objects at this test's Entorno. The Entorno must
    // outlive this object; each test declares env first, so it is destroyed last.
    explicit Compartidos(Entorno& env) {
        dbDeposito = env.db.get();
        Cert = &env.cert;
        Signer = &env.signer;
        SoapDna = &env.soap;
    }
    // Resets the globals so no later code sees pointers into an Entorno that is already destroyed.
    ~Compartidos() {
        dbDeposito = nullptr;
        Cert = nullptr;
        Signer = nullptr;
        SoapDna = nullptr;
    }
    // Not copyable, so only one instance sets and clears the globals.
    Compartidos(const Compartidos&) = delete;
    Compartidos& operator=(const Compartidos&) = delete;
};

// A step of the selector: chooses the request of that name and opens it.
GuionModal::Paso eligo(const QString& nombre) {
    // Step for GuionModal: the selector must open with tpo 0, the mode the modify and delete
    // commands use. The step selects the row captioned nombre and clicks "abrir", which closes it
    // and lets the command go on.
    return [nombre](QDialog* d) {
        auto* sel = qobject_cast<Tabrir_amparo*>(d);
        QVERIFY(sel);
        QCOMPARE(sel->tpo, 0);
        QTreeWidgetItem* r = testenv::rowWithCaption(*sel->lista(), nombre);
        QVERIFY(r);
        r->setSelected(true);
        QTest::mouseClick(d->findChild<QPushButton*>("abrir"), Qt::LeftButton);
    };
}

// Triggers the action synchronously. Any modal window the command opens is handled by the
// GuionModal alive at that moment, so the guion must exist before this call.
void dispara(TForm1& w, const QString& accion) {
    auto* a = w.findChild<QAction*>(accion);
    QVERIFY(a);
    QVERIFY(a->isEnabled());
    a->trigger();
}

} // namespace

class TestVentanaPrincipalComandos : public QObject {
    Q_OBJECT

private slots:
    void envio_data() { testenv::addEngineColumn(); }
    // From the menu and from the tool bar, the send window opens on the shared objects and lists
    // the requests to send.
    void envio() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        Compartidos compartidos(env);
        RecordingDialogs dialogs;
        // Only the request created with 9 as its second argument is expected in the send window;
        // "preparandose" must not be listed.
        env.solicitud("para enviar", 9, 0);
        env.solicitud("preparandose", 0, 0);
        // A fresh TForm1 and guion on each pass check the menu entry and the tool button
        // independently.
        for (const QString accion : {"EnvioWS1", "ToolButton5"}) {
            TForm1 w;
            QStringList filas;
            // GuionModal runs its steps in order, one per modal dialog that opens, and records
            // each dialog's object name in vistas.
            GuionModal guion({[&](QDialog* d) {
                auto* envio = qobject_cast<TfrmEnvioWS*>(d);
                QVERIFY(envio);
                filas = testenv::columnTexts(*envio->lista());
                // Rejecting closes the send window so dispara returns.
                d->reject();
            }});
            dispara(w, accion);
            QCOMPARE(guion.vistas, QStringList{"frmEnvioWS"});
            QCOMPARE(filas, QStringList{"para enviar"});
        }
        QVERIFY(dialogs.errors.isEmpty());
    }

    void imagenes_data() { testenv::addEngineColumn(); }
    // From the menu and from the tool bar: the selector lists numbered requests only; the chosen
    // one is loaded into the shared request and its documents fill the image-number window.
    void imagenes() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        Compartidos compartidos(env);
        RecordingDialogs dialogs;
        const int otra = env.solicitud("sin numero", 0, 0);
        const int numerada = env.solicitud("numerada", 3, 4321);
        env.solicitud("tambien numerada", 3, 4322);
        for (const QString accion : {"ModificarImagenes1", "ToolButton4"}) {
            // The unnumbered request is loaded into the shared request before each pass, so the
            // later codigo check proves the selection replaced it.
            QVERIFY(env.amparo->Cargo(otra));
            TForm1 w;
            QStringList enSelector;
            QStringList documentos;
            GuionModal guion(
                {[&](QDialog* d) {
                     auto* sel = qobject_cast<Tabrir_amparo*>(d);
                     QVERIFY(sel);
                     // Mode 2 is the one whose list holds only numbered requests: "sin numero"
                     // must be absent.
                     QCOMPARE(sel->tpo, 2);
                     enSelector = testenv::columnTexts(*sel->lista());
                     enSelector.sort();
                     QTreeWidgetItem* r = testenv::rowWithCaption(*sel->lista(), "numerada");
                     QVERIFY(r);
                     r->setSelected(true);
                     QTest::mouseClick(d->findChild<QPushButton*>("abrir"), Qt::LeftButton);
                 },
                 [&](QDialog* d) {
                     auto* img = qobject_cast<TformModImgAmparo*>(d);
                     QVERIFY(img);
                     // Column 1 of the image window's list holds the documents; exactly one is
                     // expected for the chosen request.
                     documentos = testenv::columnTexts(*img->lista(), 1);
                     d->reject();
                 }});
            dispara(w, accion);
            QCOMPARE(guion.vistas, (QStringList{"abrir_amparo", "formModImgAmparo"}));
            QCOMPARE(enSelector, (QStringList{"numerada", "tambien numerada"}));
            QCOMPARE(documentos, QStringList{"CO-numerada"});
            // _Amparo is the application's shared request that the command loads into.
            QCOMPARE(_Amparo->codigo, numerada);
        }
        QVERIFY(dialogs.errors.isEmpty());
    }

    void imagenesSinAbrir_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("caso");
        const QString e = testenv::currentEngine();
        // "cancelar" clicks BitBtn2 in the selector; "borrada" deletes the listed request from
        // AMP00001 before clicking "abrir", so loading it fails.
        QTest::newRow("Cancelar") << e << "cancelar";
        QTest::newRow("request deleted after it was listed") << e << "borrada";
    }
    // Nothing more opens and nothing is said; the shared request keeps what it held.
    void imagenesSinAbrir() {
        QFETCH(QString, engine);
        QFETCH(QString, caso);
        Entorno env(engine);
        QVERIFY(env.ok());
        Compartidos compartidos(env);
        RecordingDialogs dialogs;
        const int otra = env.solicitud("sin numero", 0, 0);
        const int numerada = env.solicitud("numerada", 3, 4321);
        QVERIFY(env.amparo->Cargo(otra));
        TForm1 w;
        GuionModal guion({[&](QDialog* d) {
            auto* sel = qobject_cast<Tabrir_amparo*>(d);
            QVERIFY(sel);
            QTreeWidgetItem* r = testenv::rowWithCaption(*sel->lista(), "numerada");
            QVERIFY(r);
            r->setSelected(true);
            if (caso == "cancelar") {
                QTest::mouseClick(d->findChild<QPushButton*>("BitBtn2"), Qt::LeftButton);
                return;
            }
            // The test requires exec to return an empty string for the delete to count as done.
            QCOMPARE(env.fixture.exec("AMPARO", "delete from AMP00001 where codigo=" +
                                                    QString::number(numerada)),
                     QString());
            QTest::mouseClick(d->findChild<QPushButton*>("abrir"), Qt::LeftButton);
        }});
        dispara(w, "ModificarImagenes1");
        // Lets posted events run so anything the command deferred has happened before vistas and
        // the shared request are checked.
        QCoreApplication::processEvents();
        QCOMPARE(guion.vistas, QStringList{"abrir_amparo"});
        QVERIFY(dialogs.errors.isEmpty());
        // In both cases the shared request still holds the unnumbered one, so a failed or
        // cancelled selection must not overwrite it.
        QCOMPARE(_Amparo->codigo, otra);
        QCOMPARE(_Amparo->nombre, QString("sin numero"));
    }

    void nuevo_data() { testenv::addEngineColumn(); }
    // From the menu and from the tool bar the editor opens blank, also right after another
    // request was loaded into the shared request.
    void nuevo() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        // The editor needs more shared set-up than Compartidos gives; ok() and error report
        // whether it succeeded.
        editor::Compartidos compartidos(env);
        QVERIFY2(compartidos.ok(), qPrintable(compartidos.error));
        RecordingDialogs dialogs;
        // A loaded request with two items is put into the shared request before each pass, so
        // "new" must clear it.
        const int otra = env.solicitud("cargada", 3, 99, {{"", true}, {"S", false}});
        for (const QString accion : {"Nuevo1", "ToolButton1"}) {
            QVERIFY(env.amparo->Cargo(otra));
            TForm1 w;
            GuionModal guion({[&](QDialog* d) {
                auto* ed = qobject_cast<Tsol_amparo*>(d);
                QVERIFY(ed);
                QCOMPARE(ed->windowTitle(), QString("Solicitud de Amparo"));
                QCOMPARE(editor::texto(d, "nombre"), QString());
                QCOMPARE(editor::texto(d, "txtNumeroAmparo"), QString());
                QCOMPARE(ed->movimientos()->topLevelItemCount(), 0);
                d->reject();
            }});
            dispara(w, accion);
            QCOMPARE(guion.vistas, QStringList{"sol_amparo"});
            // A codigo of 0 and no items show the command reset the shared request rather than
            // editing the loaded one.
            QCOMPARE(env.amparo->codigo, 0);
            QCOMPARE(env.amparo->AmparoItems.Count(), 0);
        }
        QVERIFY(dialogs.errors.isEmpty());
    }

    void modificar_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("caso");
        const QString e = testenv::currentEngine();
        QTest::newRow("opened") << e << "abrir";
        QTest::newRow("Cancelar") << e << "cancelar";
        QTest::newRow("request deleted after it was listed") << e << "borrada";
    }
    // The selector lists every request; the chosen one opens in the filled editor. A request
    // that is gone by then is reported; cancelling the selector opens nothing.
    void modificar() {
        QFETCH(QString, engine);
        QFETCH(QString, caso);
        Entorno env(engine);
        QVERIFY(env.ok());
        editor::Compartidos compartidos(env);
        QVERIFY2(compartidos.ok(), qPrintable(compartidos.error));
        RecordingDialogs dialogs;
        env.solicitud("otra", 0, 0);
        const int elegida = env.solicitud("elegida", 3, 4321, {{"", true}, {"D", true}});
        TForm1 w;
        QStringList enSelector;
        QStringList filas;
        GuionModal guion(
            {[&](QDialog* d) {
                 auto* sel = qobject_cast<Tabrir_amparo*>(d);
                 QVERIFY(sel);
                 QCOMPARE(sel->tpo, 0);
                 enSelector = testenv::columnTexts(*sel->lista());
                 enSelector.sort();
                 testenv::rowWithCaption(*sel->lista(), "elegida")->setSelected(true);
                 if (caso == "cancelar") {
                     d->reject();
                     return;
                 }
                 // Deleting the row between listing and opening makes the load fail after the
                 // selector closed with "abrir".
                 if (caso == "borrada")
                     QCOMPARE(env.fixture.exec("AMPARO", "delete from AMP00001 where codigo=" +
                                                             QString::number(elegida)),
                              QString());
                 QTest::mouseClick(d->findChild<QPushButton*>("abrir"), Qt::LeftButton);
             },
             [&](QDialog* d) {
                 auto* ed = qobject_cast<Tsol_amparo*>(d);
                 QVERIFY(ed);
                 QCOMPARE(editor::texto(d, "nombre"), QString("elegida"));
                 QCOMPARE(editor::texto(d, "txtNumeroAmparo"), QString("4321"));
                 filas = testenv::columnTexts(*ed->movimientos(), 1);
                 d->reject();
             }});
        dispara(w, "Modificar1");
        QCoreApplication::processEvents();
        QCOMPARE(enSelector, (QStringList{"elegida", "otra"}));
        if (caso == "abrir") {
            QCOMPARE(guion.vistas, (QStringList{"abrir_amparo", "sol_amparo"}));
            // Column 1 holds the movements right-aligned in 15 characters, e.g. 11 spaces and then
            // "1001".
            QCOMPARE(filas, (QStringList{"           1001", "           1002"}));
            QVERIFY(dialogs.errors.isEmpty());
        } else {
            QCOMPARE(guion.vistas, QStringList{"abrir_amparo"});
            // Only the vanished request is reported; cancelling is silent.
            QCOMPARE(dialogs.errors, caso == "borrada"
                                         ? QStringList{"No se pudo cargar amparo seleccionado"}
                                         : QStringList());
        }
    }

    // Every command with its window opens it from the menu and from the tool bar; the tool bar
    // shows a 32x32 picture on each button.
    void comandos_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("accion");
        QTest::addColumn<QString>("ventana");
        const QString e = testenv::currentEngine();
        // One row per action, named after it: the menu entry and tool button of a command must
        // open the same first window.
        const QList<QStringList> filas{{"Nuevo1", "sol_amparo"},
                                       {"ToolButton1", "sol_amparo"},
                                       {"Modificar1", "abrir_amparo"},
                                       {"ToolButton2", "abrir_amparo"},
                                       {"Eliminar1", "abrir_amparo"},
                                       {"ToolButton3", "abrir_amparo"},
                                       {"ModificarImagenes1", "abrir_amparo"},
                                       {"ToolButton4", "abrir_amparo"},
                                       {"EnvioWS1", "frmEnvioWS"},
                                       {"ToolButton5", "frmEnvioWS"},
                                       {"Listado1", "listado_amparos"},
                                       {"ToolButton6", "listado_amparos"}};
        for (const QStringList& f : filas)
            QTest::newRow(qPrintable(f[0])) << e << f[0] << f[1];
    }
    void comandos() {
        QFETCH(QString, engine);
        QFETCH(QString, accion);
        QFETCH(QString, ventana);
        Entorno env(engine);
        QVERIFY(env.ok());
        Compartidos compartidos(env);
        editor::Compartidos delEditor(env);
        QVERIFY2(delEditor.ok(), qPrintable(delEditor.error));
        RecordingDialogs dialogs;
        TForm1 w;
        // Each tool bar icon must yield a full 32x32 pixmap when asked for that size, not a
        // smaller one.
        for (QAction* a : w.findChild<QToolBar*>("ToolBar1")->actions()) {
            QVERIFY(!a->icon().isNull());
            QCOMPARE(a->icon().pixmap(QSize(32, 32)).size(), QSize(32, 32));
        }
        // The single step rejects whatever opens first, so only the first window is recorded, e.g.
        // the selector rather than the editor for Modificar1.
        GuionModal guion({[](QDialog* d) { d->reject(); }});
        dispara(w, accion);
        QCOMPARE(guion.vistas, QStringList{ventana});
        QVERIFY(dialogs.errors.isEmpty());
    }

    // The listing opens with its filters preset and an empty list, and lists on "Buscar".
    void listado() {
        // Runs only on the current engine, with no data rows.
        const QString engine = testenv::currentEngine();
        Entorno env(engine);
        QVERIFY(env.ok());
        Compartidos compartidos(env);
        RecordingDialogs dialogs;
        env.solicitud("numerada", 3, 4321);
        TForm1 w;
        int antes = -1;
        QStringList filas;
        GuionModal guion({[&](QDialog* d) {
            auto* l = qobject_cast<Tlistado_amparos*>(d);
            QVERIFY(l);
            // Counted before any search: opening the listing must not fill it.
            antes = l->lista()->topLevelItemCount();
            // With "desde" set to 01/01/2024, the request the test created must be the only row
            // after Buscar.
            d->findChild<QLineEdit*>("desde")->setText("01/01/2024");
            QTest::mouseClick(d->findChild<QPushButton*>("btnBuscar"), Qt::LeftButton);
            filas = testenv::columnTexts(*l->lista());
            d->reject();
        }});
        dispara(w, "Listado1");
        QCOMPARE(antes, 0);
        QCOMPARE(filas, QStringList{"numerada"});
        QVERIFY(dialogs.errors.isEmpty());
    }

    void eliminar_data() { testenv::addEngineColumn(); }
    // A request without customs number goes, with its items and its error and help lines; the
    // other requests stay as they were.
    void eliminar() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        Compartidos compartidos(env);
        RecordingDialogs dialogs;
        const int otra = env.solicitud("otra", 0, 0);
        // State 4 with number 0 and two items; an error line and a help line are added on it, and
        // one error line on "otra", which must survive.
        const int borrada = env.solicitud("a borrar", 4, 0, {{"", false}, {"", false}});
        env.amparo->agrego_error(borrada, 1, "E", 101, "Falta dato", "", "D", 1);
        env.amparo->agrego_ayuda(borrada, 1, "E", 101, "", "Complete el dato", "A", 1);
        env.amparo->agrego_error(otra, 1, "E", 102, "Otro error", "", "D", 0);
        TForm1 w;
        GuionModal guion({eligo("a borrar")});
        dispara(w, "Eliminar1");
        QCOMPARE(guion.vistas, QStringList{"abrir_amparo"});
        QCOMPARE(dialogs.confirmations,
                 QStringList{"Seguro desea eliminar la solicitud de Amparo a borrar?"});
        QVERIFY(dialogs.errors.isEmpty());
        // Every listed table must be left without rows for the deleted code.
        for (const char* tabla :
             {"AMP00001", "AMP00002", "AMP00003", "AMP00004", "AMP00006", "AMP00007", "AMP00008"})
            QCOMPARE(env.valor(QString("select count(*) from %1 where codigo=%2")
                                   .arg(QLatin1String(tabla))
                                   .arg(borrada)),
                     QString("0"));
        QCOMPARE(env.columna("select nombre from AMP00001"), QStringList{"otra"});
        // The other request's error line in AMP00006 must still be there, so deletion is limited
        // to the chosen code.
        QCOMPARE(env.valor(QString("select count(*) from AMP00006 where codigo=%1").arg(otra)),
                 QString("1"));
    }

    void eliminarMientrasOtraEnvia_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("abiertaAntes");
        const QString e = testenv::currentEngine();
        QTest::newRow("numbered while the box is open") << e << true;
        QTest::newRow("deleted while the post is on its way") << e << false;
    }
    // Another station sends the request while this one deletes it. Numbered while the
    // confirmation box was open, it is not deleted and the refusal says why; asked for while
    // the other station's post is on its way, it is refused before the question, naming that
    // station, and the other station stores its number on what it posted.
    void eliminarMientrasOtraEnvia() {
        QFETCH(QString, engine);
        QFETCH(bool, abiertaAntes);
        Entorno env(engine);
        QVERIFY(env.ok());
        Compartidos compartidos(env);
        RecordingDialogs dialogs;
        const int codigo = env.solicitud("enviada", 9, 0);
        // The relay accepts one post with number 120; exactly one post is expected across the
        // whole race.
        env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "120"}})}));
        OtraEstacion estacion;
        QVERIFY(estacion.ok());
        // The other station needs its certificate prepared before it can sign what it posts.
        QVERIFY(preparo_certificado(estacion.objetos()));
        TEnvioWS otra(estacion.objetos());
        otra.comienzo();
        TEnvioWS::Resultado r;
        TForm1 w;
        GuionModal guion({eligo("enviada")});
        if (abiertaAntes) {
            // With abiertaAntes, the other station posts while this station's confirmation box is
            // open, so the request is numbered between the question and the deletion.
            dialogs.whileAsked = [&](const QString&) { r = otra.envio(codigo); };
            dispara(w, "Eliminar1");
        } else {
            // Otherwise the hook fires Eliminar1 after the other station has posted but before it
            // stores the answer, so the refusal must come before any question.
            otra.antes_de_guardar = [&](int) { dispara(w, "Eliminar1"); };
            r = otra.envio(codigo);
        }
        QCOMPARE(guion.vistas, QStringList{"abrir_amparo"});
        QCOMPARE(env.relay.requests().size(), 1);
        QCOMPARE(dialogs.errors.size(), 1);
        if (abiertaAntes) {
            QCOMPARE(dialogs.confirmations,
                     QStringList{"Seguro desea eliminar la solicitud de Amparo enviada?"});
            QCOMPARE(dialogs.errors.first(), protocolo::cambiada("enviada"));
        } else {
            QCOMPARE(dialogs.confirmations, QStringList());
            QVERIFY2(dialogs.errors.first().startsWith(
                         QString("La solicitud enviada se está enviando a la DNA desde la "
                                 "estación %1 desde el ")
                             .arg(OtraEstacion::kNombre)),
                     qPrintable(dialogs.errors.first()));
        }
        // Whatever the order, the send succeeds. The request ends in state 3 with number 120 and
        // keeps its item, so the deletion changed nothing.
        QCOMPARE(r.respuesta, QString("Operación exitosa"));
        QCOMPARE(env.valor(QString("select estado from AMP00001 where codigo=%1").arg(codigo)),
                 QString("3"));
        QCOMPARE(env.valor(QString("select YSaNroId from AMP00001 where codigo=%1").arg(codigo)),
                 QString("120"));
        QCOMPARE(env.valor(QString("select count(*) from AMP00002 where codigo=%1").arg(codigo)),
                 QString("1"));
    }

    void eliminarNombreConMarcas_data() { testenv::addEngineColumn(); }
    // The real question box names the request as it is stored, markup and ampersand included,
    // and No keeps it.
    void eliminarNombreConMarcas() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        Compartidos compartidos(env);
        // Markup and an ampersand check that the question shows the name literally rather than as
        // rich text or a mnemonic.
        const QString nombre = QStringLiteral("<b>Norte</b> & Cía");
        const int codigo = env.solicitud(nombre, 0, 0);
        TForm1 w;
        Qt::TextFormat formato = Qt::AutoText;
        QString texto;
        // No RecordingDialogs here, so the real QMessageBox opens as the second modal and the step
        // clicks No.
        GuionModal guion({eligo(nombre), [&](QDialog* d) {
                              auto* caja = qobject_cast<QMessageBox*>(d);
                              QVERIFY(caja);
                              formato = caja->textFormat();
                              texto = caja->text();
                              caja->button(QMessageBox::No)->click();
                          }});
        dispara(w, "Eliminar1");
        // completo confirms both steps ran, i.e. the question box really appeared.
        QVERIFY(guion.completo());
        QCOMPARE(formato, Qt::PlainText);
        QCOMPARE(texto, "Seguro desea eliminar la solicitud de Amparo " + nombre + "?");
        QCOMPARE(env.valor(QString("select nombre from AMP00001 where codigo=%1").arg(codigo)),
                 nombre);
    }

    void eliminarNumerada_data() { testenv::addEngineColumn(); }
    // A numbered request stays, its cancellation queued: registration type "B", every item "D",
    // state 9. The send window lists it and sends a signed release that verifies; the accepted
    // answer releases its items.
    void eliminarNumerada() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        Compartidos compartidos(env);
        RecordingDialogs dialogs;
        const int numerada =
            env.solicitud("numerada", 3, 4321, {{"", true}, {"", true}, {"S", false}});
        env.solicitud("otra", 0, 0);
        TForm1 w;
        {
            GuionModal guion({eligo("numerada")});
            dispara(w, "ToolButton3");
            QCOMPARE(guion.vistas, QStringList{"abrir_amparo"});
        }
        const QString donde = QString(" where codigo=%1").arg(numerada);
        // The numbered request stays, queued for release: state 9, registration type "B", its
        // customs number kept, every item "D".
        QCOMPARE(env.valor("select estado from AMP00001" + donde), QString("9"));
        QCOMPARE(env.valor("select YSaTipReg from AMP00001" + donde), QString("B"));
        QCOMPARE(env.valor("select YSaNroId from AMP00001" + donde), QString("4321"));
        QCOMPARE(env.columna("select operacion from AMP00002" + donde + " order by orden"),
                 (QStringList{"D", "D", "D"}));

        // One accepted answer is queued for the single post the send window makes.
        env.relay.queue({{200, respuesta({aceptado({{"NRO_SA", "0"}})})}});
        QStringList enEnvio;
        QString respuestaFila;
        {
            GuionModal guion({[&](QDialog* d) {
                auto* envio = qobject_cast<TfrmEnvioWS*>(d);
                QVERIFY(envio);
                // rowTexts gives each row as one string, with cells separated by "|" as the checks
                // below rely on.
                enEnvio = testenv::rowTexts(*envio->lista());
                // Marks every row before "enviar"; afterwards column 5 of the first row holds the
                // answer text.
                envio->findChild<QAction*>("Marcartodos1")->trigger();
                QTest::mouseClick(envio->findChild<QPushButton*>("enviar"), Qt::LeftButton);
                respuestaFila = envio->lista()->topLevelItem(0)->text(5);
                d->reject();
            }});
            dispara(w, "EnvioWS1");
        }
        QCOMPARE(enEnvio.size(), 1);
        QVERIFY2(enEnvio[0].startsWith("numerada|") && enEnvio[0].contains("|DesAmparo|"),
                 qPrintable(enEnvio[0]));
        QVERIFY2(respuestaFila.startsWith("Movimiento desamparado correctamente"),
                 qPrintable(respuestaFila + " / " + dialogs.errors.join(" / ")));
        QCOMPARE(env.relay.requests().size(), 1);
        // The posted document must carry registration type B and pass verifico, where codigo 0
        // means it verified and salida holds the output.
        const QByteArray documento = documentoPublicado(env.relay.requests().first());
        QVERIFY(documento.contains("<TipoRegistro>B</TipoRegistro>"));
        const Verificacion v = verifico(documento);
        QVERIFY2(v.codigo == 0, qPrintable(v.salida));
        // The accepted answer brings the request back to state 3 and clears every item's
        // operation.
        QCOMPARE(env.valor("select estado from AMP00001" + donde), QString("3"));
        QCOMPARE(env.columna("select operacion from AMP00002" + donde + " order by orden"),
                 (QStringList{"", "", ""}));
        QVERIFY(dialogs.errors.isEmpty());
    }

    void eliminarSinCambios_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("caso");
        const QString e = testenv::currentEngine();
        QTest::newRow("No to the question") << e << "no";
        QTest::newRow("Cancelar in the selector") << e << "cancelar";
        QTest::newRow("request deleted after it was listed") << e << "borrada";
    }
    // Nothing changes; only a request that can no longer be loaded is reported.
    void eliminarSinCambios() {
        QFETCH(QString, engine);
        QFETCH(QString, caso);
        Entorno env(engine);
        QVERIFY(env.ok());
        Compartidos compartidos(env);
        RecordingDialogs dialogs;
        // Makes RecordingDialogs answer No to any confirmation.
        dialogs.answer = false;
        const int sinNumero = env.solicitud("sin numero", 0, 0);
        const int numerada = env.solicitud("numerada", 3, 4321);
        TForm1 w;
        GuionModal guion({[&](QDialog* d) {
            auto* sel = qobject_cast<Tabrir_amparo*>(d);
            QVERIFY(sel);
            QTreeWidgetItem* r = testenv::rowWithCaption(*sel->lista(), "sin numero");
            QVERIFY(r);
            r->setSelected(true);
            if (caso == "cancelar") {
                QTest::mouseClick(d->findChild<QPushButton*>("BitBtn2"), Qt::LeftButton);
                return;
            }
            if (caso == "borrada")
                QCOMPARE(env.fixture.exec("AMPARO", "delete from AMP00001 where codigo=" +
                                                        QString::number(sinNumero)),
                         QString());
            QTest::mouseClick(d->findChild<QPushButton*>("abrir"), Qt::LeftButton);
        }});
        dispara(w, "Eliminar1");
        QCoreApplication::processEvents();
        QCOMPARE(guion.vistas, QStringList{"abrir_amparo"});
        if (caso == "borrada") {
            QCOMPARE(dialogs.errors, QStringList{"No se pudo cargar amparo seleccionado"});
            QVERIFY(dialogs.confirmations.isEmpty());
        } else {
            QVERIFY(dialogs.errors.isEmpty());
            // A question is asked only in the "no" case. The unnumbered request keeps its single
            // item, and the numbered one stays in state 3 in every case.
            QCOMPARE(dialogs.confirmations.size(), caso == "no" ? 1 : 0);
            QCOMPARE(env.valor("select count(*) from AMP00002 where codigo=" +
                               QString::number(sinNumero)),
                     QString("1"));
        }
        QCOMPARE(env.valor("select estado from AMP00001 where codigo=" + QString::number(numerada)),
                 QString("3"));
    }

    // New consignee: the editor opens on a reset register and stores what is typed. Modify:
    // the chooser, with its caption, gives the name; the editor opens on that consignee.
    // Cancelling the chooser opens nothing.
    void clientes_data() { testenv::addEngineColumn(); }
    void clientes() {
        QFETCH(QString, engine);
        consignatarios::Entorno env(engine);
        REQUIRE_READY(env);
        RecordingDialogs dialogs;
        TForm1 w;
        // A consignee is loaded first, so the new-consignee editor must reset it: its name field
        // must open empty. nombreAlAbrir starts as "?" so a step that never ran is caught.
        QVERIFY(_consignatario->cargo("JUAN RODRIGUEZ"));
        {
            QString nombreAlAbrir = "?";
            GuionModal guion({[&](QDialog* d) {
                auto* nombre = d->findChild<QLineEdit*>("edtNombre");
                nombreAlAbrir = nombre->text();
                QVERIFY(consignatarios::elijo(d->findChild<QComboBox*>("cmbTipoDoc"),
                                              "CEDULA DE IDENTIDAD"));
                consignatarios::tecleo(d->findChild<QLineEdit*>("edtNumero"), "3333");
                consignatarios::tecleo(nombre, "nuevo cliente");
                d->findChild<QPushButton*>("btnAceptar")->click();
            }});
            dispara(w, "Nuevo2");
            QCOMPARE(guion.vistas, QStringList{"frmAltasConsign"});
            QCOMPARE(nombreAlAbrir, QString());
        }
        // The typed name is stored in upper case, with the typed number as its codigo.
        QCOMPARE(env.column("select codigo from DUA00004 where nombre='NUEVO CLIENTE'"),
                 QStringList{"3333"});
        {
            QString titulo;
            QString numeroAlAbrir;
            bool nombreHabilitado = true;
            // Modify runs the chooser, then the editor on the chosen consignee: number 3333 shown,
            // name not editable, and the phone change stored.
            GuionModal guion(
                {[&](QDialog* d) {
                     titulo = d->windowTitle();
                     QVERIFY(consignatarios::elijo(d->findChild<QComboBox*>("cmbConsignatarios"),
                                                   "NUEVO CLIENTE"));
                     d->findChild<QPushButton*>("btnAceptar")->click();
                 },
                 [&](QDialog* d) {
                     numeroAlAbrir = d->findChild<QLineEdit*>("edtNumero")->text();
                     nombreHabilitado = d->findChild<QLineEdit*>("edtNombre")->isEnabled();
                     consignatarios::tecleo(d->findChild<QLineEdit*>("edttelefonos"),
                                            "099 000 111");
                     d->findChild<QPushButton*>("btnAceptar")->click();
                 }});
            dispara(w, "Modificar2");
            QCOMPARE(guion.vistas, (QStringList{"frmElegirConsign", "frmAltasConsign"}));
            QCOMPARE(titulo, QString("Modificacion de Consignatario"));
            QCOMPARE(numeroAlAbrir, QString("3333"));
            QVERIFY(!nombreHabilitado);
        }
        QCOMPARE(env.column("select telefonos from DUA00004 where nombre='NUEVO CLIENTE'"),
                 QStringList{"099 000 111"});
        {
            // Rejecting the chooser must open nothing after it.
            GuionModal guion({[](QDialog* d) { d->reject(); }});
            dispara(w, "Modificar2");
            QCOMPARE(guion.vistas, QStringList{"frmElegirConsign"});
        }
        QCOMPARE(dialogs.errors, QStringList());
    }

    // From the menu and with F4, also with Shift or Ctrl held.
    void configuracion_data() { testenv::addEngineColumn(); }
    void configuracion() {
        QFETCH(QString, engine);
        consignatarios::Entorno env(engine);
        REQUIRE_READY(env);
        TForm1 w;
        QStringList rucs;
        // Records the ruc field and closes. It runs once from the menu and then once per F4
        // variant, so four equal values are expected.
        auto paso = [&](QDialog* d) {
            rucs << d->findChild<QLineEdit*>("ruc")->text();
            d->reject();
        };
        {
            GuionModal guion({paso});
            dispara(w, "Configuracion1");
            QCOMPARE(guion.vistas, QStringList{"frmConfigAmparo"});
        }
        for (const auto mods : {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier}) {
            GuionModal guion({paso});
            QTest::keyClick(&w, Qt::Key_F4, mods);
            QCOMPARE(guion.vistas, QStringList{"frmConfigAmparo"});
        }
        QCOMPARE(rucs, QStringList(4, "211234560019"));
    }
};

QTEST_MAIN(TestVentanaPrincipalComandos)
#include "tst_VentanaPrincipal_comandos.moc"
