/*
 * Checks the fixed parts of the TForm1 main window: its title, font, fixed size, the menu bar and
 * the tool bar with their captions and icons. It then checks command dispatch. Each test builds
 * its own TForm1, and command tests install their own handler through asigno_comando before
 * triggering an action, so no real command window opens. Handlers are addressed by name, and
 * acciones(name) gives the menu entry and tool button bound to one name. RecordingDialogs captures
 * the error box that a throwing command produces, so the test can check that the window keeps
 * running afterwards.
 */
#include "DBobj.h"
#include "RecordingDialogs.h"
#include "VentanaPrincipal.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

namespace {

// Gives a menu's entries in order, writing "-" for each separator so an expected list also pins
// where separators sit, e.g. "Listado", "-", "Envio WS".
QStringList entries(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Gives the object names in the order acciones returns them, so a comparison also checks that the
// menu entry comes before the tool button.
QStringList names(const QList<QAction*>& actions) {
    QStringList out;
    for (const QAction* a : actions)
        out << a->objectName();
    return out;
}

// Handler names the window dispatches by; tiene_comando, acciones and asigno_comando are all keyed
// by these strings.
const QStringList kHandlers{
    "Nuevo1Click",    "Modificar1Click", "Eliminar1Click",      "ModificarImagenes1Click",
    "EnvioWS1Click",  "Listado1Click",   "Configuracion1Click", "Nuevo2Click",
    "Modificar2Click"};

// Commands whose windows are part of the program.
const QStringList kConectados = kHandlers;

} // namespace

class TestVentanaPrincipal : public QObject {
    Q_OBJECT
private slots:
    void frame();
    void menus();
    void toolBar();
    void commandsWithoutWindowDisabled();
    void commandRunsFromMenuAndToolBar_data();
    void commandRunsFromMenuAndToolBar();
    void f4OpensConfiguration_data();
    void f4OpensConfiguration();
    void failingCommandShowsError();
};

// Equal minimum and maximum sizes make the window non-resizable; together with the missing
// maximize hint, only minimizing is offered.
void TestVentanaPrincipal::frame() {
    TForm1 w;
    QCOMPARE(w.objectName(), QString("Form1"));
    QCOMPARE(w.windowTitle(), QString("Solicitudes de Amparo - DNA"));
    QCOMPARE(w.font().family(), QString("Tahoma"));
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(w.minimumSize(), w.maximumSize());
}

void TestVentanaPrincipal::menus() {
    TForm1 w;
    auto* bar = w.findChild<QMenuBar*>("MainMenu1");
    QVERIFY(bar);
    QStringList titles;
    for (const QAction* a : bar->actions())
        titles << a->text();
    QCOMPARE(titles, (QStringList{"Amparos", "Clientes"}));
    auto* amparos = w.findChild<QMenu*>("Amparos1");
    auto* clientes = w.findChild<QMenu*>("Clientes1");
    QVERIFY(amparos && clientes);
    // Separators are part of the expected order: Envio WS and Configuracion each sit in a group of
    // their own.
    QCOMPARE(entries(amparos), (QStringList{"Nuevo", "Modificar", "Eliminar", "Modificar Imagenes",
                                            "Listado", "-", "Envio WS", "-", "Configuracion"}));
    QCOMPARE(entries(clientes), (QStringList{"Nuevo", "Modificar"}));
    // No entry carries a key of its own: F4 is the window's.
    for (const QMenu* m : {amparos, clientes})
        for (const QAction* a : m->actions())
            QVERIFY(a->shortcut().isEmpty());
}

// Captions are read from the QToolButton that shows each action, and spacing counts, so the padded
// fourth caption must match character for character.
void TestVentanaPrincipal::toolBar() {
    TForm1 w;
    auto* bar = w.findChild<QToolBar*>("ToolBar1");
    QVERIFY(bar);
    QCOMPARE(bar->iconSize(), QSize(32, 32));
    QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QStringList captions;
    for (QAction* a : bar->actions()) {
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(a));
        QVERIFY(button);
        captions << button->text();
        QVERIFY(!a->icon().isNull());
    }
    QCOMPARE(captions, (QStringList{"Nuevo Amparo", "Modificar Amparo", "Eliminar Amparo",
                                    "   Modificar Imagenes   ", "Enviar a DNA", "Listado"}));
}

// Commands in kConectados must be registered with all their actions enabled. Any other handler
// must be unregistered yet still own at least one action, each one disabled, and triggering it
// must not fail the test.
void TestVentanaPrincipal::commandsWithoutWindowDisabled() {
    TForm1 w;
    for (const QString& h : kConectados) {
        QVERIFY2(w.tiene_comando(h), qPrintable(h));
        for (QAction* a : w.acciones(h))
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
    }
    for (const QString& h : kHandlers) {
        if (kConectados.contains(h))
            continue;
        QVERIFY2(!w.tiene_comando(h), qPrintable(h));
        QVERIFY(!w.acciones(h).isEmpty());
        for (QAction* a : w.acciones(h)) {
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
            a->trigger();
        }
    }
}

