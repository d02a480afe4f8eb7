/*
 * Identifies the station and the run that are sending from a data folder. It also tells other
 * runs' liveness from lock files and journals. A station mark is the first 16 hex digits of a
 * SHA-256 over the account name, the machine name and the folder's absolute path; a run mark adds
 * "." and 8 random hex digits. Each run keeps a lock file under "<folder>/estacion", named by its
 * run part and holding its mark and name, plus a `TDiario`. `corrida` combines the lock's content,
 * the journal's reading and both files' lock state. The sets of sends under way and claims taken
 * share `m_m` with the destructor.
 */
#include "EstacionDeEnvio.h"

#include "ArchivoPrivado.h"
#include "DiarioDeEnvios.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QSysInfo>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

namespace corridas {

QString carpeta_de_ejecuciones(const QString& carpeta) {
    return carpeta + QStringLiteral("/estacion");
}

// Takes the text between the first and second dots: "0123456789abcdef.0a1b2c3d" gives "0a1b2c3d".
// A mark without a dot gives an empty run.
QString corrida_de(const QString& marca) {
    return marca.section(QLatin1Char('.'), 1, 1);
}

bool bloqueado(const QString& ruta, QByteArray* contenido) {
    const QByteArray nombre = QFile::encodeName(ruta);
    // A missing file, or a symbolic link refused by `O_NOFOLLOW`, gives false, that is, not held.
    const int fd = ::open(nombre.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    if (contenido) {
        char buffer[512];
        // Reads at most 512 bytes from the start. A read error or an empty file leaves `contenido`
        // empty.
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
        *contenido = n > 0 ? QByteArray(buffer, n) : QByteArray();
    }
    // A non-blocking shared lock is refused only while another open file holds a conflicting lock.
    // When the lock is granted, closing the descriptor releases it.
    const bool viva = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return viva;
}

} // namespace corridas

using corridas::bloqueado;
using corridas::carpeta_de_ejecuciones;
using corridas::corrida_de;

namespace {

// Station marks are 16 hexadecimal digits, runs 8: with the dot, 25 characters.
constexpr int kLargoEstacion = 16;

QString cuenta() {
    // Falls back to the numeric user id when there is no passwd entry or it has no name.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(getuid());
}

QString estacionDe(const QString& marca) {
    return marca.section(QLatin1Char('.'), 0, 0);
}

QString candado(const QString& carpeta, const QString& marca) {
    return carpeta_de_ejecuciones(carpeta) + QLatin1Char('/') + corrida_de(marca) +
           QStringLiteral(".lock");
}

} // namespace

std::shared_ptr<TEstacion> TEstacion::de_este_equipo() {
    const QString nombre = cuenta() + QLatin1Char('@') + QSysInfo::machineHostName();
    return std::make_shared<TEstacion>(
        nombre, QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
}

TEstacion::TEstacion(const QString& nombre, const QString& carpeta)
    : m_nombre(nombre), m_carpeta(carpeta) {
    // The same name and absolute folder always hash to the same 16 hex digits, so a restarted run
    // keeps its station mark.
    const QByteArray clave = (nombre + QLatin1Char('\n') + QDir(carpeta).absolutePath()).toUtf8();
    m_marcaEstacion = QString::fromLatin1(
        QCryptographicHash::hash(clave, QCryptographicHash::Sha256).toHex().left(kLargoEstacion));
    // The run part is a 32-bit random number written as 8 hex digits, padded with zeros.
    m_marca =
        m_marcaEstacion + QLatin1Char('.') +
        QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    // The run's lock lives as long as this object: another run of the station that finds it
    // free knows that this one ended. It names the run and its station, so that a run of this
    // folder under another machine name is told by its own.
    if (privado::carpeta(carpeta_de_ejecuciones(m_carpeta)))
        m_fd = diario::creo_bloqueado(
            candado(m_carpeta, m_marca),
            (m_marca + QLatin1Char('\n') + m_nombre + QLatin1Char('\n')).toUtf8(), nullptr);
    // The journal exists from the start, before any claim of the run: a claim of a run without
    // one is a journal lost, never one that proves nothing was posted.
    m_diario = std::make_unique<TDiario>(m_carpeta, m_marca, m_nombre);
}

TEstacion::~TEstacion() {
    // The journal goes, when nothing is open in it and no claim of the run may stand, while
    // the run still holds its lock.
    {
        std::lock_guard<std::mutex> l(m_m);
        // Runs under `m_m` because `m_reclamos` is changed by `reclamado` through `marco`. It
        // passes true while any claim is still recorded.
        m_diario->termino(!m_reclamos.isEmpty());
    }
    m_diario.reset();
    if (m_fd >= 0) {
        // The file is removed before its descriptor closes. Another run therefore never finds this
        // file both present and unlocked.
        QFile::remove(candado(m_carpeta, m_marca));
        ::close(m_fd);
    }
}

bool TEstacion::es_mia(const QString& marca) const {
    return estacionDe(marca) == m_marcaEstacion;
}

bool TEstacion::ejecucion_viva(const QString& marca) const {
    return es_mia(marca) && corrida_viva(marca);
}

TEstacion::TCorrida TEstacion::corrida(const QString& marca) const {
    TCorrida c;
    if (marca == m_marca)
        return {true, true, false, m_nombre};
    const QString run = corrida_de(marca);
    // A mark without a run part yields every field false.
    if (run.isEmpty())
        return c;
    QByteArray contenido;
    const QString lock = candado(m_carpeta, marca);
    c.viva = bloqueado(lock, &contenido);
    const QList<QByteArray> lineas = contenido.split('\n');
    // The constructor writes the mark and then the name on the first two lines of the lock file.
    if (lineas.size() >= 2 && QString::fromUtf8(lineas[0]) == marca) {
        c.deEstaCarpeta = true;
        c.nombre = QString::fromUtf8(lineas[1]);
    } else if (contenido.isEmpty() && QFile::exists(lock) && es_mia(marca)) {
        // A lock that an earlier version of the program left, naming nothing.
        c.deEstaCarpeta = true;
    }
    const QString archivo = TDiario::archivo_de(m_carpeta, run);
    if (!c.deEstaCarpeta) {
        // The journal is read only when the lock file did not identify the run.
        const TDiario::TLectura l = TDiario::consulto(archivo);
        if (l.marca == marca ||
            (l.marca.isEmpty() && l.estado != TDiario::Estado::Falta && es_mia(marca))) {
            c.deEstaCarpeta = true;
            c.nombre = l.nombre;
        }
    }
    // A mark from another station with no lock or journal here is returned without checking the
    // journal's lock.
    if (!c.deEstaCarpeta && !es_mia(marca))
        return c;
    // A mark of this station counts as of this folder even when neither its lock nor its journal
    // is found.
    c.deEstaCarpeta = true;
    c.diarioBloqueado = bloqueado(archivo);
    return c;
}

bool TEstacion::corrida_viva(const QString& marca) const {
    const TCorrida c = corrida(marca);
    return c.deEstaCarpeta && (c.viva || c.diarioBloqueado);
}

QStringList TEstacion::estaciones_de_la_carpeta() const {
    QStringList out{m_marcaEstacion};
    const auto anoto = [&out](const QString& marca) {
        const QString e = estacionDe(marca);
        // Only marks with a dot and a 16-character station part are kept, each once, after this
        // station's own.
        if (e.size() == kLargoEstacion && marca.contains(QLatin1Char('.')) && !out.contains(e))
            out << e;
    };
    const QDir locks(carpeta_de_ejecuciones(m_carpeta));
    for (const QFileInfo& fi :
         locks.entryInfoList({QStringLiteral("*.lock")}, QDir::Files | QDir::NoSymLinks)) {
        QFile f(fi.absoluteFilePath());
        if (f.open(QIODevice::ReadOnly))
            anoto(QString::fromUtf8(f.readLine(128)).trimmed());
    }
    const QDir diarios(m_carpeta + QStringLiteral("/envios"));
    for (const QFileInfo& fi :
         diarios.entryInfoList({QStringLiteral("*.diario"), QStringLiteral("*.diario.danado")},
                               QDir::Files | QDir::NoSymLinks)) {
        // Cuts ".danado" (7 characters), so "x.diario.danado" is read as "x.diario".
        const QString archivo = fi.absoluteFilePath().endsWith(QLatin1String(".danado"))
                                    ? fi.absoluteFilePath().chopped(7)
                                    : fi.absoluteFilePath();
        anoto(TDiario::consulto(archivo).marca);
    }
    return out;
}

namespace {

QString claveEnCurso(const QString& base, int codigo, int mensaje) {
    // Joins the three parts with newlines, so distinct sources, requests and messages give
    // distinct keys.
    return QStringLiteral("%1\n%2\n%3").arg(base).arg(codigo).arg(mensaje);
}

} // namespace

void TEstacion::marco(QSet<QString>& conjunto, const QString& base, int codigo, int mensaje,
                      bool sigue) {
    const QString clave = claveEnCurso(base, codigo, mensaje);
    std::lock_guard<std::mutex> l(m_m);
    if (sigue)
        conjunto.insert(clave);
    else
        conjunto.remove(clave);
}

void TEstacion::en_curso(const QString& base, int codigo, int mensaje, bool sigue) {
    marco(m_enCurso, base, codigo, mensaje, sigue);
}

bool TEstacion::esta_en_curso(const QString& base, int codigo, int mensaje) const {
    std::lock_guard<std::mutex> l(m_m);
    return m_enCurso.contains(claveEnCurso(base, codigo, mensaje));
}

bool TEstacion::reclamado(const QString& base, int codigo, int mensaje, bool sigue,
                          QString* error) {
    TAsiento a;
    a.base = base;
    a.codigo = codigo;
    a.mensaje = mensaje;
    a.marca = m_marca;
    // A claim that ends has its journal entry forgotten before it leaves the set. A claim taken
    // enters the set only after its entry is written, so every claim in `m_reclamos` has one.
    if (!sigue) {
        m_diario->olvido_reclamo(a);
    } else if (!m_diario->anoto_reclamo(a, error)) {
        return false;
    }
    marco(m_reclamos, base, codigo, mensaje, sigue);
    return true;
}
