// The main window's commands that have their windows, driven through the menu and the tool bar
// on both engines: the send window and, after the request selector, the image-number window.
#include "ConsignatariosFixture.h"
#include "EnvioFixture.h"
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

// Plays one step on each modal window that the command opens, in order, and notes the
// windows' object names; a window that a step leaves open, or one beyond the steps, is
// cancelled.
class Guion {
public:
    using Paso = std::function<void(QDialog*)>;
    explicit Guion(QList<Paso> pasos) : m_pasos(std::move(pasos)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { miro(); });
        m_timer.start(0);
    }
    QStringList vistas;

private:
    void miro() {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d || d == m_ultima)
            return;
        m_ultima = d;
        vistas << d->objectName();
        if (m_paso < m_pasos.size())
            m_pasos[m_paso++](d);
        // A step that failed half-way must not leave the command waiting for ever.
        if (m_ultima && m_ultima->isVisible())
            m_ultima->reject();
    }
    QList<Paso> m_pasos;
    int m_paso = 0;
    QPointer<QDialog> m_ultima;
    QTimer m_timer;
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
            Guion guion({[&](QDialog* d) {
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
            Guion guion({[&](QDialog* d) {
                             auto* sel = qobject_cast<Tabrir_amparo*>(d);
                             QVERIFY(sel);
                             QCOMPARE(sel->tpo, 2);
                             enSelector = testenv::columnTexts(*sel->lista());
                             enSelector.sort();
                             QTreeWidgetItem* r =
                                 testenv::rowWithCaption(*sel->lista(), "numerada");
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
        Guion guion({[&](QDialog* d) {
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
            Guion guion({[&](QDialog* d) {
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
            Guion guion({[&](QDialog* d) {
                             titulo = d->windowTitle();
                             QVERIFY(consignatarios::elijo(
                                 d->findChild<QComboBox*>("cmbConsignatarios"), "NUEVO CLIENTE"));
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
            Guion guion({[](QDialog* d) { d->reject(); }});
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
            Guion guion({paso});
            dispara(w, "Configuracion1");
            QCOMPARE(guion.vistas, QStringList{"frmConfigAmparo"});
        }
        for (const auto mods : {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier}) {
            Guion guion({paso});
            QTest::keyClick(&w, Qt::Key_F4, mods);
            QCOMPARE(guion.vistas, QStringList{"frmConfigAmparo"});
        }
        QCOMPARE(rucs, QStringList(4, "211234560019"));
    }
};

QTEST_MAIN(TestVentanaPrincipalComandos)
#include "tst_VentanaPrincipal_comandos.moc"
