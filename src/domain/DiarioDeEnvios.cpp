#include "DiarioDeEnvios.h"

#include "ArchivoPrivado.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>

#include <algorithm>
#include <tuple>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

std::function<void(const QString&)> TDiario::tras_crear;
std::function<void(const QString&)> TDiario::antes_de_nombrar;

namespace {

const QString kSufijo = QStringLiteral(".diario");
const QString kApartado = QStringLiteral(".danado");
// A journal is written again whole, with only its open sends, once it holds more than this and
// more than twice what it held when it was last written whole.
constexpr qint64 kLargoAntesDeReescribir = 1 << 20;
// An entry larger than this is no entry of ours: answers are read up to 16 MiB.
constexpr qint64 kMaximoCuerpo = qint64(24) << 20;
// A journal larger than this is no journal of ours.
constexpr qint64 kMaximoDiario = qint64(256) << 20;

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

// The check of a header's own text: a header whose kind, length or digest changed fails it.
QByteArray control(const QByteArray& cabecera) {
    return QCryptographicHash::hash(cabecera, QCryptographicHash::Sha1).toHex().left(8);
}

QByteArray entrada(const QByteArray& tipo, const QByteArray& cuerpo) {
    QByteArray out = tipo + ' ' + QByteArray::number(cuerpo.size()) + ' ' + digesto(cuerpo);
    out += ' ' + control(out);
    out += '\n';
    out += cuerpo;
    out += '\n';
    return out;
}

QByteArray claveDe(const TAsiento& a) {
    QByteArray out;
    linea(out, "base", a.base);
    linea(out, "codigo", a.codigo);
    linea(out, "mensaje", a.mensaje);
    return out;
}

QByteArray cuerpoDeCorrida(const QString& marca, const QString& nombre) {
    QByteArray out;
    linea(out, "marca", marca);
    linea(out, "nombre", nombre);
    return out;
}

QByteArray cuerpoDeReclamo(const TAsiento& a) {
    QByteArray cuerpo = claveDe(a);
    linea(cuerpo, "marca", a.marca);
    return cuerpo;
}

QByteArray cuerpoDePublicacion(const TAsiento& a) {
    QByteArray cuerpo = claveDe(a);
    linea(cuerpo, "anterior", a.anterior);
    linea(cuerpo, "marca", a.marca);
    linea(cuerpo, "clase", a.clase);
    linea(cuerpo, "desde", a.desde);
    return cuerpo;
}

QByteArray cuerpoDeRespuesta(const TAsiento& a) {
    QByteArray cuerpo = claveDe(a);
    if (a.resultado) {
        linea(cuerpo, "estado", a.resultado->estado);
        linea(cuerpo, "tipo", a.resultado->YSaTipReg);
        linea(cuerpo, "numero", a.resultado->YSaNroId);
    }
    linea(cuerpo, "copia", a.copia);
    linea(cuerpo, "respuesta", a.respuesta.toBase64());
    return cuerpo;
}

QByteArray cuerpoConMotivo(const TAsiento& a) {
    QByteArray cuerpo = claveDe(a);
    linea(cuerpo, "motivo", a.motivo);
    return cuerpo;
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

// One entry as read: its kind and body; `fin` is where the next begins; `conControl`, whether
// its header carries its own check (an earlier version of the program wrote none).
struct Entrada {
    QByteArray tipo;
    QByteArray cuerpo;
    qint64 fin = 0;
    bool conControl = false;
};

// The header of an entry.
struct Cabecera {
    QByteArray tipo;
    qint64 largo = 0;
    QByteArray digesto;
    bool conControl = false;
};

bool hexadecimal(const QByteArray& t, qsizetype largo) {
    return t.size() == largo && std::all_of(t.begin(), t.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// A header line, or nullopt when it is none. One with its check must pass it; one without is
// read only when `sinControl` (a journal of an earlier version, before any checked entry).
std::optional<Cabecera> cabecera(const QByteArray& texto, bool sinControl) {
    const QList<QByteArray> partes = texto.split(' ');
    Cabecera c;
    if (partes.size() == 4) {
        if (control(texto.left(texto.lastIndexOf(' '))) != partes[3])
            return std::nullopt;
        c.conControl = true;
    } else if (partes.size() != 3 || !sinControl) {
        return std::nullopt;
    }
    c.tipo = partes[0];
    if (c.tipo.isEmpty() || !std::all_of(c.tipo.begin(), c.tipo.end(), [](char ch) {
            return (ch >= 'a' && ch <= 'z') || ch == '-';
        }))
        return std::nullopt;
    const QByteArray& largo = partes[1];
    if (largo.isEmpty() || largo.size() > 12 ||
        !std::all_of(largo.begin(), largo.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return std::nullopt;
    c.largo = largo.toLongLong();
    if (c.largo > kMaximoCuerpo || !hexadecimal(partes[2], 40))
        return std::nullopt;
    c.digesto = partes[2];
    return c;
}

// The entry at `desde`, or nullopt when what lies there is not a whole entry.
std::optional<Entrada> leo_entrada(const QByteArray& todo, qint64 desde, bool sinControl) {
    const qsizetype nl = todo.indexOf('\n', desde);
    if (nl < 0 || nl - desde > 200)
        return std::nullopt;
    const auto c = cabecera(todo.mid(desde, nl - desde), sinControl);
    if (!c || nl + 1 + c->largo + 1 > todo.size())
        return std::nullopt;
    Entrada e{c->tipo, todo.mid(nl + 1, c->largo), nl + 1 + c->largo + 1, c->conControl};
    if (todo.at(nl + 1 + c->largo) != '\n' || digesto(e.cuerpo) != c->digesto)
        return std::nullopt;
    return e;
}

// Whether what lies from `desde` to the end is what a stop leaves of an entry it cut short
// before the entry's flush returned: nothing but the zeros a power loss leaves, or a header
// that passes its check whose body runs past the end of the file, or that is followed by zeros
// only. Anything else that is not an entry is damage, a header that fails its check included:
// a changed length or a lost newline never reads as an entry never written.
bool cortada(const QByteArray& todo, qint64 desde) {
    const auto ceros = [&todo](qint64 i) {
        return std::all_of(todo.begin() + i, todo.end(), [](char c) { return c == '\0'; });
    };
    if (ceros(desde))
        return true;
    const qsizetype nl = todo.indexOf('\n', desde);
    if (nl < 0 || nl - desde > 200)
        return false;
    const auto c = cabecera(todo.mid(desde, nl - desde), false);
    return c && (nl + 1 + c->largo + 1 > todo.size() || ceros(nl + 1));
}

// Applies one entry to what a journal holds: its open sends and the claims it recorded. `a`
// holds what the entry says.
void aplico(TDiario::TLectura& l, const QByteArray& tipo, const TAsiento& a) {
    QList<TAsiento>& abiertos = l.abiertos;
    const auto mismo = [&a](const TAsiento& s) { return s.mismo_envio(a); };
    const auto reclamo = std::find_if(l.reclamos.begin(), l.reclamos.end(), mismo);
    if (tipo == "reclamo") {
        if (reclamo == l.reclamos.end()) {
            TAsiento r = a;
            r.fase = TAsiento::Fase::Reclamado;
            l.reclamos << r;
        }
        return;
    }
    // A claim that a post followed may have reached the authority, whatever became of the post.
    if (tipo == "publicado" && reclamo != l.reclamos.end())
        reclamo->fase = TAsiento::Fase::Publicado;
    if (tipo == "no-publicado" && reclamo != l.reclamos.end())
        reclamo->fase = TAsiento::Fase::Reclamado;
    if (tipo == "hecho" && reclamo != l.reclamos.end())
        l.reclamos.erase(reclamo);
    const auto it = std::find_if(abiertos.begin(), abiertos.end(), mismo);
    if (tipo == "publicado") {
        if (it == abiertos.end())
            abiertos << a;
    } else if (it == abiertos.end()) {
        return;
    } else if (tipo == "respondido") {
        it->fase = TAsiento::Fase::Respondido;
        it->respuesta = a.respuesta;
        it->copia = a.copia;
        it->resultado = a.resultado;
    } else if (tipo == "sin-respuesta") {
        // An answer that did arrive is never taken back.
        if (it->fase != TAsiento::Fase::Respondido) {
            it->fase = TAsiento::Fase::SinRespuesta;
            it->motivo = a.motivo;
        }
    } else if (tipo == "pendiente") {
        it->pendiente = it->fase == TAsiento::Fase::Respondido;
    } else if (tipo == "respuesta-inutil") {
        it->fase = TAsiento::Fase::SinRespuesta;
        it->motivo = a.motivo;
    } else if (tipo == "hecho" || tipo == "no-publicado") {
        abiertos.erase(it);
    }
}

void anoto_base(TDiario::TLectura& l, const TAsiento& a) {
    if (!l.bases.contains(a.base))
        l.bases << a.base;
}

// What a journal's bytes hold.
TDiario::TLectura leo_bytes(const QByteArray& todo, const QString& archivo) {
    TDiario::TLectura l;
    l.archivo = archivo;
    l.estado = TDiario::Estado::Entero;
    l.largo = todo.size();
    qint64 p = 0;
    bool primera = true;
    // Once an entry carries its check, every later one must: a header without one is damage.
    bool sinControl = true;
    while (p < todo.size()) {
        const std::optional<Entrada> e = leo_entrada(todo, p, sinControl);
        if (!e) {
            if (!cortada(todo, p))
                l.estado = TDiario::Estado::Danado;
            break;
        }
        p = e->fin;
        sinControl = sinControl && !e->conControl;
        const QHash<QByteArray, QByteArray> c = campos(e->cuerpo);
        if (e->tipo == "corrida") {
            if (primera) {
                l.marca = QString::fromUtf8(c.value("marca"));
                l.nombre = QString::fromUtf8(c.value("nombre"));
            }
            primera = false;
            continue;
        }
        primera = false;
        TAsiento a;
        a.base = QString::fromUtf8(c.value("base"));
        a.codigo = c.value("codigo").toInt();
        a.mensaje = c.value("mensaje").toInt();
        a.diario = archivo;
        if (e->tipo == "publicado" || e->tipo == "reclamo") {
            a.marca = QString::fromUtf8(c.value("marca"));
            anoto_base(l, a);
        }
        if (e->tipo == "publicado") {
            a.anterior = c.value("anterior").toInt();
            a.clase = QString::fromUtf8(c.value("clase"));
            a.desde = c.value("desde").toLongLong();
        } else if (e->tipo == "respondido") {
            a.respuesta = QByteArray::fromBase64(c.value("respuesta"));
            a.copia = QString::fromUtf8(c.value("copia"));
            if (c.contains("estado"))
                a.resultado =
                    TSolicitudLeida{c.value("estado").toInt(), QString::fromUtf8(c.value("tipo")),
                                    c.value("numero").toLongLong(), a.mensaje};
        } else {
            a.motivo = QString::fromUtf8(c.value("motivo"));
        }
        aplico(l, e->tipo, a);
    }
    l.enteros = p;
    return l;
}

// The bytes of an open file, up to the largest journal.
bool leo_fd(int fd, QByteArray* todo, QString* porque) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *porque = errorDelSistema();
        return false;
    }
    if (st.st_size > kMaximoDiario) {
        *porque = QStringLiteral("es demasiado grande (más de %1 bytes)").arg(kMaximoDiario);
        return false;
    }
    QByteArray out;
    out.resize(st.st_size);
    qint64 leidos = 0;
    while (leidos < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + leidos, size_t(out.size() - leidos), leidos);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *porque = errorDelSistema();
            return false;
        }
        if (n == 0)
            break;
        leidos += n;
    }
    out.truncate(leidos);
    *todo = out;
    return true;
}

// What was read of each journal, by the file's identity: a journal unchanged since is not read
// again.
struct Identidad {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t largo = 0;
    qint64 sec = 0;
    qint64 nsec = 0;
    qint64 csec = 0;
    qint64 cnsec = 0;
    bool operator==(const Identidad&) const = default;
};
std::mutex g_cacheMutex;
QHash<QString, std::pair<Identidad, TDiario::TLectura>> g_cache;

TDiario::TLectura leo_archivo(const QString& archivo, TDiario::Estado entero) {
    TDiario::TLectura l;
    l.archivo = archivo;
    struct stat st {};
    if (::stat(QFile::encodeName(archivo).constData(), &st) != 0) {
        l.estado = TDiario::Estado::Falta;
        return l;
    }
    const Identidad id{st.st_dev,
                       st.st_ino,
                       st.st_size,
                       qint64(st.st_mtim.tv_sec),
                       qint64(st.st_mtim.tv_nsec),
                       qint64(st.st_ctim.tv_sec),
                       qint64(st.st_ctim.tv_nsec)};
    {
        std::lock_guard<std::mutex> g(g_cacheMutex);
        const auto it = g_cache.constFind(archivo);
        if (it != g_cache.constEnd() && it->first == id)
            return it->second;
    }
    QByteArray todo;
    QString porque;
    if (privado::leo_archivo_comun(archivo, kMaximoDiario, &todo, &porque) !=
        privado::Lectura::Leido) {
        l.estado = TDiario::Estado::Ilegible;
        l.porque = porque;
        return l;
    }
    l = leo_bytes(todo, archivo);
    if (l.estado == TDiario::Estado::Entero)
        l.estado = entero;
    std::lock_guard<std::mutex> g(g_cacheMutex);
    if (g_cache.size() > 256)
        g_cache.clear();
    g_cache.insert(archivo, {id, l});
    return l;
}

bool sincronizo_carpeta(const QString& archivo) {
    const QByteArray dir = QFile::encodeName(QFileInfo(archivo).absolutePath());
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool ok = dfd >= 0 && ::fsync(dfd) == 0;
    if (dfd >= 0)
        ::close(dfd);
    return ok;
}

} // namespace

namespace diario {

int creo_bloqueado(const QString& path, const QByteArray& contenido, QString* error) {
    const auto falla = [&](const char* que, const QString& archivo) {
        if (error)
            *error = QStringLiteral("%1 %2: %3")
                         .arg(QString::fromLatin1(que), archivo, errorDelSistema());
        return -1;
    };
    QByteArray temporal = QFile::encodeName(path) + ".XXXXXX";
    // mkstemp makes it new, owner-only, never through a link; its name ends in no journal's.
    const int fd = ::mkostemp(temporal.data(), O_CLOEXEC | O_APPEND);
    if (fd < 0)
        return falla("No se pudo crear", path);
    const QString nombreTemporal = QFile::decodeName(temporal);
    bool ok = false;
    const auto limpio = qScopeGuard([&] {
        if (ok)
            return;
        const int e = errno;
        ::close(fd);
        ::unlink(temporal.constData());
        errno = e;
    });
    if (TDiario::tras_crear)
        TDiario::tras_crear(nombreTemporal);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return falla("No se pudo bloquear", nombreTemporal);
    if (!privado::escribo_en(fd, contenido) || ::fdatasync(fd) != 0)
        return falla("No se pudo escribir", nombreTemporal);
    if (TDiario::antes_de_nombrar)
        TDiario::antes_de_nombrar(nombreTemporal);
    if (::rename(temporal.constData(), QFile::encodeName(path).constData()) != 0)
        return falla("No se pudo nombrar", path);
    ok = true;
    // Named: from now on it is the file at that name, whatever its folder's flush says. Should
    // a power loss take the name back, what the name held before proves nothing new: a journal
    // that is missing proves nothing at all.
    sincronizo_carpeta(path);
    return fd;
}

} // namespace diario

TDiario::TDiario(const QString& carpeta, const QString& marca, const QString& nombre)
    : m_archivo(archivo_de(carpeta, marca.section(QLatin1Char('.'), 1, 1))), m_marca(marca),
      m_nombre(nombre) {
    m_estado.estado = Estado::Entero;
    m_estado.archivo = m_archivo;
    m_estado.marca = marca;
    m_estado.nombre = nombre;
    creo_si_falta();
}

TDiario::~TDiario() {
    if (m_fd < 0)
        return;
    // An ended run's journal goes once nothing in it is open; this run's goes by termino().
    if (m_marca.isEmpty() && !m_apartado && m_estado.estado == Estado::Entero &&
        m_estado.abiertos.isEmpty())
        quito();
    else
        ::close(m_fd);
}

QString TDiario::archivo_de(const QString& carpeta, const QString& corrida) {
    return carpetaDeDiarios(carpeta) + QLatin1Char('/') + corrida + kSufijo;
}

bool TDiario::creo_si_falta(QString* error) {
    std::lock_guard<std::mutex> l(m_m);
    return m_fd >= 0 || hago(error);
}

bool TDiario::hago(QString* error) {
    if (m_marca.isEmpty()) {
        if (error)
            *error = QStringLiteral("El diario %1 no se puede escribir").arg(m_archivo);
        return false;
    }
    // What this run did before the journal could be made stands in the object: it is written
    // whole.
    return privado::carpeta(QFileInfo(m_archivo).absolutePath(), error) && reescribo(error);
}

std::unique_ptr<TDiario> TDiario::de_corrida_terminada(const QString& archivo) {
    const QByteArray nombre = QFile::encodeName(archivo);
    const int fd = ::open(nombre.constData(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    struct stat enNombre {};
    // Its run holds it for its whole life; another run of the station finishing it does too. A
    // journal written again whole meanwhile is another file under the name: this one is over.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        ::stat(nombre.constData(), &enNombre) != 0 || enNombre.st_ino != st.st_ino ||
        enNombre.st_dev != st.st_dev) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<TDiario> d(new TDiario());
    d->m_archivo = archivo;
    d->m_fd = fd;
    // A journal set aside is kept as it was found: read, never written nor removed.
    d->m_apartado = archivo.endsWith(kSufijo + kApartado);
    QByteArray todo;
    QString porque;
    if (!leo_fd(fd, &todo, &porque)) {
        d->m_estado.archivo = archivo;
        d->m_estado.estado = Estado::Ilegible;
        d->m_estado.porque = porque;
        return d;
    }
    d->m_estado = leo_bytes(todo, archivo);
    d->m_base = todo.size();
    // A cut entry at its end: what follows goes into the journal written again whole.
    d->m_reescribir = d->m_estado.enteros < todo.size();
    return d;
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

QStringList TDiario::apartados(const QString& carpeta) {
    QStringList out;
    const QDir dir(carpetaDeDiarios(carpeta));
    for (const QFileInfo& fi :
         dir.entryInfoList({QLatin1Char('*') + kSufijo + kApartado}, QDir::Files | QDir::NoSymLinks,
                           QDir::Time | QDir::Reversed))
        out << fi.absoluteFilePath();
    return out;
}

TDiario::TLectura TDiario::consulto(const QString& archivo) {
    TLectura l = leo_archivo(archivo, Estado::Entero);
    if (l.estado != Estado::Falta)
        return l;
    const TLectura aparte = leo_archivo(archivo + kApartado, Estado::Apartado);
    if (aparte.estado == Estado::Falta)
        return l;
    TLectura out = aparte;
    if (out.estado == Estado::Entero || out.estado == Estado::Danado)
        out.estado = Estado::Apartado;
    return out;
}

bool TDiario::agrego(const QByteArray& tipo, const QByteArray& cuerpo, bool duradero,
                     QString* error) {
    // A journal set aside, or one that cannot be read whole, is written no more.
    if (m_apartado || m_estado.estado != Estado::Entero)
        return true;
    if (m_fd < 0)
        return hago(error);
    if (m_reescribir)
        return reescribo(error);
    const QByteArray e = entrada(tipo, cuerpo);
    const off_t antes = ::lseek(m_fd, 0, SEEK_END);
    bool ok = privado::escribo_en(m_fd, e);
    if (ok && duradero)
        ok = ::fdatasync(m_fd) == 0;
    if (!ok) {
        if (error)
            *error =
                QStringLiteral("No se pudo escribir en %1: %2").arg(m_archivo, errorDelSistema());
        // What was cut short must not stand in front of a later entry; the whole journal is
        // written again at the next one, with what this one held.
        if (antes >= 0)
            (void)::ftruncate(m_fd, antes);
        m_reescribir = true;
        return false;
    }
    const qint64 largo = qint64(antes) + e.size();
    if (largo > kLargoAntesDeReescribir && largo > 2 * m_base)
        // Past its size: only its open sends are kept. A failure leaves it as it was, whole.
        if (!reescribo(nullptr))
            m_base = largo;
    return true;
}

bool TDiario::reescribo(QString* error) {
    QByteArray todo;
    if (!m_marca.isEmpty() || !m_estado.marca.isEmpty())
        todo +=
            entrada("corrida", cuerpoDeCorrida(m_marca.isEmpty() ? m_estado.marca : m_marca,
                                               m_nombre.isEmpty() ? m_estado.nombre : m_nombre));
    // The claims first: a post follows its claim's entry.
    for (const TAsiento& a : std::as_const(m_estado.reclamos))
        todo += entrada("reclamo", cuerpoDeReclamo(a));
    for (const TAsiento& a : std::as_const(m_estado.abiertos)) {
        todo += entrada("publicado", cuerpoDePublicacion(a));
        if (a.fase == TAsiento::Fase::Respondido)
            todo += entrada("respondido", cuerpoDeRespuesta(a));
        if (a.fase == TAsiento::Fase::Respondido && a.pendiente)
            todo += entrada("pendiente", claveDe(a));
        else if (a.fase == TAsiento::Fase::SinRespuesta)
            todo += entrada("respuesta-inutil", cuerpoConMotivo(a));
    }
    const int fd = diario::creo_bloqueado(m_archivo, todo, error);
    if (fd < 0)
        return false;
    // The new file was locked before it took the name; the old one is let go only now.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    m_reescribir = false;
    m_base = todo.size();
    return true;
}

void TDiario::quito() {
    // Unnamed while still locked: no other run takes it meanwhile.
    ::unlink(QFile::encodeName(m_archivo).constData());
    ::close(std::exchange(m_fd, -1));
}

bool TDiario::anoto_publicacion(const TAsiento& a, QString* error) {
    std::lock_guard<std::mutex> l(m_m);
    TAsiento s = a;
    s.fase = TAsiento::Fase::Publicado;
    s.diario = m_archivo;
    // Written first: a post that is not on the disk is not open either, and is not made.
    m_estado.abiertos << s;
    if (!agrego("publicado", cuerpoDePublicacion(a), true, error)) {
        m_estado.abiertos.removeLast();
        return false;
    }
    for (TAsiento& r : m_estado.reclamos)
        if (r.mismo_envio(a))
            r.fase = TAsiento::Fase::Publicado;
    anoto_base(m_estado, a);
    return true;
}

bool TDiario::anoto_reclamo(const TAsiento& a, QString* error) {
    std::lock_guard<std::mutex> l(m_m);
    const qsizetype antes = m_estado.reclamos.size();
    aplico(m_estado, "reclamo", a);
    // Not flushed: a claim whose entry a power loss takes proves nothing, and stays held.
    if (!agrego("reclamo", cuerpoDeReclamo(a), false, error)) {
        m_estado.reclamos.resize(antes);
        return false;
    }
    anoto_base(m_estado, a);
    return true;
}

void TDiario::olvido_reclamo(const TAsiento& a) {
    std::lock_guard<std::mutex> l(m_m);
    m_estado.reclamos.removeIf([&a](const TAsiento& r) { return r.mismo_envio(a); });
}

bool TDiario::anoto_no_publicado(const TAsiento& a, QString* error) {
    std::lock_guard<std::mutex> l(m_m);
    aplico(m_estado, "no-publicado", a);
    return agrego("no-publicado", claveDe(a), false, error);
}

bool TDiario::anoto_respuesta(const TAsiento& a, QString* error) {
    std::lock_guard<std::mutex> l(m_m);
    TAsiento s = a;
    s.motivo.clear();
    aplico(m_estado, "respondido", s);
    return agrego("respondido", cuerpoDeRespuesta(a), false, error);
}

bool TDiario::anoto_sin_respuesta(const TAsiento& a, QString* error) {
    std::lock_guard<std::mutex> l(m_m);
    aplico(m_estado, "sin-respuesta", a);
    return agrego("sin-respuesta", cuerpoConMotivo(a), false, error);
}

bool TDiario::anoto_respuesta_inutil(const TAsiento& a, QString* error) {
    std::lock_guard<std::mutex> l(m_m);
    aplico(m_estado, "respuesta-inutil", a);
    return agrego("respuesta-inutil", cuerpoConMotivo(a), true, error);
}

bool TDiario::anoto_hecho(const TAsiento& a, QString* error) {
    std::lock_guard<std::mutex> l(m_m);
    aplico(m_estado, "hecho", a);
    return agrego("hecho", claveDe(a), false, error);
}

bool TDiario::anoto_pendiente(const TAsiento& a, QString* error) {
    std::lock_guard<std::mutex> l(m_m);
    if (m_apartado || m_estado.estado != Estado::Entero)
        return true;
    aplico(m_estado, "pendiente", a);
    return agrego("pendiente", claveDe(a), true, error);
}

bool TDiario::aseguro(QString* error) {
    std::lock_guard<std::mutex> l(m_m);
    if (m_apartado || m_estado.estado != Estado::Entero)
        return true;
    if (m_reescribir && m_fd >= 0)
        return reescribo(error);
    if (m_fd >= 0 && ::fdatasync(m_fd) == 0)
        return true;
    if (error)
        *error = QStringLiteral("No se pudo asegurar %1: %2").arg(m_archivo, errorDelSistema());
    return false;
}

QList<TAsiento> TDiario::abiertos() const {
    std::lock_guard<std::mutex> l(m_m);
    return m_estado.abiertos;
}

TDiario::TLectura TDiario::lectura() const {
    std::lock_guard<std::mutex> l(m_m);
    return m_estado;
}

QString TDiario::aparto() {
    std::lock_guard<std::mutex> l(m_m);
    if (m_apartado || m_estado.estado != Estado::Danado)
        return m_archivo;
    const QString aparte = m_archivo + kApartado;
    // Set aside once: the journal's name then holds nothing, and no later start reads it as a
    // journal. Were it not renamed, it is left where it is, read as damaged by every start.
    if (::rename(QFile::encodeName(m_archivo).constData(), QFile::encodeName(aparte).constData()) ==
        0) {
        sincronizo_carpeta(aparte);
        m_archivo = aparte;
    }
    m_apartado = true;
    return m_archivo;
}

void TDiario::termino(bool reclamos) {
    std::lock_guard<std::mutex> l(m_m);
    if (m_fd < 0)
        return;
    if (m_estado.abiertos.isEmpty() && !reclamos) {
        quito();
        return;
    }
    if (m_reescribir)
        reescribo(nullptr);
    ::close(std::exchange(m_fd, -1));
}
