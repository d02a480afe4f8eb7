/*
 * Keeps the retry bounds in atomics, so that tests can shorten them while other threads read them.
 * It decides whether stopped work may start over and spaces restarts with random sleeps. It
 * recognises a deadlock or lock-wait stop by handing the error text to the connection's SQL
 * dialect. TEsperaAcotada bounds lock waits for its own lifetime and undoes only the bounds it
 * set.
 */
#include "ReintentoTrasConflicto.h"

#include "DialectoSQL.h"

#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace conflicto {

namespace {
std::atomic<int> g_segundosPorIntento{TPlazos{}.segundosPorIntento};
std::atomic<qint64> g_milisegundosEnTotal{TPlazos{}.milisegundosEnTotal};
} // namespace

TPlazos plazos() {
    return {g_segundosPorIntento.load(), g_milisegundosEnTotal.load()};
}

void cambioPlazos(const TPlazos& plazos) {
    g_segundosPorIntento = plazos.segundosPorIntento;
    g_milisegundosEnTotal = plazos.milisegundosEnTotal;
}

bool otroIntento(int intento, qint64 transcurrido) {
    const TPlazos p = plazos();
    // With the usual bounds, 44000 ms elapsed gives 44000 + 15000 = 59000 ≤ 60000, so another try
    // is allowed; at 46000 ms it is not.
    return intento < kIntentos &&
           transcurrido + qint64(p.segundosPorIntento) * 1000 <= p.milisegundosEnTotal;
}

void espero(int intento) {
    // The cap doubles with each try until try 6. Try 1 sleeps 1–10 ms, try 3 sleeps 1–40 ms, and
    // try 6 or later sleeps 1–320 ms.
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

TEsperaAcotada::TEsperaAcotada(std::initializer_list<DBConn*> conexiones) {
    const int segundos = conflicto::plazos().segundosPorIntento;
    for (DBConn* db : conexiones) {
        // A connection is left out when it is null, already bounded by an outer instance, or its
        // dialect has no lock-wait statement. Only the connections bounded here are listed for the
        // destructor to restore.
        if (!db || db->esperaDeBloqueoAcotada() > 0 ||
            TDialectoSQL(db->TipoMotor, db->Producto).esperaDeBloqueo(segundos).isEmpty())
            continue;
        db->acotoEsperaDeBloqueo(segundos);
        m_propias.push_back(db);
    }
}

TEsperaAcotada::~TEsperaAcotada() {
    for (DBConn* db : m_propias)
        db->acotoEsperaDeBloqueo(0);
}
