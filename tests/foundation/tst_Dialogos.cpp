// Error box, confirmation and error report window: the text, the handler that tests answer
// through, the real Qt windows (offscreen) and the console fallback without a screen.
#include "DBobj.h"
#include "Funciones.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace {

// Records each call instead of opening a window, so tests can check exactly what reached the
// handler and in what order. confirm answers with whatever respuesta holds at that moment, so a
// test sets it before each Confirmacion to drive both the Yes and the No path.
class Grabador : public DialogHandler {
public:
    QStringList errores;
    QStringList preguntas;
    QStringList avisos;
    bool respuesta = false;

    void error(const QString& m) override { errores << m; }
    bool confirm(const QString& q) override {
        preguntas << q;
        return respuesta;
    }
    void report(const QString& t) override { avisos << t; }
};

// Installs a handler for one test and puts the previous one back.
class ConManejador {
public:
    // Keeps the handler that setDialogHandler replaced, so the destructor can put it back even
    // when a failing QCOMPARE returns early from the test function. Copying is disabled so the
    // restore happens exactly once.
    explicit ConManejador(DialogHandler* h) : m_anterior(setDialogHandler(h)) {}
    ~ConManejador() { setDialogHandler(m_anterior); }
    ConManejador(const ConManejador&) = delete;
    ConManejador& operator=(const ConManejador&) = delete;

private:
    DialogHandler* m_anterior;
};

// Runs accion on the next modal window, from inside that window's own event loop.
void alAbrirse(std::function<void(QWidget*)> accion) {
    // The call that opens a modal window blocks until the window closes, so the action cannot
    // follow it in the test. A timer parented to qApp keeps firing inside the window's nested
    // event loop and checks every 5 ms for a window to act on.
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, accion] {
        QWidget* w = QApplication::activeModalWidget();
        // The window may not exist or be shown yet on an early tick; keep polling until it is
        // visible.
        if (!w || !w->isVisible())
            return;
        // Stop and schedule deletion before running the action, so the action runs for one window
        // only, even if it spins the event loop while closing the box.
        timer->stop();
        timer->deleteLater();
        accion(w);
    });
    timer->start();
}

} // namespace

class TstDialogos : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void textoAvisoDeError_data();
    void textoAvisoDeError();
    void handlerRecordsCalls();
    void setDialogHandlerReturnsPrevious();

    void confirmacionRealBox_data();
    void confirmacionRealBox();
    void avisoErrorRealBox();
    void textoPlano_data();
    void textoPlano();
    void ventanaDeAviso();

    void withoutScreen_data();
    void withoutScreen();
};

// Runs after every test function. Passing nullptr puts back the built-in handler
// (setDialogHandlerReturnsPrevious checks this), so no Grabador pointer outlives its test.
void TstDialogos::cleanup() {
    setDialogHandler(nullptr);
}

void TstDialogos::textoAvisoDeError_data() {
    QTest::addColumn<QString>("formulario");
    QTest::addColumn<QString>("descripcion");
    QTest::addColumn<QString>("error"); // empty: no error object
    QTest::addColumn<QString>("otros");
    QTest::addColumn<QStringList>("lineas");

    // Layout under test: "Formulario:", "Descripción:", an "Error:" line only when an error object
    // is given, a blank line, then "Otros Datos:".
    QTest::newRow("no error: four lines")
        << "QelQuery"
        << "Falta el where en la consulta"
        << ""
        << "update AMP00001 set estado=0"
        << QStringList{"Formulario: QelQuery", "Descripción: Falta el where en la consulta", "",
                       "Otros Datos: update AMP00001 set estado=0"};
    QTest::newRow("error: five lines")
        << "QelQuery"
        << "Error al obtener el MAX"
        << "Tabla inexistente: AMPÁRO"
        << "select max(codigo) from X"
        << QStringList{"Formulario: QelQuery", "Descripción: Error al obtener el MAX",
                       "Error: Tabla inexistente: AMPÁRO", "",
                       "Otros Datos: select max(codigo) from X"};
    // Each of \r\n, \n and a lone \r becomes one line break, so the statement here gives four
    // lines.
    QTest::newRow("statement of several lines")
        << "QelQuery"
        << "Falta el where en la consulta"
        << ""
        << "update AMP00001\r\nset estado=0\nand x=1\rfin"
        << QStringList{"Formulario: QelQuery",
                       "Descripción: Falta el where en la consulta",
                       "",
                       "Otros Datos: update AMP00001",
                       "set estado=0",
                       "and x=1",
                       "fin"};
    QTest::newRow("all empty") << ""
                               << ""
                               << ""
                               << ""
                               << QStringList{"Formulario: ", "Descripción: ", "", "Otros Datos: "};
}

