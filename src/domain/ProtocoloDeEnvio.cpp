#include "ProtocoloDeEnvio.h"

#include "ArchivoPrivado.h"
#include "DBobj.h"
#include "DialectoSQL.h"
#include "DiarioDeEnvios.h"
#include "EstacionDeEnvio.h"
#include "Funciones.h"
#include "LecturaDeNumeros.h"
#include "QelQuery.h"
#include "ReintentoTrasConflicto.h"
#include "ob_Amparo.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>

#include <algorithm>
#include <optional>
#include <utility>

#include <unistd.h>

namespace {

using corridas::bloqueado;
using corridas::carpeta_de_ejecuciones;
using corridas::corrida_de;

QString cuando(qint64 desde) {
    if (desde <= 0)
        return QStringLiteral("un momento que no se registró");
    return QDateTime::fromSecsSinceEpoch(desde).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

} // namespace

namespace protocolo {

namespace {

const QString kSufijoAntiguo = QStringLiteral(".pendiente");

// Notes that an earlier version of the program left for an answer it had kept and not stored:
// read as journal entries with that answer.
QList<TAsiento> notas_antiguas(const TEstacion& yo) {
    QList<TAsiento> out;
    const QDir dir(yo.carpeta() + QStringLiteral("/respuestas"));
    const QFileInfoList notas =
        dir.entryInfoList({QLatin1Char('*') + kSufijoAntiguo}, QDir::Files | QDir::NoSymLinks,
                          QDir::Time | QDir::Reversed);
    for (const QFileInfo& fi : notas) {
        QByteArray texto;
        QString porque;
        if (privado::leo_archivo_comun(fi.absoluteFilePath(), 64 * 1024, &texto, &porque) !=
            privado::Lectura::Leido)
            continue;
        TAsiento a;
        a.diario = fi.absoluteFilePath();
        a.clase = QStringLiteral("solicitud");
        a.fase = TAsiento::Fase::Respondido;
        for (const QByteArray& l : texto.split('\n')) {
            const qsizetype igual = l.indexOf('=');
            if (igual < 0)
                continue;
            const QByteArray clave = l.left(igual);
            const QString valor = QString::fromUtf8(l.mid(igual + 1));
            if (clave == "base")
                a.base = valor;
            else if (clave == "codigo")
                a.codigo = valor.toInt();
            else if (clave == "mensaje")
                a.mensaje = valor.toInt();
            else if (clave == "marca")
                a.marca = valor;
            else if (clave == "respuesta")
                a.copia = valor;
        }
        privado::leo_archivo_comun(a.copia, 16 << 20, &a.respuesta, &porque);
        out << a;
    }
    return out;
}

} // namespace

QString carpeta_de_respuestas() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/respuestas");
}

QString copia_de_respuesta(int codigo, int mensaje) {
    const QFileInfoList copias =
        QDir(carpeta_de_respuestas())
            .entryInfoList({QStringLiteral("AMPARO_%1_%2_*.xml").arg(codigo).arg(mensaje)},
                           QDir::Files | QDir::NoSymLinks, QDir::Time);
    return copias.isEmpty() ? QString() : copias.first().absoluteFilePath();
}

QList<TAsiento> asientos_abiertos(const TEstacion& yo) {
    QList<TAsiento> out = yo.diario().abiertos();
    for (const QString& otro : TDiario::otros(yo.carpeta(), corrida_de(yo.marca())))
        out << TDiario::consulto(otro).abiertos;
    return out << notas_antiguas(yo);
}

namespace {

// What this station's records say of a claim.
struct TRegistro {
    Situacion situacion = Situacion::OtraEstacion;
    std::optional<TAsiento> asiento;
    QString nombre; // the station name of the claim's run, when it lives in this folder
    TDiario::TLectura lectura;
    bool ambigua = false;        // its entry may be another database's
    bool reclamoAnotado = false; // the journal holds the claim's entry
};

bool mismo_reclamo(const TAsiento& s, const TReclamo& r) {
    return s.marca == r.marca && s.codigo == r.codigo && s.mensaje == r.mensaje;
}

// `tomados`: ended runs' journals that the caller holds, whose lock tells nothing of their run.
TRegistro registro_de(const TReclamo& r, const TEstacion& yo, const QStringList& tomados = {}) {
    TRegistro out;
    if (!r.existe())
        return out;
    const auto fase = [&out] {
        out.situacion = out.asiento->fase == TAsiento::Fase::Respondido ? Situacion::Respondida
                                                                        : Situacion::SinRespuesta;
        return out;
    };
    if (r.marca == yo.marca()) {
        out.nombre = yo.nombre();
        for (const TAsiento& s : yo.diario().abiertos())
            if (mismo_reclamo(s, r))
                out.asiento = s;
        if (yo.esta_en_curso(r.base, r.codigo, r.mensaje)) {
            out.situacion = Situacion::EnCurso;
            return out;
        }
        // This run's journal is what this run did: a claim it holds no post of was never posted.
        if (!out.asiento) {
            out.situacion = Situacion::NoPublicada;
            return out;
        }
        return fase();
    }
    const TEstacion::TCorrida corrida = yo.corrida(r.marca);
    // An answer that an earlier version of the program kept for this claim.
    for (const TAsiento& s : notas_antiguas(yo))
        if (s.base == r.base && mismo_reclamo(s, r))
            out.asiento = s;
    if (!corrida.deEstaCarpeta && !out.asiento)
        return out;
    out.nombre = corrida.nombre;
    const QString archivo = TDiario::archivo_de(yo.carpeta(), corrida_de(r.marca));
    out.lectura = TDiario::consulto(archivo);
    if (!out.asiento)
        for (const TAsiento& s : std::as_const(out.lectura.abiertos))
            if (mismo_reclamo(s, r)) {
                // A run that posted under several data source names cannot tell whose this
                // entry is, unless it names this one.
                if (s.base != r.base && out.lectura.bases.size() > 1)
                    out.ambigua = true;
                else
                    out.asiento = s;
            }
    if (corrida.viva || (corrida.diarioBloqueado && !tomados.contains(out.lectura.archivo))) {
        // A live run's answer is its store's until that store failed.
        if (!out.asiento)
            out.situacion = Situacion::EnCurso;
        else if (out.asiento->fase == TAsiento::Fase::Respondido)
            out.situacion =
                out.asiento->pendiente ? Situacion::RespondidaEnOtra : Situacion::EnCurso;
        else if (out.asiento->fase == TAsiento::Fase::SinRespuesta)
            out.situacion = Situacion::SinRespuesta;
        else
            out.situacion = Situacion::EnCurso;
        return out;
    }
    if (out.asiento)
        return fase();
    // Never posted only by what the journal holds: the claim's own entry, and no post after
    // it. A journal without it (older than the claim, made again, of an earlier version)
    // proves nothing.
    bool prueba = false;
    for (const TAsiento& s : std::as_const(out.lectura.reclamos))
        if (mismo_reclamo(s, r)) {
            if (s.base != r.base && out.lectura.bases.size() > 1)
                out.ambigua = true;
            else
                prueba = s.fase == TAsiento::Fase::Reclamado;
            out.reclamoAnotado = true;
        }
    out.situacion = out.lectura.estado == TDiario::Estado::Entero && !out.ambigua && prueba
                        ? Situacion::NoPublicada
                        : Situacion::SinPrueba;
    return out;
}

// Where the run of a claim that lives in this folder runs: another window of this program, or
// the program under another machine name.
QString donde_corre(const TRegistro& g, const TEstacion& yo) {
    if (g.nombre.isEmpty() || g.nombre == yo.nombre())
        return QStringLiteral("desde esta estación, en otra ventana del programa");
    return QStringLiteral("desde esta estación, en el programa abierto como %1 con esta misma "
                          "carpeta de datos")
        .arg(g.nombre);
}

// What is wrong with the record of a claim's send that proves nothing.
QString registro_sin_prueba(const TRegistro& g) {
    const TDiario::TLectura& l = g.lectura;
    if (g.ambigua)
        return QStringLiteral("el registro de esta estación (%1) no permite saber si ese envío "
                              "fue de esta base de datos")
            .arg(l.archivo);
    switch (l.estado) {
    case TDiario::Estado::Danado:
    case TDiario::Estado::Apartado:
        return QStringLiteral("el registro de ese envío en esta estación está dañado (se dejó "
                              "aparte en %1)")
            .arg(l.archivo);
    case TDiario::Estado::Ilegible:
        return QStringLiteral("el registro de ese envío en esta estación (%1) no se puede leer: %2")
            .arg(l.archivo, l.porque);
    case TDiario::Estado::Entero:
        if (g.reclamoAnotado)
            return QStringLiteral("el registro de esta estación (%1) dice que ese envío pudo "
                                  "salir hacia la DNA")
                .arg(l.archivo);
        return QStringLiteral("el registro de esta estación (%1) no anota ese envío (puede ser "
                              "una copia anterior a él, o de otra versión del programa)")
            .arg(l.archivo);
    case TDiario::Estado::Falta:
        break;
    }
    return QStringLiteral("el registro de ese envío en esta estación no está (falta %1)")
        .arg(l.archivo);
}

// The kept copy of an answer to the post of claim `r`, named for the user: the authority's
// number is there when no record of the station holds it.
QString copia_nombrada(int codigo, int mensaje) {
    const QString copia = copia_de_respuesta(codigo, mensaje);
    return copia.isEmpty() ? QString()
                           : QStringLiteral(" La DNA respondió a ese envío: su respuesta quedó "
                                            "guardada en %1.")
                                 .arg(copia);
}

QString sin_prueba(const QString& nombre, const TReclamo& r, const TRegistro& g,
                   const QString& queda) {
    return QStringLiteral("La solicitud %1 %2 retenida por un envío desde esta estación el %3, y "
                          "%4: la DNA puede haberla numerado. No se hizo ningún cambio.%5 Si sabe "
                          "que la DNA no la numeró, use \"Marcar como Alta\" o \"Marcar como "
                          "Baja\" en la ventana de envío para enviarla de nuevo.")
        .arg(nombre, queda, cuando(r.desde), registro_sin_prueba(g),
             copia_nombrada(r.codigo, r.mensaje));
}

} // namespace

std::optional<TAsiento> asiento_de(const TReclamo& r, const TEstacion& yo) {
    return registro_de(r, yo).asiento;
}

Situacion situacion(const TReclamo& r, const TEstacion& yo) {
    return registro_de(r, yo).situacion;
}

QString rehuso_por_reclamo(const QString& nombre, const TReclamo& r, const TEstacion& yo) {
    const TRegistro g = registro_de(r, yo);
    switch (g.situacion) {
    case Situacion::Respondida:
        return QStringLiteral("El envío de la solicitud %1 a la DNA se interrumpió en esta "
                              "estación el %2, con su respuesta recibida y sin guardar: no se hizo "
                              "ningún cambio. Pulse \"Enviar\" en la ventana de envío para "
                              "guardar esa respuesta.")
            .arg(nombre, cuando(r.desde));
    case Situacion::RespondidaEnOtra:
        return QStringLiteral("La solicitud %1 se envió a la DNA %2 el %3, y su respuesta llegó "
                              "pero no se pudo guardar todavía: no se hizo ningún cambio. Pulse "
                              "\"Enviar\" en la ventana de envío de ese programa para guardarla, "
                              "o ciérrelo y pulse \"Enviar\" aquí.")
            .arg(nombre, donde_corre(g, yo), cuando(r.desde));
    case Situacion::SinRespuesta:
        return QStringLiteral("La solicitud %1 se envió a la DNA desde esta estación el %2 y no "
                              "se guardó ninguna respuesta: la DNA puede haberla numerado. No se "
                              "hizo ningún cambio.%3 Si sabe que la DNA no la numeró, use "
                              "\"Marcar como Alta\" o \"Marcar como Baja\" en la ventana de "
                              "envío para enviarla de nuevo.")
            .arg(nombre, cuando(r.desde), copia_nombrada(r.codigo, r.mensaje));
    case Situacion::SinPrueba:
        return sin_prueba(nombre, r, g, QStringLiteral("está"));
    case Situacion::NoPublicada:
        return QStringLiteral("El envío de la solicitud %1 a la DNA se interrumpió en esta "
                              "estación el %2, antes de llegar a la DNA: no se hizo ningún cambio. "
                              "Quedará libre al pulsar \"Enviar\" en la ventana de envío o al "
                              "iniciar el programa.")
            .arg(nombre, cuando(r.desde));
    case Situacion::EnCurso:
        return QStringLiteral("La solicitud %1 se está enviando a la DNA %2, desde el %3: no se "
                              "hizo ningún cambio. Espere a que termine ese envío.")
            .arg(nombre, donde_corre(g, yo), cuando(r.desde));
    case Situacion::OtraEstacion:
        break;
    }
    return QStringLiteral("La solicitud %1 se está enviando a la DNA desde la estación %2 desde "
                          "el %3: no se hizo ningún cambio. Espere a que termine ese envío; si "
                          "esa estación se detuvo, use allí \"Enviar\" de nuevo, o aquí \"Marcar "
                          "como Alta\" o \"Marcar como Baja\" en la ventana de envío.")
        .arg(nombre, r.quien.isEmpty() ? QStringLiteral("desconocida") : r.quien, cuando(r.desde));
}

QString en_lista(const TReclamo& r, const TEstacion& yo) {
    const TRegistro g = registro_de(r, yo);
    switch (g.situacion) {
    case Situacion::Respondida:
        return QStringLiteral("Envío interrumpido en esta estación el %1 con la respuesta de la "
                              "DNA sin guardar; se guarda al pulsar Enviar")
            .arg(cuando(r.desde));
    case Situacion::RespondidaEnOtra:
        return QStringLiteral("Respondida por la DNA el %1 a un envío %2, sin guardar; se guarda "
                              "al pulsar Enviar allí")
            .arg(cuando(r.desde), donde_corre(g, yo));
    case Situacion::SinRespuesta:
        return QStringLiteral("Enviada desde esta estación el %1, sin respuesta: la DNA puede "
                              "haberla numerado")
            .arg(cuando(r.desde));
    case Situacion::SinPrueba:
        return QStringLiteral("Retenida por un envío desde esta estación el %1 cuyo registro está "
                              "dañado o falta: la DNA puede haberla numerado")
            .arg(cuando(r.desde));
    case Situacion::NoPublicada:
        return QStringLiteral("Envío interrumpido en esta estación el %1, antes de llegar a la DNA")
            .arg(cuando(r.desde));
    case Situacion::EnCurso:
        return g.nombre.isEmpty() || g.nombre == yo.nombre()
                   ? QStringLiteral("Enviándose desde esta estación desde el %1")
                         .arg(cuando(r.desde))
                   : QStringLiteral("Enviándose desde esta estación, en el programa abierto como "
                                    "%1, desde el %2")
                         .arg(g.nombre, cuando(r.desde));
    case Situacion::OtraEstacion:
        break;
    }
    return QStringLiteral("Enviándose desde %1 desde el %2")
        .arg(r.quien.isEmpty() ? QStringLiteral("otra estación") : r.quien, cuando(r.desde));
}

QString pregunta_liberar(const QString& nombre, const TReclamo& r, const TEstacion& yo) {
    const QString donde = situacion(r, yo) != Situacion::OtraEstacion
                              ? QStringLiteral("desde esta estación")
                              : QStringLiteral("desde la estación ") +
                                    (r.quien.isEmpty() ? QStringLiteral("desconocida") : r.quien);
    return QStringLiteral("La solicitud %1 se envió a la DNA %2 el %3 y su respuesta no se "
                          "guardó: la DNA puede haberla numerado ya. Márquela solo si sabe que "
                          "ese envío no sigue en curso. ¿Quiere marcarla igualmente?")
        .arg(nombre, donde, cuando(r.desde));
}

QString cambiada(const QString& nombre) {
    return QStringLiteral("La solicitud %1 cambió en otra estación después de leída: no se hizo "
                          "ningún cambio. Vuelva a abrirla.")
        .arg(nombre);
}

} // namespace protocolo

