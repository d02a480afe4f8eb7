#include "ReintentoTrasConflicto.h"

#include "DialectoSQL.h"

#include <QRandomGenerator>
#include <QThread>

#include <algorithm>

namespace conflicto {

void espero(int intento) {
    const int tope = 5 << std::min(intento, 6);
    QThread::msleep(1 + QRandomGenerator::global()->bounded(tope));
}

bool esConflicto(const DBConn* db, const EDatabaseError& e) {
    return db && TDialectoSQL(db->TipoMotor, db->Producto).esConflictoDeBloqueo(e.message());
}

QString mensajeAgotado() {
    return QStringLiteral("Otras estaciones estaban guardando los mismos datos en ese momento y "
                          "la base de datos no pudo guardar estos. No se guardó nada; intente "
                          "guardar de nuevo.");
}

} // namespace conflicto