void TstDialogos::textoAvisoDeError() {
    QFETCH(QString, formulario);
    QFETCH(QString, descripcion);
    QFETCH(QString, error);
    QFETCH(QString, otros);
    QFETCH(QStringList, lineas);
    // The error object is always built but passed only when the column is non-empty; nullptr
    // selects the four-line form with no "Error:" line.
    const std::runtime_error e(error.toStdString());
    const QString texto =
        ::textoAvisoDeError(formulario, descripcion, error.isEmpty() ? nullptr : &e, otros);
    // Splitting on '\n' alone compares line by line and also proves that no '\r' is left in the
    // text.
    QCOMPARE(texto.split(QLatin1Char('\n')), lineas);
}

void TstDialogos::handlerRecordsCalls() {
    Grabador g;
    ConManejador con(&g);

    // Each public dialog call goes to its own handler method: AvisoError to error, Confirmacion to
    // confirm (returning its answer), and muestroAvisoDeError to report.
    AvisoError(QStringLiteral("Debe ingresar el RUT"));
    g.respuesta = true;
    QVERIFY(Confirmacion(QStringLiteral("¿Borra la solicitud?")));
    g.respuesta = false;
    QVERIFY(!Confirmacion(QStringLiteral("¿Otra vez?")));
    const EDatabaseError e(QStringLiteral("no such table: AMP00099"));
    muestroAvisoDeError(QStringLiteral("QelQuery"), QStringLiteral("Error al obtener el MAX"), &e,
                        QStringLiteral("select max(codigo) from AMP00099"));

    QCOMPARE(g.errores, QStringList{QStringLiteral("Debe ingresar el RUT")});
    QCOMPARE(g.preguntas,
             (QStringList{QStringLiteral("¿Borra la solicitud?"), QStringLiteral("¿Otra vez?")}));
    QCOMPARE(g.avisos.size(), 1);
    QCOMPARE(g.avisos.first(),
             ::textoAvisoDeError(QStringLiteral("QelQuery"),
                                 QStringLiteral("Error al obtener el MAX"), &e,
                                 QStringLiteral("select max(codigo) from AMP00099")));
    QVERIFY(g.avisos.first().contains(QStringLiteral("Error: no such table: AMP00099")));
}

void TstDialogos::setDialogHandlerReturnsPrevious() {
    // With no handler installed, the getter still returns the built-in one, never null.
    DialogHandler* propio = dialogHandler();
    QVERIFY(propio != nullptr);
    Grabador a;
    Grabador b;
    QCOMPARE(setDialogHandler(&a), propio);
    QCOMPARE(setDialogHandler(&b), &a);
    QCOMPARE(dialogHandler(), &b);
    // Installing nullptr returns the last handler and makes the getter return the built-in handler
    // again.
    QCOMPARE(setDialogHandler(nullptr), &b);
    QCOMPARE(dialogHandler(), propio);
}

// Each row closes the real box in a different way. Only Ok and Enter (the default button) answer
// yes; Escape and the close button count as No.
void TstDialogos::confirmacionRealBox_data() {
    QTest::addColumn<QString>("accion");
    QTest::addColumn<bool>("esperado");
    QTest::newRow("No") << "no" << false;
    QTest::newRow("Escape") << "escape" << false;
    QTest::newRow("close button") << "close" << false;
    QTest::newRow("OK") << "ok" << true;
    QTest::newRow("Enter takes the default") << "enter" << true;
}

void TstDialogos::confirmacionRealBox() {
    QFETCH(QString, accion);
    QFETCH(bool, esperado);

    QString texto;
    QStringList botones;
    QMessageBox::Icon icono = QMessageBox::NoIcon;
    alAbrirse([&](QWidget* w) {
        auto* caja = qobject_cast<QMessageBox*>(w);
        // If some other modal window opens, close it so the call under test returns and the
        // comparisons fail instead of hanging.
        if (!caja) {
            w->close();
            return;
        }
        texto = caja->text();
        icono = caja->icon();
        for (QAbstractButton* b : caja->buttons())
            botones << QString::number(caja->standardButton(b), 16);
        if (accion == QLatin1String("no"))
            caja->button(QMessageBox::No)->click();
        else if (accion == QLatin1String("ok"))
            caja->button(QMessageBox::Ok)->click();
        else if (accion == QLatin1String("escape"))
            QTest::keyClick(caja, Qt::Key_Escape);
        else if (accion == QLatin1String("enter"))
            QTest::keyClick(caja, Qt::Key_Return);
        else
            caja->close();
    });
    const bool respuesta = Confirmacion(QStringLiteral("¿Elimina la solicitud?"));

    QCOMPARE(respuesta, esperado);
    QCOMPARE(texto, QStringLiteral("¿Elimina la solicitud?"));
    QCOMPARE(icono, QMessageBox::Question);
    botones.sort();
    QStringList esperados{QString::number(QMessageBox::No, 16),
                          QString::number(QMessageBox::Ok, 16)};
    esperados.sort();
    QCOMPARE(botones, esperados);
}