// ---- the claim on the request's row ---------------------------------------------------------

namespace {

QString entero(qint64 v) {
    return QString::number(v);
}

} // namespace

std::optional<TSolicitudLeida> TSolAmparo::leo_bloqueada(int code, TReclamo* reclamo) {
    TQelQuery& q = *cons;
    const TDialectoSQL d = q.Dialecto();
    // Run at every claim and every save of a request: prepared once where the engine gains by
    // it, since parsing the statement costs more than running it.
    q.AbroPreparada({QStringLiteral("select estado,YSaTipReg,YSaNroId,mensaje,enviando_desde,"
                                    "enviando_por,enviando_quien,nombre,") +
                         lectura::leidos_como_texto(q, {"YSaNroId", "estado"}) +
                         QStringLiteral(" from AMP00001"),
                     "where codigo=?" + d.paraActualizar()},
                    {code});
    if (q.GetEof()) {
        q.SetActive(false);
        return std::nullopt;
    }
    const auto t = [&q](const char* f) { return q.FieldAsString(QLatin1String(f)); };
    const auto n = [&q](const char* f) { return q.FieldAsLargeInt(QLatin1String(f)); };
    // The numbers as every load reads them (the one reader), so that a request read with a
    // stored value that is no number compares as loaded; the message number as the claim
    // compares it, as the engine converts it.
    const auto leo = [&q](const char* f, lectura::Forma forma) {
        return lectura::leo_numero(q, f, forma).entero;
    };
    const TSolicitudLeida leida{int(leo("estado", lectura::Forma::Entero)), t("YSaTipReg"),
                                leo("YSaNroId", lectura::Forma::Largo), int(n("mensaje"))};
    if (reclamo)
        *reclamo = {t("enviando_por").trimmed(),
                    t("enviando_quien").trimmed(),
                    n("enviando_desde"),
                    base(),
                    code,
                    leida.mensaje};
    const QString nombre = t("nombre").trimmed();
    m_nombreBloqueado = {code, nombre.isEmpty() ? entero(code) : nombre};
    q.SetActive(false);
    return leida;
}

