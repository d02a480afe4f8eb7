#include "ProtocoloDeEnvio.h"

#include "ArchivoPrivado.h"
#include "DBobj.h"
#include "DialectoSQL.h"
#include "ReintentoTrasConflicto.h"
#include "ob_Amparo.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QSysInfo>

#include <algorithm>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Station marks are 16 hexadecimal digits, runs 8: with the dot, 25 characters.
constexpr int kLargoEstacion = 16;

QString cuenta() {
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(getuid());
}

QString estacionDe(const QString& marca) {
    return marca.section(QLatin1Char('.'), 0, 0);
}

QString carpetaDeEjecuciones(const QString& carpeta) {
    return carpeta + QStringLiteral("/estacion");
}

QString candado(const QString& carpeta, const QString& marca) {
    return carpetaDeEjecuciones(carpeta) + QLatin1Char('/') +
           marca.section(QLatin1Char('.'), 1, 1) + QStringLiteral(".lock");
}

QString cuando(qint64 desde) {
    if (desde <= 0)
        return QStringLiteral("un momento que no se registró");
    return QDateTime::fromSecsSinceEpoch(desde).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

QString carpetaDeRespuestas(const TEstacion& yo) {
    return yo.carpeta() + QStringLiteral("/respuestas");
}

} // namespace

