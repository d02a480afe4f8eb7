#include "Comando.h"

#include "DBobj.h"
#include "Funciones.h"

#include <exception>

bool ejecuto_comando(const std::function<void()>& comando) {
    try {
        comando();
        return true;
    } catch (const EDatabaseError& e) {
        AvisoError(e.message());
    } catch (const std::exception& e) {
        AvisoError(QString::fromUtf8(e.what()));
    }
    return false;
}