void TSolAmparo::compruebo_escritura(int code, const TSolicitudLeida* leida) {
    TReclamo r;
    const std::optional<TSolicitudLeida> guardada = leo_bloqueada(code, &r);
    if (!guardada)
        throw ESolicitudEliminada(code);
    if (r.existe()) {
        const bool delGuardado = m_guardando && m_guardando->codigo == code &&
                                 m_guardando->marca == r.marca &&
                                 m_guardando->numero == guardada->mensaje;
        if (!delGuardado && r.marca != m_liberoReclamo)
            throw ESolicitudReclamada(
                protocolo::rehuso_por_reclamo(m_nombreBloqueado.second, r, *m_estacion));
    }
    if (leida && *guardada != *leida)
        throw ESolicitudCambiada(protocolo::cambiada(m_nombreBloqueado.second));
}

QString TSolAmparo::base() const {
    return m_db ? m_db->Alias : QString();
}

void TSolAmparo::devuelvo_reclamo_conservo_numero(const TReclamo& r) {
    necesito_conexion();
    try {
        cons->Ejecuto({QStringLiteral("update AMP00001 set enviando_desde=null,enviando_por=null,"
                                      "enviando_quien=null"),
                       "where codigo=" + entero(r.codigo), "and mensaje=" + entero(r.mensaje),
                       "and enviando_por=" + cons->StrQuoted(r.marca)});
    } catch (...) {
        cons->SetActive(false);
        throw;
    }
    m_estacion->reclamado(base(), r.codigo, r.mensaje, false);
}

