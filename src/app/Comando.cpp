/*
 * Runs a command, showing any escaping EProgramError or standard exception in an error box and
 * answering false.
 */
#include "Comando.h"

#include "Funciones.h"
#include "ProgramError.h"

#include <exception>

bool ejecuto_comando(const std::function<void()>& comando) {
    try {
        comando();
        return true;
    } catch (const EProgramError& e) {
        AvisoError(e.message());
    } catch (const std::exception& e) {
        AvisoError(QString::fromUtf8(e.what()));
    }
    // Exceptions of any other type are not caught here and keep propagating.
    return false;
}
