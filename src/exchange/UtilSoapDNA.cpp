/*
 * Builds and sends one customs message to the exchange relay, and can keep copies of what goes out
 * and what comes back. The message type gives the relay path, the credential travels in the
 * User-Agent, and the relay address comes from the HOST_RELAY setting. The body is the lines in
 * Latin-1, each ending in CR LF, and two types are zipped. RequestSoapDna runs PreparoPeticion,
 * IntercambioRelay and TerminoPeticion in that order under a busy cursor. Callers that split the
 * three steps must keep the same order, since the first writes the outgoing copy and the last the
 * incoming one. A failure that brings back no answer is raised as EExchangeError, flagged when
 * nothing reached the authority.
 */
#include "UtilSoapDNA.h"

#include "AjustesPrograma.h"
#include "Funciones.h"
#include "Registro.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>

#include <zip.h>

namespace {

// Pairs a message type, in the upper case it arrives in, with its path on the relay.
struct RelayRoute {
    const char* tipo;
    const char* path;
};

// Searched in order by RelayPath. A type that is not listed has no route and is refused before
// anything is written or sent.
constexpr RelayRoute kRelayPaths[] = {
    {"VIAJES", "/soap/asviajes.exe"},
    {"STOCK", "/soap/AsStock.exe"},
    {"FACTURAS", "/soap/asDoc.exe"},
    {"SOBRE", "/soap/asSobre.exe"},
    {"RELIQUIDACION", "/soap/asReliquidacion.exe"},
    {"ORIGEN", "/soap/asOrigen.exe"},
    {"MS", "/soap/asMS.exe"},
    {"MANIF", "/soap/asManif.exe"},
    {"IMAGEN", "/soap/asImagen.exe"},
    {"CONSOLIDA", "/soap/asConsolida.exe"},
    {"CONVALIDADA", "/soap/asconvalida.exe"},
    {"DECRETO", "/soap/asdecreto.exe"},
    {"COURIER", "/soap/ascourier.exe"},
    {"AMPARO", "/soap/asamparo.exe"},
    {"DERIVADO", "/soap/asDerivado.exe"},
    {"TELEDESP", "/soap/asteledespX.exe"},
    {"DAS", "/soap/asdas.exe"},
    {"NOTIFICA", "/soap/asnotifica.exe"},
    {"TRAMITE", "/soap/astramite.exe"},
    {"CORREL", "/soap/asCorrel.exe"},
    {"FORMDUA", "/soap/asFormDua.exe"},
    {"CEDULA", "/soap/asDocIdent.exe"},
    {"DEX", "/soap/asDex.exe"},
    {"ASODUACERT", "/soap/AsAsoDuaCert.exe"},
};

// The busy cursor of an exchange, put back on every way out.
class BusyCursor {
public:
    // Only a GUI application has a cursor to change. Under a plain QCoreApplication, or with no
    // application at all, the object does nothing.
    BusyCursor() : m_on(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (m_on)
            QGuiApplication::setOverrideCursor(Qt::SizeAllCursor);
    }
    // Restores only what the constructor set, so the overrides stay balanced even when an exchange
    // throws.
    ~BusyCursor() {
        if (m_on)
            QGuiApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool m_on;
};

// Lines each followed by CR LF, in the ANSI code page (what it lacks becomes "?").
QByteArray ansiLines(const QStringList& lines) {
    // Example: {"<a>", "</a>"} gives "<a>\r\n</a>\r\n". An empty list gives an empty array.
    QByteArray out;
    for (const QString& l : lines)
        out += l.toLatin1() + "\r\n";
    return out;
}

} // namespace

TSoapDNA::TSoapDNA() {
    DBParameters.Username = QString::fromLatin1(kDefaultDbUser);
    DBParameters.Password = QString::fromLatin1(kDefaultDbPassword);
    DBParameters.Alias = QStringLiteral("WS");
    // Only the relay-server services read this connection: when it does not open, exchanges
    // work as usual.
    try {
        if (base.Connect(DBParameters, QString()))
            Cons = std::make_unique<TQelQuery>(&base);
    } catch (const EDatabaseError&) {
    }
    // Schema work needs the query. Without it the relay-server services later raise
    // EExchangeError.
    if (Cons)
        preparo_tablas_relay();
}

TSoapDNA::~TSoapDNA() = default;

// Exact, case-sensitive match: "stock" finds nothing, which is why PreparoPeticion upper-cases the
// type first.
QString TSoapDNA::RelayPath(const QString& tipo) {
    for (const RelayRoute& r : kRelayPaths)
        if (tipo == QLatin1String(r.tipo))
            return QString::fromLatin1(r.path);
    return QString();
}

// An empty or blank user or password gives a fixed agent string. Otherwise "user:pass", trimmed,
// with each non-ASCII character turned into "?", is base64-encoded behind "BASIC ". For example,
// "ana" and "x" give "BASIC YW5hOng=".
QString TSoapDNA::RelayCredential(const QString& user, const QString& pass) {
    const QString u = user.trimmed();
    const QString p = pass.trimmed();
    if (u.isEmpty() || p.isEmpty())
        return QStringLiteral("Veltrano");
    QByteArray plain;
    for (const QChar c : u + QLatin1Char(':') + p)
        plain += c.unicode() < 128 ? char(c.unicode()) : '?';
    return QStringLiteral("BASIC ") + QString::fromLatin1(plain.toBase64());
}

// Prefers the folder of the executable when it is a writable directory, else the per-user
// application data folder. The Intercambio subfolder is not created here.
QString TSoapDNA::ExchangeFolder() {
    const QString beside = QFileInfo(Registro::executablePath()).absolutePath();
    const QFileInfo dir(beside);
    const QString base =
        dir.isDir() && dir.isWritable()
            ? beside
            : QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return base + QStringLiteral("/Intercambio");
}

// Builds the archive in a growable memory source and adds the entry. Closing the archive writes it
// into that source, and the bytes are then read back.
QByteArray TSoapDNA::ZipOneEntry(const QString& entryName, const QByteArray& content) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* archive = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* za = archive ? zip_open_from_source(archive, ZIP_TRUNCATE, &error) : nullptr;
    if (!za) {
        zip_source_free(archive);
        zip_error_fini(&error);
        throw EExchangeError(QStringLiteral("No se pudo armar el archivo comprimido del mensaje"));
    }
    // zip_close drops the archive's reference to its source. The extra reference keeps the written
    // bytes readable afterwards.
    zip_source_keep(archive);
    // The content is not copied (no free flag), so it must stay alive until zip_close. The const
    // reference parameter keeps it alive for that long.
    zip_source_t* data =
        zip_source_buffer(za, content.constData(), zip_uint64_t(content.size()), 0);
    const zip_int64_t index =
        data ? zip_file_add(za, entryName.toUtf8().constData(), data, ZIP_FL_ENC_GUESS) : -1;
    bool ok = index >= 0;
    // zip_file_add takes the source only on success. On failure it is still this code's to free.
    if (!ok)
        zip_source_free(data);
    ok = ok && zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE, 0) == 0 &&
         // DOS archive attribute
         zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_DOS, 0x20) == 0;
    // zip_close leaves the archive open when it fails, so it is discarded on either failure.
    if (!ok || zip_close(za) != 0) {
        zip_discard(za);
        zip_source_free(archive);
        zip_error_fini(&error);
        throw EExchangeError(QStringLiteral("No se pudo armar el archivo comprimido del mensaje"));
    }
    QByteArray out;
    // Gets the archive's size by seeking to the end, then reads it in one call. A failed open or
    // read yields an empty result rather than an exception.
    if (zip_source_open(archive) == 0) {
        zip_source_seek(archive, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(archive);
        zip_source_seek(archive, 0, SEEK_SET);
        out.resize(size > 0 ? size : 0);
        const zip_int64_t n = zip_source_read(archive, out.data(), zip_uint64_t(out.size()));
        out.resize(n > 0 ? n : 0);
        zip_source_close(archive);
    }
    zip_source_free(archive);
    zip_error_fini(&error);
    return out;
}

