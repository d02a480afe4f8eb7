#include "Arranque.h"
#include "DBobj.h"

#include <QApplication>

#include <cstdio>

namespace {

// Whether a window can be shown at all; without one the user gets a sentence, not a crash.
bool hasDisplay() {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return true;
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char** argv) {
    if (!hasDisplay()) {
        std::fprintf(stderr, "amparo: no hay una pantalla disponible (DISPLAY o WAYLAND_DISPLAY "
                             "no están definidas); el programa necesita un escritorio.\n");
        return 1;
    }
    QApplication app(argc, argv);
    QStringList parameters = QCoreApplication::arguments();
    parameters.removeFirst();

    const int code = arranco_programa(parameters) ? app.exec() : 1;
    // The shared objects stay, but no statement may outlive its driver.
    DBConn::CloseAll();
    return code;
}