TReclamo TSolAmparo::reclamo_de(int code) {
    necesito_conexion();
    TReclamo r;
    try {
        DBTransaction t(m_db);
        leo_bloqueada(code, &r);
        t.commit();
    } catch (...) {
        cons->SetActive(false);
        throw;
    }
    return r;
}

void TSolAmparo::compruebo_libre(int code) {
    necesito_conexion();
    try {
        DBTransaction t(m_db);
        compruebo_escritura(code, nullptr);
        t.commit();
    } catch (...) {
        cons->SetActive(false);
        throw;
    }
}

int TSolAmparo::reclamo_solicitud(int code, const std::optional<TSolicitudLeida>& esperada,
                                  int* anterior, QString* motivo) {
    necesito_conexion();
    // The run's journal is there before its claim (made again now when it could not be at the
    // start): a claim of a run that left no journal is never taken for one never posted.
    m_estacion->diario().creo_si_falta();
    TQelQuery& q = *cons;
    const TDialectoSQL d = q.Dialecto();
    const std::optional<int> reservado = m_numeroReservado;
    // In a caller's transaction the claim exists only once the caller commits: what follows a
    // claim in memory waits for the caller's word (reclamo_confirmado).
    const bool propia = !m_db->InTransaction();
    const auto rehuso = [&](const QString& porque) {
        if (motivo)
            *motivo = porque;
        return 0;
    };
    try {
        return repito_tras_conflicto(
            {m_db},
            [&] {
                DBTransaction t(m_db);
                // The lock makes a second station that claims at the same moment wait for this
                // claim, and then read the number and the claim it stores.
                TReclamo otro;
                const std::optional<TSolicitudLeida> leida = leo_bloqueada(code, &otro);
                if (!leida)
                    return rehuso(QString());
                // Named as it is stored, whatever this object holds in memory.
                const QString guardado = m_nombreBloqueado.second;
                if (otro.existe())
                    return rehuso(protocolo::rehuso_por_reclamo(guardado, otro, *m_estacion));
                if (esperada && *leida != *esperada)
                    return rehuso(protocolo::cambiada(guardado));
                const int numero = numero_nuevo_mensaje();
                // Compared again where it is written, as the number the engine reads in
                // whatever the column holds: an engine without row locks lets only one of two
                // such claims change the row.
                q.Ejecuto(
                    {"update AMP00001 set mensaje=" + entero(numero) + ",enviando_desde=" +
                         d.ahoraEnSegundos() + ",enviando_por=" + q.StrQuoted(m_estacion->marca()) +
                         ",enviando_quien=" + q.StrQuoted(m_estacion->nombre()),
                     "where codigo=" + entero(code), QStringLiteral("and enviando_por is null"),
                     "and " + d.comoEntero(QStringLiteral("coalesce(mensaje,0)")) + "=" +
                         entero(leida->mensaje)});
                if (q.RowsAffected() != 1) {
                    m_numeroReservado = reservado;
                    return rehuso(protocolo::cambiada(guardado));
                }
                // Counted, and written in the run's journal, before its commit: a run keeps its
                // journal while a claim of it may stand, also one whose commit went unknown,
                // and only a journal that holds the claim's entry proves it never posted.
                // Unwinding takes the claim's write back with its transaction; in a caller's
                // transaction, the caller starts over without it.
                QString noAnotado;
                if (!m_estacion->reclamado(base(), code, numero, true, &noAnotado))
                    throw EDiarioNoEscrito(
                        QStringLiteral("No se pudo enviar la solicitud %1: no se pudo anotar el "
                                       "envío en el diario de esta estación: %2. No se envió "
                                       "nada.")
                            .arg(guardado, noAnotado));
                t.commit();
                if (propia)
                    reclamo_confirmado(code, numero);
                if (anterior)
                    *anterior = leida->mensaje;
                return numero;
            },
            kNumeroAgotado);
    } catch (...) {
        q.SetActive(false);
        m_numeroReservado = reservado;
        throw;
    }
}