// Exchange copies are kept only when the program setting SAVEREQUESTWS is exactly 1.
bool TSoapDNA::Guardar_Archivos() const {
    return Registro::readOrCreateInteger(Registro::programKey(), QStringLiteral("SAVEREQUESTWS"),
                                         0) == 1;
}

// Writes the lines to <folder>/<tipo>_<dir>.xml, for example STOCK_OU.xml for an outgoing stock
// message. It overwrites an earlier copy of the same type and direction.
void TSoapDNA::Guardar_Archivos_Intercambio(const QString& dir, const QString& tipo,
                                            const QStringList& list, QString* aviso) const {
    if (!Guardar_Archivos())
        return;
    const QString folder = ExchangeFolder();
    // A folder that cannot be made is only reported, through aviso when given or a message box
    // otherwise. The exchange goes on without a copy.
    if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder)) {
        const QString texto =
            QStringLiteral("Se establecio guardar archivos de Intercambio y no se pudo crear ") +
            folder;
        if (aviso)
            *aviso = texto;
        else
            AvisoError(texto);
        return;
    }
    const QString path =
        folder + QLatin1Char('/') + tipo + QLatin1Char('_') + dir + QStringLiteral(".xml");
    QFile f(path);
    const QByteArray bytes = ansiLines(list);
    // A failed write does throw. It is flagged as nothing sent only for the outgoing copy, which
    // is written before the message leaves.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw EExchangeError(QStringLiteral("No se pudo escribir el archivo de intercambio ") +
                                 path + QStringLiteral(": ") + f.errorString(),
                             dir == QLatin1String("OU"));
}

