// The main window's commands that have their windows, driven through the menu and the tool bar
// on both engines: the request editor (blank, or filled after the request selector), the send
// window and, after the request selector, the image-number window; the consignee editor and
// chooser and the configuration window.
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
#include "VentanaPrincipal.h"
#include "WidgetText.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <functional>

using namespace envio;

namespace {

// The start-up's shared objects of the application layer, pointed at a test's own.
class Compartidos {
public:
    explicit Compartidos(Entorno& env) {
        dbDeposito = env.db.get();
        Cert = &env.cert;
        Signer = &env.signer;
        SoapDna = &env.soap;
    }
    ~Compartidos() {
        dbDeposito = nullptr;
        Cert = nullptr;
        Signer = nullptr;
        SoapDna = nullptr;
    }
    Compartidos(const Compartidos&) = delete;
    Compartidos& operator=(const Compartidos&) = delete;
};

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
        env.solicitud("para enviar", 9, 0);
        env.solicitud("preparandose", 0, 0);
        for (const QString accion : {"EnvioWS1", "ToolButton5"}) {
            TForm1 w;
            QStringList filas;
            GuionModal guion({[&](QDialog* d) {
                auto* envio = qobject_cast<TfrmEnvioWS*>(d);
                QVERIFY(envio);
                filas = testenv::columnTexts(*envio->lista());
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
            QVERIFY(env.amparo->Cargo(otra));
            TForm1 w;
            QStringList enSelector;
            QStringList documentos;
            GuionModal guion(
                {[&](QDialog* d) {
                     auto* sel = qobject_cast<Tabrir_amparo*>(d);
                     QVERIFY(sel);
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
                     documentos = testenv::columnTexts(*img->lista(), 1);
                     d->reject();
                 }});
            dispara(w, accion);
            QCOMPARE(guion.vistas, (QStringList{"abrir_amparo", "formModImgAmparo"}));
            QCOMPARE(enSelector, (QStringList{"numerada", "tambien numerada"}));
            QCOMPARE(documentos, QStringList{"CO-numerada"});
            QCOMPARE(_Amparo->codigo, numerada);
        }
        QVERIFY(dialogs.errors.isEmpty());
    }

    void imagenesSinAbrir_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("caso");
        const QString e = testenv::currentEngine();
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
            QCOMPARE(env.fixture.exec("AMPARO", "delete from AMP00001 where codigo=" +
                                                    QString::number(numerada)),
                     QString());
            QTest::mouseClick(d->findChild<QPushButton*>("abrir"), Qt::LeftButton);
        }});
        dispara(w, "ModificarImagenes1");
        QCoreApplication::processEvents();
        QCOMPARE(guion.vistas, QStringList{"abrir_amparo"});
        QVERIFY(dialogs.errors.isEmpty());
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
        editor::Compartidos compartidos(env);
        QVERIFY2(compartidos.ok(), qPrintable(compartidos.error));
        RecordingDialogs dialogs;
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
            QCOMPARE(filas, (QStringList{"           1001", "           1002"}));
            QVERIFY(dialogs.errors.isEmpty());
        } else {
            QCOMPARE(guion.vistas, QStringList{"abrir_amparo"});
            QCOMPARE(dialogs.errors, caso == "borrada"
                                         ? QStringList{"No se pudo cargar amparo seleccionado"}
                                         : QStringList());
        }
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
        QCOMPARE(env.column("select codigo from DUA00004 where nombre='NUEVO CLIENTE'"),
                 QStringList{"3333"});
        {
            QString titulo;
            QString numeroAlAbrir;
            bool nombreHabilitado = true;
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