void TSolAmparo::reclamo_confirmado(int code, int numero) {
    // Until its send ends, a claim of this run is no claim that run left behind.
    m_estacion->en_curso(base(), code, numero, true);
    // What this object read follows its own writes.
    if (code == m_cargadaCodigo)
        m_cargada.mensaje = numero;
}

void TSolAmparo::devuelvo_reclamo_y_numero(int code, int reclamado, int anterior) {
    necesito_conexion();
    try {
        // A request that held no number holds none again (a stored 0 reads the same).
        cons->Ejecuto({"update AMP00001 set mensaje=" +
                           (anterior == 0 ? QStringLiteral("null") : entero(anterior)) +
                           ",enviando_desde=null,enviando_por=null,enviando_quien=null",
                       "where codigo=" + entero(code), "and mensaje=" + entero(reclamado),
                       "and enviando_por=" + cons->StrQuoted(m_estacion->marca())});
    } catch (...) {
        cons->SetActive(false);
        throw;
    }
    m_estacion->en_curso(base(), code, reclamado, false);
    m_estacion->reclamado(base(), code, reclamado, false);
    if (code == m_cargadaCodigo && m_cargada.mensaje == reclamado)
        m_cargada.mensaje = anterior;
}

void TSolAmparo::tomo_reclamo_para_guardar(int code, int numero, const QString& marca) {
    necesito_conexion();
    m_guardando = Guardando{code, numero, marca};
}

