#include "DiarioDeEnvios.h"

#include "ArchivoPrivado.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSufijo = QStringLiteral(".diario");
// A journal whose sends are all done starts over once it holds more than this.
constexpr off_t kLargoAntesDeEmpezar = 1 << 20;
// An entry larger than this is no entry of ours: answers are read up to 16 MiB.
constexpr qint64 kMaximoCuerpo = qint64(24) << 20;

QString carpetaDeDiarios(const QString& carpeta) {
    return carpeta + QStringLiteral("/envios");
}

QString errorDelSistema() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

QByteArray digesto(const QByteArray& cuerpo) {
    return QCryptographicHash::hash(cuerpo, QCryptographicHash::Sha1).toHex();
}

void linea(QByteArray& out, const char* clave, const QByteArray& valor) {
    out += clave;
    out += '=';
    out += valor.toPercentEncoding();
    out += '\n';
}

void linea(QByteArray& out, const char* clave, const QString& valor) {
    linea(out, clave, valor.toUtf8());
}

void linea(QByteArray& out, const char* clave, qint64 valor) {
    linea(out, clave, QByteArray::number(valor));
}

QByteArray claveDe(const TAsiento& a) {
    QByteArray out;
    linea(out, "base", a.base);
    linea(out, "codigo", a.codigo);
    linea(out, "mensaje", a.mensaje);
    return out;
}

QHash<QByteArray, QByteArray> campos(const QByteArray& cuerpo) {
    QHash<QByteArray, QByteArray> out;
    for (const QByteArray& l : cuerpo.split('\n')) {
        const qsizetype igual = l.indexOf('=');
        if (igual > 0)
            out.insert(l.left(igual), QByteArray::fromPercentEncoding(l.mid(igual + 1)));
    }
    return out;
}

// One entry as read: its kind and body; `fin` is where the next begins.
struct Entrada {
    QByteArray tipo;
    QByteArray cuerpo;
    qint64 fin = 0;
};

// The entry at `desde`, or nullopt when what lies there is not a whole entry.
std::optional<Entrada> leo_entrada(const QByteArray& todo, qint64 desde) {
    const qsizetype nl = todo.indexOf('\n', desde);
    if (nl < 0 || nl - desde > 200)
        return std::nullopt;
    const QList<QByteArray> cabecera = todo.mid(desde, nl - desde).split(' ');
    if (cabecera.size() != 3)
        return std::nullopt;
    bool ok = false;
    const qint64 largo = cabecera[1].toLongLong(&ok);
    if (!ok || largo < 0 || largo > kMaximoCuerpo || nl + 1 + largo + 1 > todo.size())
        return std::nullopt;
    Entrada e{cabecera[0], todo.mid(nl + 1, largo), nl + 1 + largo + 1};
    if (todo.at(nl + 1 + largo) != '\n' || digesto(e.cuerpo) != cabecera[2])
        return std::nullopt;
    return e;
}

} // namespace

TDiario::TDiario(const QString& carpeta, const QString& corrida)
    : m_archivo(carpetaDeDiarios(carpeta) + QLatin1Char('/') + corrida + kSufijo) {}

TDiario::TDiario(const QString& archivo, int fd) : m_archivo(archivo), m_fd(fd) {}

TDiario::~TDiario() {
    if (m_fd < 0)
        return;
    // A run that ends with every send done leaves nothing behind.
    if (m_abiertos.isEmpty() && abiertos(QString()).isEmpty())
        QFile::remove(m_archivo);
    ::close(m_fd);
}