void TstDialogos::avisoErrorRealBox() {
    QString texto;
    int botones = -1;
    bool soloOk = false;
    QMessageBox::Icon icono = QMessageBox::NoIcon;
    alAbrirse([&](QWidget* w) {
        auto* caja = qobject_cast<QMessageBox*>(w);
        if (!caja) {
            w->close();
            return;
        }
        texto = caja->text();
        icono = caja->icon();
        // Expects exactly one button, and that button must be Ok.
        botones = static_cast<int>(caja->buttons().size());
        soloOk = caja->button(QMessageBox::Ok) != nullptr;
        caja->button(QMessageBox::Ok)->click();
    });
    AvisoError(QStringLiteral("Debe ingresar el número de imagen"));
    QCOMPARE(texto, QStringLiteral("Debe ingresar el número de imagen"));
    QCOMPARE(icono, QMessageBox::Critical);
    QCOMPARE(botones, 1);
    QVERIFY(soloOk);
}

void TstDialogos::textoPlano_data() {
    QTest::addColumn<QString>("caja");
    QTest::newRow("error") << "error";
    QTest::newRow("confirmation") << "confirmacion";
    QTest::newRow("message") << "mensaje";
}

// A text that holds markup and an ampersand is drawn as it is, character for character.
void TstDialogos::textoPlano() {
    QFETCH(QString, caja);
    const QString texto = QStringLiteral("Seguro desea eliminar la solicitud <b>Norte</b> & Cía?");
    // Starts at AutoText so the comparison fails if the box never opens.
    Qt::TextFormat formato = Qt::AutoText;
    QString dibujado;
    alAbrirse([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) {
            w->close();
            return;
        }
        formato = box->textFormat();
        // qt_msgbox_label is the internal QLabel that QMessageBox uses for its text. The text is
        // kept only if that label is in plain-text mode; otherwise it stays empty and the
        // comparison fails.
        if (auto* etiqueta = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            dibujado = etiqueta->textFormat() == Qt::PlainText ? etiqueta->text() : QString();
        // For Confirmacion, Ok is the yes answer; this test ignores the result.
        box->button(QMessageBox::Ok)->click();
    });
    if (caja == QLatin1String("error"))
        AvisoError(texto);
    else if (caja == QLatin1String("confirmacion"))
        Confirmacion(texto);
    else
        Mensaje(texto);
    QCOMPARE(formato, Qt::PlainText);
    QCOMPARE(dibujado, texto);
}