TSolAmparo::EstadoDelReclamo
TSolAmparo::leo_reclamo_para_guardar(int code, int numero, const QString& marca,
                                     const std::optional<TSolicitudLeida>& resultado) {
    necesito_conexion();
    m_guardando.reset();
    TReclamo r;
    const std::optional<TSolicitudLeida> guardada = leo_bloqueada(code, &r);
    if (!guardada)
        throw ESolicitudEliminada(code);
    if (r.marca == marca && guardada->mensaje == numero) {
        m_guardando = Guardando{code, numero, marca};
        return EstadoDelReclamo::Propio;
    }
    if (r.existe() || guardada->mensaje != numero)
        return EstadoDelReclamo::Ajeno;
    // No claim, and the message number of this one: stored by an earlier try only when the row
    // holds what this answer leaves in it. A mark, a save and a send given back since can leave
    // the same number with other content.
    if (resultado)
        return guardada->estado == resultado->estado &&
                       guardada->YSaTipReg.trimmed() == resultado->YSaTipReg.trimmed() &&
                       guardada->YSaNroId == resultado->YSaNroId
                   ? EstadoDelReclamo::YaGuardado
                   : EstadoDelReclamo::Ajeno;
    // An answer kept by an earlier version of the program, which did not say what it leaves:
    // only a claim that no mark ended can have been ended by its store.
    return r.quien.isEmpty() ? EstadoDelReclamo::YaGuardado : EstadoDelReclamo::Ajeno;
}

QList<TReclamo> TSolAmparo::reclamos_de_la_estacion() {
    necesito_conexion();
    TQelQuery& q = *cons;
    QList<TReclamo> out;
    // The claims of this station, and of this data folder's runs under another machine name.
    QStringList condiciones;
    for (const QString& prefijo : m_estacion->estaciones_de_la_carpeta())
        condiciones << "enviando_por like " + q.StrQuoted(prefijo + QStringLiteral(".%"));
    try {
        q.Abro({QStringLiteral("select codigo,mensaje,enviando_por,enviando_quien,enviando_desde "
                               "from AMP00001"),
                "where " + condiciones.join(QStringLiteral(" or "))});
        while (!q.GetEof()) {
            out << TReclamo{q.FieldAsString(QStringLiteral("enviando_por")).trimmed(),
                            q.FieldAsString(QStringLiteral("enviando_quien")).trimmed(),
                            q.FieldAsLargeInt(QStringLiteral("enviando_desde")),
                            base(),
                            int(q.FieldAsLargeInt(QStringLiteral("codigo"))),
                            int(q.FieldAsLargeInt(QStringLiteral("mensaje")))};
            q.Next();
        }
        q.SetActive(false);
    } catch (...) {
        q.SetActive(false);
        throw;
    }
    return out;
}

bool TSolAmparo::termino_reclamo(int code) {
    necesito_conexion();
    const std::optional<Guardando> g = std::exchange(m_guardando, std::nullopt);
    if (!g || g->codigo != code)
        return false;
    try {
        cons->Ejecuto({QStringLiteral("update AMP00001 set enviando_desde=null,enviando_por=null,"
                                      "enviando_quien=null"),
                       "where codigo=" + entero(code),
                       "and enviando_por=" + cons->StrQuoted(g->marca),
                       "and mensaje=" + entero(g->numero)});
        const bool termino = cons->RowsAffected() == 1;
        if (termino) {
            m_estacion->en_curso(base(), code, g->numero, false);
            m_estacion->reclamado(base(), code, g->numero, false);
        }
        return termino;
    } catch (...) {
        cons->SetActive(false);
        throw;
    }
}