std::unique_ptr<TDiario> TDiario::de_corrida_terminada(const QString& archivo) {
    const QByteArray nombre = QFile::encodeName(archivo);
    const int fd = ::open(nombre.constData(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    // Its run holds it for its whole life; another run of the station finishing it does too.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<TDiario>(new TDiario(archivo, fd));
}

QStringList TDiario::otros(const QString& carpeta, const QString& corrida) {
    QStringList out;
    const QDir dir(carpetaDeDiarios(carpeta));
    for (const QFileInfo& fi :
         dir.entryInfoList({QLatin1Char('*') + kSufijo}, QDir::Files | QDir::NoSymLinks,
                           QDir::Time | QDir::Reversed))
        if (fi.completeBaseName() != corrida)
            out << fi.absoluteFilePath();
    return out;
}

bool TDiario::abro(QString* error) {
    if (m_fd >= 0)
        return true;
    if (!privado::carpeta(QFileInfo(m_archivo).absolutePath(), error))
        return false;
    const QByteArray nombre = QFile::encodeName(m_archivo);
    const int fd = ::open(nombre.constData(),
                          O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("No se pudo crear %1: %2").arg(m_archivo, errorDelSistema());
        return false;
    }
    // Held for the run's life: another run of the station leaves it alone meanwhile.
    ::flock(fd, LOCK_EX | LOCK_NB);
    // The new name must outlive a power loss as the first entry does.
    const QByteArray dir = QFile::encodeName(QFileInfo(m_archivo).absolutePath());
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool ok = dfd >= 0 && ::fsync(dfd) == 0;
    if (dfd >= 0)
        ::close(dfd);
    if (!ok) {
        if (error)
            *error = QStringLiteral("No se pudo asegurar %1: %2").arg(m_archivo, errorDelSistema());
        ::close(fd);
        ::unlink(nombre.constData());
        return false;
    }
    m_fd = fd;
    return true;
}

bool TDiario::agrego(const QByteArray& tipo, const QByteArray& cuerpo, bool duradero,
                     QString* error) {
    std::lock_guard<std::mutex> l(m_m);
    if (!abro(error))
        return false;
    QByteArray entrada = tipo + ' ' + QByteArray::number(cuerpo.size()) + ' ' + digesto(cuerpo);
    entrada += '\n';
    entrada += cuerpo;
    entrada += '\n';
    const off_t antes = ::lseek(m_fd, 0, SEEK_END);
    bool ok = privado::escribo_en(m_fd, entrada);
    if (ok && duradero)
        ok = ::fdatasync(m_fd) == 0;
    if (!ok) {
        if (error)
            *error =
                QStringLiteral("No se pudo escribir en %1: %2").arg(m_archivo, errorDelSistema());
        // What was cut short must not stand in front of a later entry.
        if (antes >= 0 && ::ftruncate(m_fd, antes) != 0)
            ::close(std::exchange(m_fd, -1));
    }
    return ok;
}

bool TDiario::anoto_publicacion(const TAsiento& a, QString* error) {
    QByteArray cuerpo = claveDe(a);
    linea(cuerpo, "anterior", a.anterior);
    linea(cuerpo, "marca", a.marca);
    linea(cuerpo, "clase", a.clase);
    linea(cuerpo, "desde", a.desde);
    if (!agrego("publicado", cuerpo, true, error))
        return false;
    std::lock_guard<std::mutex> l(m_m);
    m_abiertos.insert(claveDe(a));
    return true;
}

bool TDiario::anoto_respuesta(const TAsiento& a, QString* error) {
    QByteArray cuerpo = claveDe(a);
    if (a.resultado) {
        linea(cuerpo, "estado", a.resultado->estado);
        linea(cuerpo, "tipo", a.resultado->YSaTipReg);
        linea(cuerpo, "numero", a.resultado->YSaNroId);
    }
    linea(cuerpo, "copia", a.copia);
    linea(cuerpo, "respuesta", a.respuesta.toBase64());
    return agrego("respondido", cuerpo, false, error);
}

void TDiario::anoto_sin_respuesta(const TAsiento& a) {
    QByteArray cuerpo = claveDe(a);
    linea(cuerpo, "motivo", a.motivo);
    agrego("sin-respuesta", cuerpo, false, nullptr);
}

void TDiario::anoto_respuesta_inutil(const TAsiento& a) {
    QByteArray cuerpo = claveDe(a);
    linea(cuerpo, "motivo", a.motivo);
    agrego("respuesta-inutil", cuerpo, true, nullptr);
}

void TDiario::anoto_hecho(const TAsiento& a) {
    agrego("hecho", claveDe(a), false, nullptr);
    std::lock_guard<std::mutex> l(m_m);
    // This run's journal, once every send of it is done, need not be read again entry by
    // entry: past a size it starts over (a cut at every send would cost the disk more).
    if (m_abiertos.remove(claveDe(a)) && m_abiertos.isEmpty() && m_fd >= 0 &&
        ::lseek(m_fd, 0, SEEK_END) > kLargoAntesDeEmpezar && ::ftruncate(m_fd, 0) != 0)
        ::close(std::exchange(m_fd, -1));
}

bool TDiario::aseguro(QString* error) {
    std::lock_guard<std::mutex> l(m_m);
    if (m_fd < 0 || ::fdatasync(m_fd) == 0)
        return true;
    if (error)
        *error = QStringLiteral("No se pudo asegurar %1: %2").arg(m_archivo, errorDelSistema());
    return false;
}

namespace {

// The sends a journal's bytes hold that are not done. *enteros gets how many bytes are whole
// entries; *danado whether something whole follows an entry that is not.
QList<TAsiento> leo_asientos(const QByteArray& todo, const QString& archivo, qint64* enteros,
                             bool* danado) {
    QList<TAsiento> abiertos;
    *danado = false;
    qint64 p = 0;
    while (p < todo.size()) {
        const std::optional<Entrada> e = leo_entrada(todo, p);
        if (!e) {
            // Cut short by a stop while it was written: it never was, and nothing that needed it
            // happened. Anything whole after it means the file was damaged otherwise.
            for (qsizetype q = todo.indexOf('\n', p); q >= 0 && q + 1 < todo.size() && !*danado;
                 q = todo.indexOf('\n', q + 1))
                *danado = leo_entrada(todo, q + 1).has_value();
            break;
        }
        p = e->fin;
        const QHash<QByteArray, QByteArray> c = campos(e->cuerpo);
        TAsiento clave;
        clave.base = QString::fromUtf8(c.value("base"));
        clave.codigo = c.value("codigo").toInt();
        clave.mensaje = c.value("mensaje").toInt();
        const auto it = std::find_if(abiertos.begin(), abiertos.end(),
                                     [&](const TAsiento& a) { return a.mismo_envio(clave); });
        if (e->tipo == "publicado") {
            clave.anterior = c.value("anterior").toInt();
            clave.marca = QString::fromUtf8(c.value("marca"));
            clave.clase = QString::fromUtf8(c.value("clase"));
            clave.desde = c.value("desde").toLongLong();
            clave.diario = archivo;
            if (it == abiertos.end())
                abiertos << clave;
        } else if (it == abiertos.end()) {
            continue;
        } else if (e->tipo == "respondido") {
            it->fase = TAsiento::Fase::Respondido;
            it->respuesta = QByteArray::fromBase64(c.value("respuesta"));
            it->copia = QString::fromUtf8(c.value("copia"));
            if (c.contains("estado"))
                it->resultado =
                    TSolicitudLeida{c.value("estado").toInt(), QString::fromUtf8(c.value("tipo")),
                                    c.value("numero").toLongLong(), clave.mensaje};
        } else if (e->tipo == "sin-respuesta") {
            // An answer that did arrive is never taken back.
            if (it->fase != TAsiento::Fase::Respondido) {
                it->fase = TAsiento::Fase::SinRespuesta;
                it->motivo = QString::fromUtf8(c.value("motivo"));
            }
        } else if (e->tipo == "respuesta-inutil") {
            it->fase = TAsiento::Fase::SinRespuesta;
            it->motivo = QString::fromUtf8(c.value("motivo"));
        } else if (e->tipo == "hecho") {
            abiertos.erase(it);
        }
    }
    *enteros = p;
    return abiertos;
}

bool leo_todo(const QString& archivo, QByteArray* todo) {
    QString porque;
    return privado::leo_archivo_comun(archivo, qint64(256) << 20, todo, &porque) ==
           privado::Lectura::Leido;
}

} // namespace

QList<TAsiento> TDiario::consulto(const QString& archivo) {
    QByteArray todo;
    if (!leo_todo(archivo, &todo))
        return {};
    qint64 enteros = 0;
    bool danado = false;
    return leo_asientos(todo, archivo, &enteros, &danado);
}

QList<TAsiento> TDiario::abiertos(const QString& base, QString* danado) {
    std::lock_guard<std::mutex> l(m_m);
    if (danado)
        danado->clear();
    QByteArray todo;
    if (!leo_todo(m_archivo, &todo))
        return {};
    qint64 enteros = 0;
    bool roto = false;
    QList<TAsiento> abiertos = leo_asientos(todo, m_archivo, &enteros, &roto);
    if (roto) {
        // Left aside whole, for whoever looks into it, and never read again as a journal.
        const QString aparte = m_archivo + QStringLiteral(".danado");
        if (QFile::rename(m_archivo, aparte))
            m_archivo = aparte;
        if (danado)
            *danado = m_archivo;
    } else if (enteros < todo.size() && m_fd >= 0 && ::ftruncate(m_fd, enteros) != 0) {
        // A later entry goes after the whole ones, never after one cut short.
        ::close(std::exchange(m_fd, -1));
    }
    if (!base.isEmpty())
        abiertos.removeIf([&base](const TAsiento& a) { return a.base != base; });
    return abiertos;
}
