#include "DBobj.h"
#include "DialogoSalidaPlanilla.h"
#include "Funciones.h"
#include "Unit1.h"
#include "VentanaListado.h"
#include "formErroresAmparo.h"
#include "tablas.h"

#include <QApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// Whether a window can be shown at all; without one the user gets a sentence, not a crash.
bool hasDisplay() {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return true;
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

// For unattended runs (scripts, tests): messages go to the error output instead of boxes.
class ConsoleDialogs : public DialogHandler {
public:
    void error(const QString& message) override {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
    bool confirm(const QString& question) override {
        std::fprintf(stderr, "%s\n", question.toLocal8Bit().constData());
        return false;
    }
    void report(const QString& text) override {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
};

} // namespace

int main(int argc, char** argv) {
    if (!hasDisplay()) {
        std::fprintf(stderr, "amparo: no hay una pantalla disponible (DISPLAY o WAYLAND_DISPLAY "
                             "no están definidas); el programa necesita un escritorio.\n");
        return 1;
    }
    QApplication app(argc, argv);
    ConsoleDialogs console;
    if (qEnvironmentVariableIsSet("AMPARO_UNATTENDED"))
        setDialogHandler(&console);

    QStringList parameters = QCoreApplication::arguments();
    parameters.removeFirst();

    Form1 = new TForm1();
    t = new Tt();
    if (!t->FormCreate(parameters)) {
        DBConn::CloseAll();
        return 1;
    }
    // Made once and kept hidden; the commands that show them make their own.
    frmErroresAmparo = new TfrmErroresAmparo();
    listado_amparos = new Tlistado_amparos();
    frmSelectSalidaPlanilla = new TfrmSelectSalidaPlanilla();
    Form1->show();
    const int code = qEnvironmentVariableIsSet("AMPARO_UNATTENDED") ? 0 : app.exec();
    // The shared objects stay, but no statement may outlive its driver.
    DBConn::CloseAll();
    return code;
}