// ---- what a station's journals explain ------------------------------------------------------

namespace protocolo {

bool cierro(TDiario* diario, const TAsiento& s, QString* error) {
    if (diario)
        return diario->anoto_hecho(s, error);
    if (!s.diario.isEmpty())
        QFile::remove(s.diario);
    return true;
}

QString no_anotado(const QString& nombre, const QString& falla) {
    return QStringLiteral("No se pudo anotar en el diario de envíos de esta estación que el envío "
                          "de la solicitud %1 terminó: %2. El programa lo da por terminado y "
                          "vuelve a escribir el diario entero en cuanto pueda; la solicitud no "
                          "cambió por esto.")
        .arg(nombre, falla);
}

void cierro_por_marca(TSolAmparo& a, const TReclamo& r) {
    TEstacion& yo = a.estacion();
    const std::optional<TAsiento> s = asiento_de(r, yo);
    // An answer received is told when it is stored, with the number the authority gave.
    if (!s || s->fase == TAsiento::Fase::Respondido)
        return;
    QString falla;
    bool anotado = true;
    if (r.marca == yo.marca()) {
        anotado = yo.diario().anoto_hecho(*s, &falla);
    } else if (const std::unique_ptr<TDiario> d = TDiario::de_corrida_terminada(s->diario)) {
        anotado = d->anoto_hecho(*s, &falla);
    }
    if (!anotado)
        AvisoError(no_anotado(a.doy_nombre(r.codigo), falla));
}

TExplicacion termino_envios_anteriores(TSolAmparo& a, bool alIniciar,
                                       const TGuardoAsiento& guardo) {
    TExplicacion out;
    TEstacion& yo = a.estacion();
    const QString base = a.base();
    // The journals of this run and of the station's runs that ended, held while they are read:
    // another run of the station finishing them at the same time leaves them alone.
    std::vector<std::unique_ptr<TDiario>> terminados;
    QStringList tomados;
    QList<std::pair<TAsiento, TDiario*>> entradas;
    const auto leo = [&](TDiario& d, const TDiario::TLectura& l) {
        for (const TAsiento& s : l.abiertos) {
            if (yo.esta_en_curso(s.base, s.codigo, s.mensaje))
                continue;
            // Under another data source name, an entry is this database's only when the claim
            // it explains stands here, and its run posted under one name only.
            if (s.base != base) {
                if (l.bases.size() > 1)
                    continue;
                const TReclamo r = a.reclamo_de(s.codigo);
                if (r.marca != s.marca || r.mensaje != s.mensaje)
                    continue;
            }
            entradas.append({s, &d});
        }
    };
    leo(yo.diario(), yo.diario().lectura());
    for (const QString& archivo : TDiario::otros(yo.carpeta(), corrida_de(yo.marca()))) {
        std::unique_ptr<TDiario> d = TDiario::de_corrida_terminada(archivo);
        if (!d)
            continue;
        const TDiario::TLectura l = d->lectura();
        if (l.estado == TDiario::Estado::Danado)
            out.avisos << QStringLiteral("El diario de envíos %1 está dañado y se dejó aparte en "
                                         "%2: las solicitudes que retienen los envíos de esa "
                                         "ejecución del programa siguen retenidas (la DNA puede "
                                         "haberlas numerado), y se avisan una por una.")
                              .arg(archivo, d->aparto());
        else if (l.estado == TDiario::Estado::Ilegible)
            out.avisos << QStringLiteral("El diario de envíos %1 no se puede leer: %2. Las "
                                         "solicitudes que retienen los envíos de esa ejecución "
                                         "del programa siguen retenidas.")
                              .arg(archivo, l.porque);
        leo(*d, l);
        tomados << d->archivo();
        terminados.push_back(std::move(d));
    }
    // A journal set aside as damaged keeps what it held before the damage: an answer there
    // whose claim still stands is stored at every start and send until it is, and a post
    // there whose claim still stands is told at the start. Its other entries were finished
    // when it was set aside.
    for (const QString& archivo : TDiario::apartados(yo.carpeta())) {
        if (tomados.contains(archivo))
            continue;
        std::unique_ptr<TDiario> d = TDiario::de_corrida_terminada(archivo);
        if (!d)
            continue;
        const TDiario::TLectura l = d->lectura();
        for (const TAsiento& s : l.abiertos) {
            if (s.base != base && l.bases.size() > 1)
                continue;
            const TReclamo r = a.reclamo_de(s.codigo);
            if (r.marca == s.marca && r.mensaje == s.mensaje)
                entradas.append({s, d.get()});
        }
        tomados << d->archivo();
        terminados.push_back(std::move(d));
    }
    for (const TAsiento& s : notas_antiguas(yo)) {
        const TEstacion::TCorrida c = yo.corrida(s.marca);
        const bool viva =
            c.viva || (c.diarioBloqueado &&
                       !tomados.contains(TDiario::archivo_de(yo.carpeta(), corrida_de(s.marca))));
        if (s.base == base && (s.marca == yo.marca() || !c.deEstaCarpeta || !viva))
            entradas.append({s, nullptr});
    }

    for (const auto& [s, diario] : entradas) {
        if (s.fase == TAsiento::Fase::Respondido) {
            bool cambio = false;
            const QString aviso = guardo(s, diario, &cambio);
            if (!aviso.isEmpty())
                out.avisos << aviso;
            out.cambios = out.cambios || cambio;
            continue;
        }
        const TReclamo r = a.reclamo_de(s.codigo);
        const QString nombre = r.codigo == 0 ? QString::number(s.codigo) : a.doy_nombre(s.codigo);
        QString falla;
        const auto digo_si_falla = [&] {
            if (!falla.isEmpty())
                out.avisos << no_anotado(nombre, falla);
        };
        if (r.codigo == 0) {
            out.avisos << QStringLiteral("La solicitud %1, enviada a la DNA desde esta estación "
                                         "el %2 sin que se guardara su respuesta, ya no existe: "
                                         "la DNA puede haberla numerado.")
                              .arg(nombre, cuando(s.desde));
            cierro(diario, s, &falla);
            digo_si_falla();
            continue;
        }
        if (r.marca == s.marca && r.mensaje == s.mensaje) {
            if (alIniciar)
                out.avisos << QStringLiteral("La solicitud %1 se envió a la DNA desde esta "
                                             "estación el %2 y no se guardó ninguna respuesta: la "
                                             "DNA puede haberla numerado, y sigue retenida.%3 Si "
                                             "sabe que la DNA no la numeró, use \"Marcar como "
                                             "Alta\" o \"Marcar como Baja\" en la ventana de "
                                             "envío para enviarla de nuevo.")
                                  .arg(nombre, cuando(s.desde),
                                       copia_nombrada(s.codigo, s.mensaje));
            continue;
        }
        // The claim ended: by this send's own store, whose word the journal lost with a stop,
        // or otherwise, which the user hears of once.
        if (!r.existe() && r.mensaje == s.mensaje &&
            !r.quien.startsWith(QLatin1String(kReclamoTerminadoPor))) {
            cierro(diario, s, &falla);
            digo_si_falla();
            continue;
        }
        out.avisos << QStringLiteral("La solicitud %1 se envió a la DNA desde esta estación el %2 "
                                     "y no se guardó ninguna respuesta; su envío se dio por "
                                     "terminado después%3: la DNA puede haberla numerado.")
                          .arg(nombre, cuando(s.desde),
                               r.quien.startsWith(QLatin1String(kReclamoTerminadoPor))
                                   ? QStringLiteral(" (") + r.quien + QLatin1Char(')')
                                   : QString());
        cierro(diario, s, &falla);
        digo_si_falla();
    }

    // A claim of this station is given back as never posted only on proof: its run's journal,
    // whole, holds no post of it. Any other stays held, and is told at the start.
    for (const TReclamo& r : a.reclamos_de_la_estacion()) {
        const TRegistro g = registro_de(r, yo, tomados);
        if (g.situacion == Situacion::NoPublicada) {
            a.devuelvo_reclamo_conservo_numero(r);
            out.cambios = true;
            out.avisos << QStringLiteral("La solicitud %1 quedó libre: su envío se interrumpió en "
                                         "esta estación el %2, antes de llegar a la DNA.")
                              .arg(a.doy_nombre(r.codigo), cuando(r.desde));
        } else if (g.situacion == Situacion::SinPrueba && alIniciar) {
            out.avisos << sin_prueba(a.doy_nombre(r.codigo), r, g, QStringLiteral("sigue"));
        }
    }
    // An ended run whose journal goes now (nothing in it open) leaves nothing behind: its lock
    // goes with it. A lock is named only once locked, so one found free is an ended run's.
    for (const std::unique_ptr<TDiario>& d : terminados)
        if (d->lectura().estado == TDiario::Estado::Entero && d->abiertos().isEmpty()) {
            const QString lock = carpeta_de_ejecuciones(yo.carpeta()) + QLatin1Char('/') +
                                 QFileInfo(d->archivo()).completeBaseName() +
                                 QStringLiteral(".lock");
            if (!bloqueado(lock))
                QFile::remove(lock);
        }
    return out;
}

} // namespace protocolo