std::shared_ptr<TEstacion> TEstacion::de_este_equipo() {
    const QString nombre = cuenta() + QLatin1Char('@') + QSysInfo::machineHostName();
    return std::make_shared<TEstacion>(
        nombre, QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
}

TEstacion::TEstacion(const QString& nombre, const QString& carpeta)
    : m_nombre(nombre), m_carpeta(carpeta) {
    const QByteArray clave = (nombre + QLatin1Char('\n') + QDir(carpeta).absolutePath()).toUtf8();
    m_marcaEstacion = QString::fromLatin1(
        QCryptographicHash::hash(clave, QCryptographicHash::Sha256).toHex().left(kLargoEstacion));
    m_marca =
        m_marcaEstacion + QLatin1Char('.') +
        QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    // The run's lock lives as long as this object: another run of the station that finds it
    // free knows that this one ended. Without it a run's claims are taken for live ones.
    if (privado::carpeta(carpetaDeEjecuciones(m_carpeta))) {
        const QByteArray ruta = QFile::encodeName(candado(m_carpeta, m_marca));
        m_fd = ::open(ruta.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
}

TEstacion::~TEstacion() {
    if (m_fd >= 0) {
        QFile::remove(candado(m_carpeta, m_marca));
        ::close(m_fd);
    }
}

bool TEstacion::es_mia(const QString& marca) const {
    return estacionDe(marca) == m_marcaEstacion;
}

bool TEstacion::ejecucion_viva(const QString& marca) const {
    if (marca == m_marca)
        return true;
    if (!es_mia(marca))
        return false;
    const QByteArray ruta = QFile::encodeName(candado(m_carpeta, marca));
    const int fd = ::open(ruta.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool viva = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    if (!viva)
        QFile::remove(QString::fromLocal8Bit(ruta));
    return viva;
}

namespace protocolo {

QString rehuso_por_reclamo(const QString& nombre, const TReclamo& r, const TEstacion& yo) {
    if (yo.es_mia(r.marca) && !yo.ejecucion_viva(r.marca))
        return QStringLiteral("El envío de la solicitud %1 a la DNA se interrumpió en esta "
                              "estación el %2: la DNA puede haberla numerado y no se hizo ningún "
                              "cambio. Envíe de nuevo para guardar su respuesta pendiente; si no "
                              "la hay, use \"Marcar como Alta\" o \"Marcar como Baja\" en la "
                              "ventana de envío.")
            .arg(nombre, cuando(r.desde));
    if (yo.es_mia(r.marca))
        return QStringLiteral("La solicitud %1 se está enviando a la DNA desde esta estación, en "
                              "otra ventana del programa, desde el %2: no se hizo ningún cambio. "
                              "Espere a que termine ese envío.")
            .arg(nombre, cuando(r.desde));
    return QStringLiteral("La solicitud %1 se está enviando a la DNA desde la estación %2 desde "
                          "el %3: no se hizo ningún cambio. Espere a que termine ese envío; si "
                          "esa estación se detuvo, use allí \"Enviar\" de nuevo, o aquí \"Marcar "
                          "como Alta\" o \"Marcar como Baja\" en la ventana de envío.")
        .arg(nombre, r.quien.isEmpty() ? QStringLiteral("desconocida") : r.quien, cuando(r.desde));
}

QString en_lista(const TReclamo& r, const TEstacion& yo) {
    if (yo.es_mia(r.marca) && !yo.ejecucion_viva(r.marca))
        return QStringLiteral("Envío interrumpido en esta estación el %1").arg(cuando(r.desde));
    if (yo.es_mia(r.marca))
        return QStringLiteral("Enviándose desde esta estación desde el %1").arg(cuando(r.desde));
    return QStringLiteral("Enviándose desde %1 desde el %2")
        .arg(r.quien.isEmpty() ? QStringLiteral("otra estación") : r.quien, cuando(r.desde));
}

QString pregunta_liberar(const QString& nombre, const TReclamo& r, const TEstacion& yo) {
    const QString donde = yo.es_mia(r.marca)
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

namespace {
const QString kSufijo = QStringLiteral(".pendiente");
}

bool anoto(TPendiente& p, const TEstacion& yo, QString* error) {
    if (!privado::carpeta(carpetaDeRespuestas(yo), error))
        return false;
    // In the station's own folder, named after the kept answer, so that each run of this
    // station finds it.
    p.archivo =
        carpetaDeRespuestas(yo) + QLatin1Char('/') + QFileInfo(p.respuesta).fileName() + kSufijo;
    const QByteArray texto =
        QStringLiteral("base=%1\ncodigo=%2\nmensaje=%3\nmarca=%4\nrespuesta=%5\n")
            .arg(p.base)
            .arg(p.codigo)
            .arg(p.mensaje)
            .arg(p.marca, p.respuesta)
            .toUtf8();
    return privado::escribo(p.archivo, texto, error);
}

QList<TPendiente> pendientes(const TEstacion& yo, const QString& base) {
    QList<TPendiente> out;
    const QDir dir(carpetaDeRespuestas(yo));
    const QFileInfoList notas = dir.entryInfoList(
        {QLatin1Char('*') + kSufijo}, QDir::Files | QDir::NoSymLinks, QDir::Time | QDir::Reversed);
    for (const QFileInfo& fi : notas) {
        QFile f(fi.absoluteFilePath());
        if (fi.size() > 64 * 1024 || !f.open(QIODevice::ReadOnly))
            continue;
        TPendiente p;
        p.archivo = fi.absoluteFilePath();
        for (const QByteArray& linea : f.readAll().split('\n')) {
            const qsizetype igual = linea.indexOf('=');
            if (igual < 0)
                continue;
            const QByteArray clave = linea.left(igual);
            const QString valor = QString::fromUtf8(linea.mid(igual + 1));
            if (clave == "base")
                p.base = valor;
            else if (clave == "codigo")
                p.codigo = valor.toInt();
            else if (clave == "mensaje")
                p.mensaje = valor.toInt();
            else if (clave == "marca")
                p.marca = valor;
            else if (clave == "respuesta")
                p.respuesta = valor;
        }
        // Another run of this station that is still going stores its own answers.
        if (p.base == base && p.codigo > 0 && yo.es_mia(p.marca) &&
            (p.marca == yo.marca() || !yo.ejecucion_viva(p.marca)))
            out << p;
    }
    return out;
}

void quito(const TPendiente& p) {
    if (!p.archivo.isEmpty())
        QFile::remove(p.archivo);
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
    q.Abro({QStringLiteral("select estado,YSaTipReg,YSaNroId,mensaje,enviando_desde,enviando_por,"
                           "enviando_quien,nombre from AMP00001"),
            "where codigo=" + entero(code) + d.paraActualizar()});
    if (q.GetEof()) {
        q.SetActive(false);
        return std::nullopt;
    }
    const auto t = [&q](const char* f) { return q.FieldAsString(QLatin1String(f)); };
    const auto n = [&q](const char* f) { return q.FieldAsLargeInt(QLatin1String(f)); };
    const TSolicitudLeida leida{int(n("estado")), t("YSaTipReg"), n("YSaNroId"), int(n("mensaje"))};
    if (reclamo)
        *reclamo = {t("enviando_por").trimmed(), t("enviando_quien").trimmed(),
                    n("enviando_desde")};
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
    TQelQuery& q = *cons;
    const TDialectoSQL d = q.Dialecto();
    const std::optional<int> reservado = m_numeroReservado;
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
                t.commit();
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

void TSolAmparo::devuelvo_reclamo(int code, int reclamado, int anterior) {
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
    if (code == m_cargadaCodigo && m_cargada.mensaje == reclamado)
        m_cargada.mensaje = anterior;
}

TSolAmparo::EstadoDelReclamo TSolAmparo::guardo_bajo_reclamo(int code, int numero,
                                                             const QString& marca, bool leo) {
    necesito_conexion();
    m_guardando.reset();
    if (!leo) {
        m_guardando = Guardando{code, numero, marca};
        return EstadoDelReclamo::Propio;
    }
    TReclamo r;
    const std::optional<TSolicitudLeida> guardada = leo_bloqueada(code, &r);
    if (!guardada)
        throw ESolicitudEliminada(code);
    if (r.marca == marca && guardada->mensaje == numero) {
        m_guardando = Guardando{code, numero, marca};
        return EstadoDelReclamo::Propio;
    }
    if (!r.existe() && r.quien.isEmpty() && guardada->mensaje == numero)
        return EstadoDelReclamo::YaGuardado;
    return EstadoDelReclamo::Ajeno;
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
        return cons->RowsAffected() == 1;
    } catch (...) {
        cons->SetActive(false);
        throw;
    }
}