void TstDialogos::ventanaDeAviso() {
    // The defaults are the opposite of what the test expects (read-only, scroll bars off, flags
    // false), so any check the action never reaches fails.
    struct Visto {
        bool dialogo = false;
        QString titulo;
        QSize tamano;
        QString texto;
        bool soloLectura = true;
        Qt::ScrollBarPolicy horizontal = Qt::ScrollBarAlwaysOff;
        Qt::ScrollBarPolicy vertical = Qt::ScrollBarAlwaysOff;
        bool panelAbajo = false;
        bool panelVacio = false;
        bool centrada = false;
    } visto;

    alAbrirse([&](QWidget* w) {
        visto.dialogo = true;
        visto.titulo = w->windowTitle();
        visto.tamano = w->size();
        if (auto* memo = w->findChild<QPlainTextEdit*>()) {
            visto.texto = memo->toPlainText();
            visto.soloLectura = memo->isReadOnly();
            visto.horizontal = memo->horizontalScrollBarPolicy();
            visto.vertical = memo->verticalScrollBarPolicy();
            // The bottom panel must touch the window's lower edge, start below the memo, span the
            // full width and have no child widgets. geometry().bottom() is y+height-1, which is
            // why it is compared with height()-1.
            if (auto* panel = w->findChild<QFrame*>(QStringLiteral("panel"))) {
                visto.panelAbajo = panel->geometry().bottom() == w->height() - 1 &&
                                   panel->geometry().top() > memo->geometry().top() &&
                                   panel->width() == w->width();
                visto.panelVacio = panel->findChildren<QWidget*>().isEmpty();
            }
        }
        // Centred up to the width of the window frame.
        if (const QScreen* s = w->screen())
            visto.centrada =
                (w->frameGeometry().center() - s->availableGeometry().center()).manhattanLength() <=
                8;
        // Closing ends the dialog's loop, so muestroAvisoDeError returns and the checks below run.
        w->close();
    });
    const std::runtime_error e("fallo");
    muestroAvisoDeError(QStringLiteral("QelQuery"), QStringLiteral("Falta el where en la consulta"),
                        &e, QStringLiteral("update X\nset a=1"));

    QVERIFY(visto.dialogo);
    QCOMPARE(visto.titulo, QString());
    // The window opens at a fixed size of 612 by 335.
    QCOMPARE(visto.tamano, QSize(612, 335));
    QCOMPARE(visto.texto, ::textoAvisoDeError(QStringLiteral("QelQuery"),
                                              QStringLiteral("Falta el where en la consulta"), &e,
                                              QStringLiteral("update X\nset a=1")));
    // The memo holds the report text but is still editable.
    QVERIFY(!visto.soloLectura);
    QCOMPARE(visto.horizontal, Qt::ScrollBarAlwaysOn);
    QCOMPARE(visto.vertical, Qt::ScrollBarAlwaysOn);
    QVERIFY(visto.panelAbajo);
    QVERIFY(visto.panelVacio);
    QVERIFY(visto.centrada);
    // Released on close: nothing of it stays behind.
    QVERIFY(QApplication::topLevelWidgets().isEmpty() ||
            std::none_of(QApplication::topLevelWidgets().cbegin(),
                         QApplication::topLevelWidgets().cend(),
                         [](QWidget* w) { return w->findChild<QPlainTextEdit*>() != nullptr; }));
}

// The same executable, started again with this variable, calls the dialogs from a process
// without a widget application and reports on stderr.
static const char* const kSinPantalla = "TST_DIALOGOS_SIN_PANTALLA";

// In "consola" the child process creates only a QCoreApplication; in "ninguna" it creates no
// application object at all.
void TstDialogos::withoutScreen_data() {
    QTest::addColumn<QString>("modo");
    QTest::newRow("console application") << "consola";
    QTest::newRow("no application object") << "ninguna";
}

void TstDialogos::withoutScreen() {
    QFETCH(QString, modo);
    // Re-runs this same executable with the variable set. main then takes the sinPantalla path
    // instead of running the tests. waitForFinished(-1) waits with no time limit.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kSinPantalla), modo);
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(p.waitForFinished(-1));
    // Stderr is read before any check, so every failure message can print what the child wrote.
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // Exit code 0 means Confirmacion returned false; it returns 3 otherwise.
    QVERIFY2(p.exitCode() == 0, qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("falta el RUT")), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("¿Seguro?")), qPrintable(err));
    // The report reaches stderr with its lines joined by "\n", in the same layout as
    // textoAvisoDeError.
    QVERIFY2(err.contains(QStringLiteral("Formulario: Form\nDescripción: Desc\nError: fallo\n\n"
                                         "Otros Datos: select 1")),
             qPrintable(err));
}

static int sinPantalla(int argc, char** argv) {
    auto llamo = [] {
        AvisoError(QStringLiteral("falta el RUT"));
        const bool si = Confirmacion(QStringLiteral("¿Seguro?"));
        const std::runtime_error e("fallo");
        muestroAvisoDeError(QStringLiteral("Form"), QStringLiteral("Desc"), &e,
                            QStringLiteral("select 1"));
        return si ? 3 : 0; // nobody can answer: the answer must be No
    };
    // Calls the dialogs before any application object exists.
    if (qEnvironmentVariable(kSinPantalla) == QLatin1String("ninguna"))
        return llamo();
    // The console application stays alive while llamo runs, so the calls see a QCoreApplication
    // but no widget application.
    QCoreApplication app(argc, argv);
    return llamo();
}

int main(int argc, char** argv) {
    // Checked before QApplication is constructed, so the child never creates a widget application.
    if (qEnvironmentVariableIsSet(kSinPantalla))
        return sinPantalla(argc, argv);
    // The other tests open real message boxes, which need a QApplication.
    QApplication app(argc, argv);
    TstDialogos tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_Dialogos.moc"