QString TSoapDNA::RelayAddress(const QString& hostSetting, const QString& path) {
    QString error;
    // direccion_relay fills error when it gives no address. That text becomes the exception,
    // flagged as nothing sent.
    const QString address = direccion_relay(hostSetting, path, &error);
    if (address.isEmpty())
        throw EExchangeError(error, true);
    return address;
}

QString TSoapDNA::RequestSoapDna(const QString& tipo, const QStringList& Dae, const QString& user,
                                 const QString& pass, bool Desa) {
    // Held across all three steps. An exception from any of them unwinds through its destructor
    // and puts the cursor back.
    BusyCursor busy;
    // Called without aviso, so a copy that cannot be kept is reported in a message box on this
    // thread.
    const Peticion peticion = PreparoPeticion(tipo, Dae, user, pass, Desa);
    const QString answer = IntercambioRelay(peticion);
    TerminoPeticion(peticion, answer);
    return answer;
}

TSoapDNA::Peticion TSoapDNA::PreparoPeticion(const QString& tipo, const QStringList& Dae,
                                             const QString& user, const QString& pass, bool Desa,
                                             QString* aviso) {
    // A test-relay request from the caller is kept as given; otherwise enviar_a_desa decides.
    if (!Desa)
        Desa = enviar_a_desa();
    Peticion p;
    p.agente = RelayCredential(user, pass);
    p.tipo = tipo.toUpper();

    // Refused before anything is written or sent.
    const QString path = RelayPath(p.tipo);
    if (path.isEmpty())
        throw EExchangeError(QStringLiteral("Tipo de mensaje desconocido: ") + tipo, true);
    // Read for every exchange, so a change of relay needs no restart.
    p.relay = Registro::readProgramString(QStringLiteral("HOST_RELAY")).trimmed();
    p.direccion = RelayAddress(p.relay, path);
    // The test relay is the same address with "/desa" appended.
    if (Desa)
        p.direccion += QStringLiteral("/desa");

    // The copy holds the plain lines, written before the body is zipped.
    Guardar_Archivos_Intercambio(QStringLiteral("OU"), p.tipo, Dae, aviso);
    p.cuerpo = ansiLines(Dae);
    // These two types travel as a ZIP holding one entry named after the type, for example
    // MANIF.xml.
    if (p.tipo == QLatin1String("TELEDESP") || p.tipo == QLatin1String("MANIF"))
        p.cuerpo = ZipOneEntry(p.tipo + QStringLiteral(".xml"), p.cuerpo);
    return p;
}

QString TSoapDNA::IntercambioRelay(const Peticion& peticion) {
    // pag serves every exchange of this object, so its headers are set anew each time. Overlapping
    // calls would overwrite each other's headers.
    pag.UserAgent = peticion.agente;
    pag.ContentType = QStringLiteral("text/xml;charset=ISO-8859-1");
    const QString answer =
        pag.PostFile(peticion.direccion, peticion.cuerpo, peticion.tipo + QStringLiteral(".xml"));
    if (pag.Succeeded())
        return answer;
    // The user knows the relay by the address configured, not by the path of a message type.
    const QString relay = QStringLiteral("el relay de intercambio en %1 (ajuste HOST_RELAY)")
                              .arg(peticion.relay.isEmpty() ? peticion.direccion : peticion.relay);
    // The relay answers every message it passes on with 200 and a document: a status that
    // refuses the request (4xx) or says the relay is not taking any (503) leaves it undelivered.
    if (pag.lastError().isEmpty())
        throw EExchangeError(
            QStringLiteral("Respondió %1 con el estado HTTP %2").arg(relay).arg(pag.httpRes),
            (pag.httpRes >= 400 && pag.httpRes < 500) || pag.httpRes == 503);
    // A failure with no connection is always flagged as nothing sent.
    if (pag.sinConexion())
        throw EExchangeError(QStringLiteral("No se pudo comunicar con %1: no está en marcha o la "
                                            "dirección no es la correcta. Detalle: %2")
                                 .arg(relay, pag.lastError()),
                             true);
    // For other transport failures, the flag is taken from what the client reports about having
    // sent nothing.
    throw EExchangeError(
        QStringLiteral("No se pudo comunicar con %1. Detalle: %2").arg(relay, pag.lastError()),
        pag.nadaEnviado());
}

// The answer is stored as a single line under direction IN, beside the outgoing copy.
void TSoapDNA::TerminoPeticion(const Peticion& peticion, const QString& respuesta, QString* aviso) {
    Guardar_Archivos_Intercambio(QStringLiteral("IN"), peticion.tipo, QStringList{respuesta},
                                 aviso);
}