// Each row pairs a handler with its actions: the menu entry first, then the tool button. The last
// three commands have no tool button.
void TestVentanaPrincipal::commandRunsFromMenuAndToolBar_data() {
    QTest::addColumn<QString>("handler");
    QTest::addColumn<QStringList>("actions");
    QTest::newRow("new request") << "Nuevo1Click" << QStringList{"Nuevo1", "ToolButton1"};
    QTest::newRow("modify request")
        << "Modificar1Click" << QStringList{"Modificar1", "ToolButton2"};
    QTest::newRow("delete request") << "Eliminar1Click" << QStringList{"Eliminar1", "ToolButton3"};
    QTest::newRow("image numbers")
        << "ModificarImagenes1Click" << QStringList{"ModificarImagenes1", "ToolButton4"};
    QTest::newRow("send") << "EnvioWS1Click" << QStringList{"EnvioWS1", "ToolButton5"};
    QTest::newRow("listing") << "Listado1Click" << QStringList{"Listado1", "ToolButton6"};
    QTest::newRow("configuration") << "Configuracion1Click" << QStringList{"Configuracion1"};
    QTest::newRow("new consignee") << "Nuevo2Click" << QStringList{"Nuevo2"};
    QTest::newRow("modify consignee") << "Modificar2Click" << QStringList{"Modificar2"};
}

void TestVentanaPrincipal::commandRunsFromMenuAndToolBar() {
    QFETCH(QString, handler);
    QFETCH(QStringList, actions);
    TForm1 w;
    QCOMPARE(names(w.acciones(handler)), actions);
    QStringList ran;
    // The installed lambda replaces the window's own handler and records one name per run.
    w.asigno_comando(handler, [&] { ran << handler; });
    for (const QString& name : actions) {
        auto* a = w.findChild<QAction*>(name);
        QVERIFY(a);
        QVERIFY(a->isEnabled());
        a->trigger();
    }
    // Both actions of a row must reach the same handler, e.g. Nuevo1 and ToolButton1 give
    // {"Nuevo1Click", "Nuevo1Click"}.
    QCOMPARE(ran, QStringList(actions.size(), handler));
    // The other commands without a window stay disabled.
    for (const QString& h : kHandlers)
        if (h != handler && !kConectados.contains(h))
            for (QAction* a : w.acciones(h))
                QVERIFY(!a->isEnabled());
}

// F4 must run the configuration command once whatever Shift/Ctrl combination is held; F5 and F3
// must run nothing.
void TestVentanaPrincipal::f4OpensConfiguration_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("runs");
    QTest::newRow("F4") << int(Qt::Key_F4) << int(Qt::NoModifier) << 1;
    QTest::newRow("Shift+F4") << int(Qt::Key_F4) << int(Qt::ShiftModifier) << 1;
    QTest::newRow("Ctrl+F4") << int(Qt::Key_F4) << int(Qt::ControlModifier) << 1;
    QTest::newRow("Shift+Ctrl+F4")
        << int(Qt::Key_F4) << int(Qt::ShiftModifier | Qt::ControlModifier) << 1;
    QTest::newRow("F5") << int(Qt::Key_F5) << int(Qt::NoModifier) << 0;
    QTest::newRow("F3") << int(Qt::Key_F3) << int(Qt::NoModifier) << 0;
}

void TestVentanaPrincipal::f4OpensConfiguration() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, runs);
    TForm1 w;
    int ran = 0;
    w.asigno_comando("Configuracion1Click", [&] { ++ran; });
    // Fails the test if a key reaches another command, so F4 cannot be routed to the wrong
    // handler.
    w.asigno_comando("Nuevo1Click", [] { QFAIL("not this one"); });
    // The key goes to the window itself; since no menu entry has a shortcut, the window must
    // handle F4 on its own.
    QTest::keyClick(&w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(ran, runs);
}

void TestVentanaPrincipal::failingCommandShowsError() {
    TForm1 w;
    RecordingDialogs dialogs;
    // The exception escapes the command. The window must catch it and show its message as an
    // error, which RecordingDialogs records instead of opening a box.
    w.asigno_comando("Nuevo1Click", [] { throw EDatabaseError("la tabla no existe"); });
    w.findChild<QAction*>("ToolButton1")->trigger();
    QCOMPARE(dialogs.errors, QStringList{"la tabla no existe"});
    // The window goes on: the command runs again.
    w.findChild<QAction*>("Nuevo1")->trigger();
    QCOMPARE(dialogs.errors.size(), 2);
}

QTEST_MAIN(TestVentanaPrincipal)
#include "tst_VentanaPrincipal.moc"
