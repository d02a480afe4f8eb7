#include "EnvioSolicitudes.h"

#include "ArchivoPrivado.h"
#include "CursorEspera.h"
#include "DBobj.h"
#include "DiarioDeEnvios.h"
#include "FirmadorXml.h"
#include "Funciones.h"
#include "Funciones_Xml.h"
#include "GuardadoDeRespuestas.h"
#include "Registro.h"
#include "ReintentoTrasConflicto.h"
#include "UtilSoapDNA.h"
#include "XmlDoc.h"
#include "dp_configuracion.h"
#include "ob_Amparo.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <libxml/parser.h>

namespace {

const QString kSinRespuestas = QStringLiteral("La respuesta no contiene Respuestas");
// What a request is left with when its document may have reached the authority and no answer
// came back that could be read.
const QString kRetenida = QStringLiteral(
    "El documento pudo haber llegado a la DNA: la solicitud queda retenida por este envío. Cuando "
    "sepa que la DNA no la numeró, use \"Marcar como Alta\" o \"Marcar como Baja\" en la ventana "
    "de envío para enviarla de nuevo.");
// Tries to store an accepted answer when the connection is lost, and how long each waits for
// the database server to answer again.
constexpr int kIntentosDeGuardar = 3;
constexpr qint64 kEsperaServidorMs = 30000;

// Reads the answer text as a document: the message of a parse failure, or empty.
XmlDoc parseo_respuesta(const QString& respuesta, QString* error) {
    QString motivo;
    // The client read the answer's bytes as Latin-1: this gives the same bytes back.
    XmlDoc doc = XmlDoc::parse(respuesta.toLatin1(), &motivo);
    if (!doc)
        *error = QStringLiteral("La respuesta no es un documento XML válido") +
                 (motivo.isEmpty() ? QString() : QStringLiteral(": ") + motivo);
    return doc;
}

xmlNodePtr respuestas_de(const XmlDoc& doc) {
    return exactChild(doc.root(), QStringLiteral("Respuestas"));
}

// The customs number that the accepted elements of an answer give (the last NRO_SA of each,
// the last element deciding), 0 when none; whether any element was accepted.
qint64 numero_aceptado(xmlNodePtr respuestas, bool* aceptada) {
    qint64 numero = 0;
    *aceptada = false;
    for (xmlNodePtr e : XmlElementosHijos(respuestas)) {
        if (IXmlValorStr(e, QStringLiteral("Codigo")) != protocolo::kAceptada)
            continue;
        *aceptada = true;
        qint64 n = 0;
        for (xmlNodePtr ref : XmlElementosHijos(exactChild(e, QStringLiteral("Referencias"))))
            if (IXmlValorStr(ref, QStringLiteral("Codigo")).toUpper() == QLatin1String("NRO_SA"))
                n = entero_al_comienzo(IXmlValorStr(ref, QStringLiteral("Valor")));
        if (n > 0)
            numero = n;
    }
    return numero;
}

// A copy of an answer is kept, owner-only, for the user: an accepted one always, since the
// authority has numbered the request and this file is what says so; another one when its store
// fails. What a later run stores is the station's journal, which holds the answer itself: the
// copy is written whole, and flushed to the disk with the journal when the store fails. The
// path, or empty when it could not be written (the reason in *error).
QString guardo_copia_de_respuesta(int codigo, const QString& texto, QString* error) {
    const QString carpeta = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                            QStringLiteral("/respuestas");
    const QString archivo =
        carpeta +
        QStringLiteral("/AMPARO_%1_%2.xml")
            .arg(codigo)
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmsszzz")));
    if (!privado::carpeta(carpeta, error) ||
        !privado::escribo_entero(archivo, texto.toLatin1(), error, false))
        return QString();
    return archivo;
}

class Cronometro {
public:
    explicit Cronometro(qint64& destino) : m_destino(destino) { m_t.start(); }
    ~Cronometro() { m_destino += m_t.nsecsElapsed(); }
    Cronometro(const Cronometro&) = delete;
    Cronometro& operator=(const Cronometro&) = delete;

private:
    qint64& m_destino;
    QElapsedTimer m_t;
};

// Runs the tasks given to it one at a time, in order, on a thread of its own. When it goes,
// the task running is waited for and those not started are dropped.
class HiloEnSerie {
public:
    HiloEnSerie() : m_hilo([this] { corro(); }) {}
    ~HiloEnSerie() {
        {
            std::lock_guard<std::mutex> l(m_m);
            m_fin = true;
            m_tareas.clear();
        }
        m_cv.notify_one();
        m_hilo.join();
    }
    HiloEnSerie(const HiloEnSerie&) = delete;
    HiloEnSerie& operator=(const HiloEnSerie&) = delete;

    template <class R> std::future<R> pongo(std::function<R()> f) {
        auto tarea = std::make_shared<std::packaged_task<R()>>(std::move(f));
        std::future<R> futuro = tarea->get_future();
        {
            std::lock_guard<std::mutex> l(m_m);
            m_tareas.push_back([tarea] { (*tarea)(); });
        }
        m_cv.notify_one();
        return futuro;
    }

private:
    void corro() {
        for (;;) {
            std::function<void()> tarea;
            {
                std::unique_lock<std::mutex> l(m_m);
                m_cv.wait(l, [this] { return m_fin || !m_tareas.empty(); });
                if (m_fin)
                    return;
                tarea = std::move(m_tareas.front());
                m_tareas.pop_front();
            }
            tarea();
        }
    }

    std::mutex m_m;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_tareas;
    bool m_fin = false;
    std::thread m_hilo; // last: it starts once the rest is made
};

} // namespace

// ---------------------------------------------------------------------------------------------

namespace captura {

QString carpeta() {
    // The user's own folder: documents and answers carry the office's data, and in a folder
    // that every account can write, a planted link would steer the writes elsewhere.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString base =
        !runtime.isEmpty() && QFileInfo(runtime).isDir()
            ? runtime
            : QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return base + QStringLiteral("/Veltrano/amparo");
}

bool activa() {
    return QFile::exists(carpeta() + QStringLiteral("/ws.dat"));
}

void escribo(const QString& nombre, const QByteArray& bytes) {
    // A capture that cannot be written is a lost diagnostic, never a reason to stop a send.
    if (privado::carpeta(carpeta()))
        privado::escribo(carpeta() + QLatin1Char('/') + nombre, bytes);
}

void escribo_lineas(const QString& nombre, const QStringList& lineas) {
    QByteArray bytes;
    for (const QString& l : lineas)
        bytes += l.toLatin1() + "\r\n";
    escribo(nombre, bytes);
}

} // namespace captura

bool preparo_certificado(const TObjetosEnvio& o) {
    if (!o.cert->SerialNumber().isEmpty() || o.configuracion->usar_firmador_externo)
        return true;
    const QString nombre =
        Registro::readProgramString(QStringLiteral("CERT") + o.configuracion->Ruc);
    if (!o.cert->LoadByCommonName(nombre)) {
        const QString porque = o.cert->LoadError();
        AvisoError(QStringLiteral("No se encontro certificado Digital de ") + nombre +
                   (porque.isEmpty() ? QString() : QLatin1Char('\n') + porque) + QLatin1Char('\n') +
                   TX509Certificate::ComoAgregar());
        return false;
    }
    if (!o.cert->HasPrivateKey()) {
        AvisoError(QStringLiteral("Certificado no tiene clave privada"));
        return false;
    }
    o.signer->AssignX509Certificate(o.cert, true, false);
    o.signer->setAddX509Certificate(true);
    return true;
}

QString reemplazo_interrogacion(const QString& xml) {
    // Most documents carry no "?" but those of their XML declaration: nothing to rewrite.
    qsizetype desde = 0;
    if (xml.startsWith(QLatin1String("<?xml"))) {
        desde = xml.indexOf(QLatin1String("?>"));
        desde = desde < 0 ? xml.size() : desde + 2;
    }
    if (xml.indexOf(QLatin1Char('?'), desde) < 0)
        return xml;
    QString out;
    out.reserve(xml.size() + 64);
    XmlReescriboTexto(
        QStringView(xml),
        [](QStringView texto, QString& destino) {
            qsizetype desde = 0;
            for (qsizetype q; (q = texto.indexOf(QLatin1Char('?'), desde)) >= 0; desde = q + 1) {
                destino += texto.mid(desde, q - desde);
                destino += QLatin1String("&#63;");
            }
            destino += texto.mid(desde);
        },
        false, out);
    return out;
}

// ---------------------------------------------------------------------------------------------

// What the signing of a document gives: the message to post, or why there is none.
struct TEnvioWS::Firmado {
    QStringList mensaje;
    QString error;
    qint64 firma = 0;       // nanoseconds of the signer's work
    qint64 reescritura = 0; // and of making the message of the signed document
};

// What the relay gave back, or why nothing came back, and what the answer says before
// anything of it is stored.
struct TEnvioWS::Respondido {
    QString texto;
    QString error;
    bool nadaEnviado = false; // with error: nothing of the message left the machine
    QStringList avisos;       // exchange copies that could not be kept
    qint64 intercambio = 0;
    XmlDoc doc;            // the answer read, when it is XML
    QString errorXml;      // otherwise why not
    bool aceptada = false; // some element accepted the request
    qint64 numero = 0;     // the customs number given
    QString archivo;       // where a copy of an accepted answer was kept
    QString porque;        // or why it could not be
    qint64 lectura = 0;
    // The journal entry of the post, with the answer once it came.
    TAsiento asiento;
    bool anotado = false;          // the post's entry is in the journal
    bool respuestaAnotada = false; // and the answer with it
};

// Ends, whatever way a send of it ends, this run's word that a claim is on its way.
class TEnvioWS::EnCurso {
public:
    EnCurso() = default;
    EnCurso(TEstacion& e, const QString& base, int codigo, int mensaje)
        : m_fin(std::make_shared<Fin>(Fin{&e, base, codigo, mensaje})) {}

private:
    struct Fin {
        TEstacion* e;
        QString base;
        int codigo;
        int mensaje;
        ~Fin() { e->en_curso(base, codigo, mensaje, false); }
    };
    std::shared_ptr<Fin> m_fin;
};

// One request on its way through a send.
struct TEnvioWS::Paso {
    qsizetype indice = -1;
    int codigo = 0;
    std::optional<TSolicitudLeida> leida;
    TSolAmparo* a = nullptr;
    Resultado r;
    QByteArray documento;
    QStringList mensaje;
    std::future<Firmado> firma;
    // The message number with which this send claimed the request, once it did; the one it
    // held before; the claim's mark; whether the document may have reached the relay.
    std::optional<int> reclamo;
    int anterior = 0;
    QString marca;
    bool publicado = false;
    EnCurso enCurso;
    // The request as its document was built, with the document's operation as its type; the
    // type it had stored; whether it had items to release: what an answer leaves follows.
    TSolicitudLeida publicada;
    QString tipoGuardado;
    bool conBajas = false;
    // The journal that records this send: this run's, or an ended run's for an answer it kept
    // (nullptr: a note of an earlier version of the program).
    TDiario* diario = nullptr;
    // The store reads the claim first: the answer comes from a journal.
    bool leo = false;
    // What is sent: a request's document, or an image change ("imagen"), whose answer leaves
    // the row as it was.
    QString clase = QStringLiteral("solicitud");
    // Requests just before this one that were not posted (not loaded, or found changed).
    QList<std::pair<qsizetype, Resultado>> antes;
};

TEnvioWS::TEnvioWS(const TObjetosEnvio& objetos)
    : armo_documento([](TSolAmparo& a) { return a.DAE(); }), o(objetos) {}

TEnvioWS::~TEnvioWS() = default;

void TEnvioWS::comienzo() {
    m_errores = 0;
    m_reclamadas.clear();
    m_captura = captura::activa();
}

void TEnvioWS::armo(Paso& p) {
    Cronometro c(m_tiempos.armado);
    TSolAmparo& a = *p.a;
    // The request is claimed before it is loaded, so that the document is built from what the
    // claim holds still: no other write lands on it until its answer is stored.
    std::optional<Prerreclamo> previo = std::exchange(m_prerreclamo, std::nullopt);
    if (previo && previo->codigo != p.codigo) {
        devuelvo(previo->codigo, previo->numero, previo->anterior);
        previo.reset();
    }
    if (previo) {
        // Claimed with the outcome of the request before.
        p.reclamo = previo->numero;
        p.anterior = previo->anterior;
    } else {
        QString motivo;
        if (!reclamo(p, &motivo)) {
            // Gone since listed: passed over, as a request that does not load.
            if (motivo.isEmpty())
                return;
            p.r.cargado = true;
            p.r.cambiada = true;
            p.r.respuesta = motivo;
            return;
        }
    }
    p.enCurso = EnCurso(a.estacion(), a.base(), p.codigo, *p.reclamo);
    p.marca = a.estacion().marca();
    p.diario = &a.estacion().diario();
    // Nothing has left the station: on every way out before the post the claim goes back.
    try {
        if (!a.Cargo(p.codigo)) {
            devuelvo(p);
            return;
        }
        p.r.cargado = true;
        // A request holding a value its document cannot carry is not posted: its claim is
        // given back, its number kept for the next document.
        if (const QString impide = a.impide_envio(); !impide.isEmpty()) {
            const int numero = *p.reclamo;
            devuelvo(p);
            if (!p.reclamo && !m_reservado)
                m_reservado = numero;
            p.r.rechazada = true;
            p.r.respuesta = impide;
            return;
        }
        p.tipoGuardado = a.YSaTipReg;
        p.conBajas = false;
        for (int i = 0; i < a.AmparoItems.Count(); ++i)
            p.conBajas = p.conBajas || a.AmparoItems.Get_Item(i)->Operacion == QLatin1String("D");
        a.reservo_numero_de_mensaje(*p.reclamo);
        const auto sobrante = qScopeGuard([&a] { a.reservo_numero_de_mensaje(std::nullopt); });
        const QString texto = armo_documento(a);
        p.publicada = {a.estado, a.YSaTipReg, a.YSaNroId, *p.reclamo};
        if (texto.isEmpty()) {
            p.r.fallo = true;
            p.r.mensaje = QStringLiteral("No se pudo armar el documento de la solicitud ") +
                          a.nombre + QStringLiteral(": falta la configuración de la empresa");
            return;
        }
        p.documento = texto.toLatin1();
    } catch (...) {
        devuelvo(p);
        throw;
    }
    if (m_captura)
        captura::escribo(QStringLiteral("DAEAMPAROORI.xml"), p.documento);
    if (tras_etapa)
        tras_etapa(Etapa::Armada);
}

bool TEnvioWS::reclamo(Paso& p, QString* motivo) {
    TSolAmparo& a = *p.a;
    if (m_reservado)
        a.reservo_numero_de_mensaje(std::exchange(m_reservado, std::nullopt));
    const int numero = a.reclamo_solicitud(p.codigo, p.leida, &p.anterior, motivo);
    // A number taken ahead and not used by the claim goes to the next one.
    m_reservado = a.numero_reservado();
    a.reservo_numero_de_mensaje(std::nullopt);
    if (numero == 0)
        return false;
    p.reclamo = numero;
    m_reclamadas.insert(p.codigo, numero);
    return true;
}

bool TEnvioWS::sin_respuesta(Paso& p, const Respondido& rr, const QString& que) {
    for (const QString& aviso : std::as_const(rr.avisos))
        AvisoError(aviso);
    Resultado& r = p.r;
    if (!rr.error.isEmpty()) {
        r.fallo = true;
        r.mensaje = QStringLiteral("No se pudo enviar ") + que + QStringLiteral(": ") + rr.error;
        if (rr.nadaEnviado) {
            // Nothing reached the relay: the journal's word of the post goes first, then the
            // claim, so that a stop between the two leaves a claim whose journal proves it was
            // never posted, which is given back.
            QString noAnotado;
            if (rr.anotado && !p.diario->anoto_hecho(rr.asiento, &noAnotado))
                AvisoError(protocolo::no_anotado(p.a->nombre, noAnotado));
            p.publicado = false;
            devuelvo(p);
        } else {
            r.mensaje += QLatin1Char('\n') + kRetenida;
        }
        return true;
    }
    if (m_captura)
        captura::escribo_lineas(QStringLiteral("DAEAMPARORESP.xml"), {rr.texto});
    if (!rr.doc) {
        r.fallo = true;
        r.mensaje = rr.errorXml + QLatin1Char('\n') + kRetenida;
        return true;
    }
    return false;
}

void TEnvioWS::devuelvo(Paso& p) noexcept {
    // A document that may have reached the relay keeps its claim until its answer is stored.
    if (!p.reclamo || p.publicado)
        return;
    if (devuelvo(p.codigo, *p.reclamo, p.anterior))
        p.reclamo.reset();
}

bool TEnvioWS::devuelvo(int codigo, int reclamado, int anterior) noexcept {
    try {
        o.amparo->devuelvo_reclamo(codigo, reclamado, anterior);
        m_reclamadas.remove(codigo);
        return true;
    } catch (...) {
        // The claim stands, and no journal explains it: the next send or start of this station
        // gives it back. Meanwhile another station finds the request held and leaves it alone.
        return false;
    }
}

// Runs on any thread: it reads nothing but what it was given, and shows nothing.
std::function<TEnvioWS::Firmado()> TEnvioWS::firma_de(const QByteArray& documento) const {
    const __configuracion& cfg = *o.configuracion;
    return [signer = o.signer, externo = cfg.usar_firmador_externo, id = cfg.Id_firmador_externo,
            direccion = cfg.Addr_firmador_externo, documento] {
        Firmado f;
        QElapsedTimer t;
        t.start();
        QString firmado;
        try {
            firmado = externo ? signer->Firmador_extermo(id, direccion, QStringLiteral("Amparo"),
                                                         documento)
                              : signer->SignXml(documento);
        } catch (const ESignError& e) {
            f.error = e.message();
            return f;
        }
        f.firma = t.nsecsElapsed();
        t.restart();
        f.mensaje << reemplazo_interrogacion(firmado);
        f.reescritura = t.nsecsElapsed();
        return f;
    };
}

bool TEnvioWS::recibo_firma(Paso& p, Firmado f) {
    m_tiempos.firmado += f.firma;
    m_tiempos.armado += f.reescritura;
    if (!f.error.isEmpty()) {
        p.r.fallo = true;
        p.r.mensaje = QStringLiteral("No se pudo firmar la solicitud ") + p.a->nombre +
                      QStringLiteral(": ") + f.error;
        return false;
    }
    p.mensaje = std::move(f.mensaje);
    if (m_captura)
        captura::escribo_lineas(QStringLiteral("DAEAMPARO.xml"), p.mensaje);
    return true;
}

// Runs on any thread: the journal's entry of the post, the exchange, its copies, the reading
// of the answer and its entry in the journal, up to the keeping of a copy of an accepted one;
// the windows and the database are left to the caller.
std::function<TEnvioWS::Respondido()> TEnvioWS::intercambio_de(const Paso& p) const {
    TAsiento asiento;
    asiento.base = p.a->base();
    asiento.codigo = p.codigo;
    asiento.mensaje = *p.reclamo;
    asiento.anterior = p.anterior;
    asiento.marca = p.marca;
    asiento.clase = p.clase;
    return [soap = o.soap, mensaje = p.mensaje, usuario = o.configuracion->UserDna,
            clave = o.configuracion->PassDna, codigo = p.a->codigo, diario = p.diario,
            publicada = p.publicada, guardado = p.tipoGuardado, conBajas = p.conBajas,
            imagen = p.clase != QLatin1String("solicitud"), asiento, etapa = tras_etapa]() mutable {
        Respondido rr;
        QElapsedTimer t;
        t.start();
        // On the disk before anything leaves: a stop after the post finds it there.
        asiento.desde = QDateTime::currentSecsSinceEpoch();
        QString falla;
        if (!diario->anoto_publicacion(asiento, &falla)) {
            rr.error =
                QStringLiteral("no se pudo anotar el envío en el diario de esta estación: ") +
                falla;
            rr.nadaEnviado = true;
            rr.asiento = asiento;
            return rr;
        }
        rr.anotado = true;
        if (etapa)
            etapa(Etapa::Anotada);
        try {
            QString aviso;
            const TSoapDNA::Peticion peticion = soap->PreparoPeticion(
                QStringLiteral("AMPARO"), mensaje, usuario, clave, false, &aviso);
            if (!aviso.isEmpty())
                rr.avisos << std::exchange(aviso, {});
            rr.texto = soap->IntercambioRelay(peticion);
            soap->TerminoPeticion(peticion, rr.texto, &aviso);
            if (!aviso.isEmpty())
                rr.avisos << aviso;
        } catch (const EExchangeError& e) {
            rr.error = e.message();
            rr.nadaEnviado = e.nadaEnviado();
        }
        rr.intercambio = t.nsecsElapsed();
        if (rr.error.isEmpty() && etapa)
            etapa(Etapa::Publicada);
        if (!rr.error.isEmpty()) {
            asiento.motivo = rr.error;
            if (!rr.nadaEnviado)
                diario->anoto_sin_respuesta(asiento);
            rr.asiento = asiento;
            return rr;
        }
        t.restart();
        rr.doc = parseo_respuesta(rr.texto, &rr.errorXml);
        if (!rr.doc) {
            asiento.motivo = rr.errorXml;
            diario->anoto_sin_respuesta(asiento);
            rr.asiento = asiento;
            rr.lectura = t.nsecsElapsed();
            return rr;
        }
        // An answer without its list of elements, or to an image change, changes nothing of
        // the row.
        xmlNodePtr lista = imagen ? nullptr : respuestas_de(rr.doc);
        asiento.resultado = protocolo::resultado_de(lista, publicada, guardado, conBajas);
        if (lista) {
            rr.numero = numero_aceptado(lista, &rr.aceptada);
            if (rr.aceptada)
                rr.archivo = guardo_copia_de_respuesta(codigo, rr.texto, &rr.porque);
        }
        // The answer, before anything is done with it.
        asiento.fase = TAsiento::Fase::Respondido;
        asiento.respuesta = rr.texto.toLatin1();
        asiento.copia = rr.archivo;
        rr.respuestaAnotada = diario->anoto_respuesta(asiento, &falla);
        if (!rr.respuestaAnotada && rr.porque.isEmpty())
            rr.porque = falla;
        rr.asiento = asiento;
        rr.lectura = t.nsecsElapsed();
        if (etapa)
            etapa(Etapa::Respondida);
        return rr;
    };
}

void TEnvioWS::concluyo(Paso& p, Respondido rr, bool otroDespues, const Solicitud* despues) {
    TSolAmparo& a = *p.a;
    m_tiempos.enviado += rr.intercambio;
    m_tiempos.guardado += rr.lectura;
    Cronometro c(m_tiempos.guardado);
    if (sin_respuesta(p, rr, QStringLiteral("la solicitud ") + a.nombre))
        return;
    guardo(p, rr, otroDespues, despues);
}

void TEnvioWS::guardo(Paso& p, const Respondido& rr, bool otroDespues, const Solicitud* despues) {
    TSolAmparo& a = *p.a;
    Resultado& r = p.r;
    const bool aceptada = rr.aceptada;
    const qint64 numero = rr.numero;
    QString archivo = rr.archivo;
    QString porque = rr.porque;
    const auto numerada = [&] {
        QString m = QStringLiteral("La DNA aceptó la solicitud ") + a.nombre;
        if (numero > 0)
            m += QStringLiteral(" con el número de amparo %1").arg(numero);
        return m;
    };
    const auto dondeQuedo = [&] {
        return archivo.isEmpty()
                   ? QStringLiteral("Tampoco se pudo guardar una copia de la respuesta: ") + porque
                   : QStringLiteral("La respuesta de la DNA quedó guardada en ") + archivo;
    };

    // The next request is claimed in this commit, with its number: one commit for both.
    int siguiente = 0;
    std::optional<Prerreclamo> prerreclamo;
    protocolo::TPasosDelGuardado pasos;
    pasos.cargo = [&](int intento) {
        // A try after a failure starts again from the stored request: nothing of the try
        // before was stored, or all of it was (which the row tells).
        if (intento > 1 && !protocolo::cargo_como_se_publico(a, p.codigo))
            throw ESolicitudEliminada(p.codigo);
        if (antes_de_guardar)
            antes_de_guardar(p.codigo);
    };
    if (otroDespues)
        pasos.antes = [&] {
            // Taken first, so that a counter that cannot be taken now costs nothing of the
            // outcome: the transaction starts over without it and the next document takes its
            // own number. One found changed is left to its own claim, which says so. What an
            // earlier try took went with its transaction.
            prerreclamo.reset();
            siguiente = 0;
            try {
                if (despues) {
                    int anterior = 0;
                    if (const int n =
                            a.reclamo_solicitud(despues->codigo, despues->leida, &anterior))
                        prerreclamo = Prerreclamo{despues->codigo, n, anterior};
                } else {
                    siguiente = a.tomo_numero_para_despues();
                }
            } catch (const EConexionPerdida&) {
                throw;
            } catch (const EDatabaseError&) {
                prerreclamo.reset();
                siguiente = 0;
                return false;
            }
            return true;
        };
    pasos.aplico = [&] {
        a.borro_errores(a.codigo);
        if (respuestas_de(rr.doc))
            r.respuesta = interpreto(a, rr.doc.root(), &r.nroAmparo);
        else
            r.respuesta = kSinRespuestas;
    };
    pasos.confirmado = [&] {
        if (siguiente > 0)
            m_reservado = siguiente;
        if (prerreclamo) {
            a.reclamo_confirmado(prerreclamo->codigo, prerreclamo->numero);
            m_prerreclamo = prerreclamo;
            m_reclamadas.insert(prerreclamo->codigo, prerreclamo->numero);
        }
    };
    pasos.espero_servidor = [&] { return espero_servidor(p); };

    QString falla;
    const protocolo::Guardado guardado =
        protocolo::guardo_respuesta(a, o.db, rr.asiento, p.leo, pasos, &falla);
    const auto cierro = [&] {
        if (tras_etapa)
            tras_etapa(Etapa::Guardada);
        QString noAnotado;
        if (!protocolo::cierro(p.diario, rr.asiento, &noAnotado))
            AvisoError(protocolo::no_anotado(a.nombre, noAnotado));
        if (tras_etapa)
            tras_etapa(Etapa::Cerrada);
    };
    switch (guardado) {
    case protocolo::Guardado::Aplicado:
        r.leida = a.como_se_cargo();
        cierro();
        return;
    case protocolo::Guardado::YaEstaba:
        // An earlier try committed it and lost the word of it: nothing more changes.
        a.Cargo(p.codigo);
        if (numero > 0) {
            r.nroAmparo = numero;
            r.respuesta = QStringLiteral("Operación exitosa");
        } else {
            r.respuesta = QStringLiteral("La respuesta ya estaba guardada");
        }
        r.leida = a.como_se_cargo();
        cierro();
        return;
    case protocolo::Guardado::NoAplicado:
        r.fallo = true;
        r.mensaje =
            QStringLiteral("La respuesta de la DNA a la solicitud %1 no se guardó: su envío se "
                           "dio por terminado con \"Marcar como Alta\" o \"Marcar como Baja\" "
                           "antes de guardarla.")
                .arg(a.nombre) +
            (numero > 0 ? QStringLiteral(" La DNA la había numerado con el número de amparo %1: "
                                         "revise cuál de sus números vale.")
                              .arg(numero)
                        : QString()) +
            (archivo.isEmpty() ? QString() : QLatin1Char('\n') + dondeQuedo());
        cierro();
        return;
    case protocolo::Guardado::Eliminada:
        // Deleted behind the claim's back (outside the program): nothing to store it in.
        r.respuesta = aceptada ? numerada() +
                                     QStringLiteral(", pero fue eliminada y no se guardó nada. ") +
                                     dondeQuedo()
                               : ESolicitudEliminada(p.codigo).message();
        cierro();
        return;
    case protocolo::Guardado::SinGuardar:
        break;
    }
    // Not stored: the answer stays pending in the journal, flushed to the disk now, and the
    // claim with it.
    bool pendiente = rr.respuestaAnotada || !p.diario;
    if (p.diario && rr.respuestaAnotada && !p.diario->aseguro(&porque, &rr.asiento))
        pendiente = false;
    if (archivo.isEmpty())
        archivo = guardo_copia_de_respuesta(p.codigo, rr.texto, &porque);
    r.fallo = true;
    r.sinGuardar = true;
    r.mensaje =
        (aceptada ? numerada() : QStringLiteral("La DNA respondió a la solicitud ") + a.nombre) +
        QStringLiteral(", pero no se pudo guardar: ") + falla + QLatin1Char('\n') + dondeQuedo() +
        QLatin1Char('\n') +
        (pendiente ? QStringLiteral("Se guardará en la base de datos antes del próximo envío "
                                    "o al iniciar el programa. No la envíe de nuevo.")
                   : QStringLiteral("No se pudo dejar pendiente: ") + porque +
                         QStringLiteral(". No la envíe de nuevo."));
}

bool TEnvioWS::espero_servidor(const Paso& p) {
    if (!o.db)
        return false;
    if (espera_servidor)
        espera_servidor(p.codigo,
                        QStringLiteral("Se perdió la conexión con la base de datos al guardar la "
                                       "respuesta de la DNA a la solicitud %1; se espera al "
                                       "servidor para guardarla de nuevo")
                            .arg(p.a->nombre));
    QElapsedTimer t;
    t.start();
    while (!o.db->IsConnected()) {
        if (t.elapsed() > kEsperaServidorMs)
            return false;
        QThread::msleep(500);
        o.db->Reabro();
    }
    return true;
}

QStringList TEnvioWS::termino_envios_anteriores() {
    return explico_reclamos(false).avisos;
}

protocolo::TExplicacion TEnvioWS::explico_reclamos(bool alIniciar) {
    if (!o.db || !o.amparo)
        return {};
    const protocolo::TEsperaAcotada espera(o.db);
    return protocolo::explico_reclamos(*o.amparo, alIniciar,
                                       [this](const TAsiento& s, TDiario* diario, bool* cambio) {
                                           return guardo_asiento(s, diario, cambio);
                                       });
}

QString TEnvioWS::guardo_asiento(const TAsiento& s, TDiario* diario, bool* cambio) {
    TSolAmparo& a = *o.amparo;
    if (s.clase == QLatin1String("imagen")) {
        QString falla;
        switch (protocolo::guardo_imagen(a, o.db, s, true, {}, &falla)) {
        case protocolo::Guardado::SinGuardar:
            if (diario)
                diario->aseguro(nullptr);
            return QStringLiteral("El cambio de imagen de la solicitud %1, ya respondido por la "
                                  "DNA, no se pudo dar por terminado: %2")
                .arg(a.doy_nombre(s.codigo), falla);
        default:
            protocolo::cierro(diario, s);
            *cambio = true;
            return QString();
        }
    }
    Paso p;
    p.codigo = s.codigo;
    p.a = &a;
    p.reclamo = s.mensaje;
    p.marca = s.marca;
    p.publicado = true;
    p.leo = true;
    p.diario = diario;
    Respondido rr;
    rr.asiento = s;
    rr.respuestaAnotada = true;
    rr.texto = QString::fromLatin1(s.respuesta);
    rr.archivo = s.copia;
    rr.doc = parseo_respuesta(rr.texto, &rr.errorXml);
    if (rr.doc && respuestas_de(rr.doc))
        rr.numero = numero_aceptado(respuestas_de(rr.doc), &rr.aceptada);
    // The copy for the user, made again when a stop lost it.
    if (rr.aceptada && (rr.archivo.isEmpty() || !QFileInfo(rr.archivo).isFile()))
        rr.archivo = guardo_copia_de_respuesta(s.codigo, rr.texto, &rr.porque);
    const QString donde =
        rr.archivo.isEmpty()
            ? QString()
            : QStringLiteral("\nLa respuesta de la DNA quedó guardada en ") + rr.archivo;
    try {
        if (rr.doc && !protocolo::cargo_como_se_publico(a, p.codigo)) {
            // Deleted since (outside the program): there is nothing to store it in and no
            // claim left to hold. Told once, with the number the authority gave and the file
            // that keeps its answer.
            protocolo::cierro(diario, s);
            *cambio = true;
            const QString nombre = QString::number(s.codigo);
            return (rr.aceptada
                        ? QStringLiteral("La DNA aceptó la solicitud ") + nombre +
                              (rr.numero > 0
                                   ? QStringLiteral(" con el número de amparo %1").arg(rr.numero)
                                   : QString()) +
                              QStringLiteral(", pero fue eliminada y no se guardó nada.")
                        : QStringLiteral("La respuesta pendiente de la DNA a la solicitud %1 no "
                                         "se pudo guardar: la solicitud ya no existe.")
                              .arg(nombre)) +
                   donde;
        }
        if (!rr.doc) {
            // Nothing that can be stored: its send reads as one without an answer, its request
            // held by its claim.
            if (diario) {
                TAsiento inutil = s;
                inutil.motivo = rr.errorXml;
                diario->anoto_respuesta_inutil(inutil);
            } else {
                protocolo::cierro(nullptr, s);
            }
            return QStringLiteral("La respuesta pendiente de la DNA a la solicitud %1 no se pudo "
                                  "guardar en la base de datos: %2")
                       .arg(QString::number(s.codigo), rr.errorXml) +
                   donde;
        }
        guardo(p, rr, false, nullptr);
    } catch (const EDatabaseError& e) {
        // Told once at each send; it stays pending, and the rest goes on.
        return QStringLiteral("La respuesta pendiente de la DNA a la solicitud %1 no se pudo "
                              "guardar: %2. Queda pendiente.")
                   .arg(a.nombre.isEmpty() ? QString::number(s.codigo) : a.nombre, e.message()) +
               donde;
    } catch (const EProgramError& e) {
        // An answer that can never be stored as an outcome (a customs number wider than the
        // program keeps) must not stop every later send: told this once, from now on its send
        // reads as one without an answer, its request held by its claim, the copy kept for
        // the user.
        if (diario) {
            TAsiento inutil = s;
            inutil.motivo = e.message();
            diario->anoto_respuesta_inutil(inutil);
        } else {
            protocolo::cierro(nullptr, s);
        }
        return e.message() + donde;
    }
    if (p.r.fallo) {
        *cambio = !p.r.sinGuardar;
        return p.r.mensaje;
    }
    *cambio = true;
    return QStringLiteral("Se guardó la respuesta pendiente de la DNA a la solicitud %1: %2")
        .arg(a.nombre, p.r.respuesta);
}

TEnvioWS::Resultado TEnvioWS::envio(int codigo, bool otroDespues) {
    return envio(Solicitud{codigo, std::nullopt}, otroDespues);
}

TEnvioWS::Resultado TEnvioWS::envio(const Solicitud& s, bool otroDespues) {
    const protocolo::TEsperaAcotada espera(o.db);
    Paso p;
    p.codigo = s.codigo;
    p.leida = s.leida;
    p.a = o.amparo;
    armo(p);
    if (!p.r.cargado || p.r.cambiada || p.r.rechazada)
        return p.r;
    if (p.r.fallo || !recibo_firma(p, firma_de(p.documento)())) {
        devuelvo(p);
        return p.r;
    }
    p.publicado = true;
    concluyo(p, intercambio_de(p)(), otroDespues);
    return p.r;
}

void TEnvioWS::envio(const QList<int>& codigos,
                     const std::function<void(qsizetype, const Resultado&)>& cada) {
    QList<Solicitud> solicitudes;
    solicitudes.reserve(codigos.size());
    for (int c : codigos)
        solicitudes << Solicitud{c, std::nullopt};
    envio(solicitudes, cada);
}

void TEnvioWS::envio(const QList<Solicitud>& solicitudes,
                     const std::function<void(qsizetype, const Resultado&)>& cada) {
    // The hourglass for the whole send: this thread often only waits for the other two.
    CursorEspera reloj;
    if (solicitudes.size() == 1)
        cada(0, envio(solicitudes.first()));
    if (solicitudes.size() < 2)
        return;
    const protocolo::TEsperaAcotada espera(o.db);
    // Three requests at once: one posted and then stored, the next one signed or being signed,
    // the one after it being built. The signing thus has the time of a whole request.
    while (m_otras.size() < 2)
        m_otras.push_back(o.amparo->otra());
    TSolAmparo* const objetos[3] = {o.amparo, m_otras[0].get(), m_otras[1].get()};
    // The signing thread uses the parser while this one reads answers: it is set up here first.
    xmlInitParser();
    std::deque<Paso> cola; // built and not yet stored, in order
    qsizetype siguiente = 0;
    QList<std::pair<qsizetype, Resultado>> apartadas;
    // The signer keeps state of its own: one signing at a time, in order.
    HiloEnSerie firmas;
    HiloEnSerie envios;
    // Requests claimed ahead whose documents a stop leaves unposted are given back, so that
    // another station may still send them.
    const auto sueltos = qScopeGuard([&] {
        for (Paso& q : cola)
            devuelvo(q);
        if (const auto previo = std::exchange(m_prerreclamo, std::nullopt))
            devuelvo(previo->codigo, previo->numero, previo->anterior);
    });
    // Builds the next request that loads and is claimed, on an object that no request in the
    // queue holds, and queues its signing; those that do not load or are found changed are
    // reported before it, in their place.
    const auto armo_siguiente = [&] {
        while (siguiente < solicitudes.size()) {
            Paso p;
            p.indice = siguiente;
            p.codigo = solicitudes[siguiente].codigo;
            p.leida = solicitudes[siguiente++].leida;
            for (TSolAmparo* a : objetos)
                if (std::none_of(cola.begin(), cola.end(), [a](const Paso& q) { return q.a == a; }))
                    p.a = a;
            armo(p);
            if (!p.r.cargado || p.r.cambiada || p.r.rechazada) {
                apartadas.append({p.indice, p.r});
                continue;
            }
            p.antes = std::exchange(apartadas, {});
            if (!p.r.fallo)
                p.firma = firmas.pongo(firma_de(p.documento));
            cola.push_back(std::move(p));
            return;
        }
    };
    const auto reporto = [&](const Paso& p) {
        for (const auto& [i, r] : p.antes)
            cada(i, r);
        cada(p.indice, p.r);
    };
    const auto espero = [&](auto& futuro) {
        Cronometro c(m_tiempos.espera);
        return futuro.get();
    };

    // The second is built while the first is signed.
    armo_siguiente();
    if (!cola.empty() && !cola.back().r.fallo)
        armo_siguiente();
    while (!cola.empty()) {
        Paso& p = cola.front();
        if (p.r.fallo || !recibo_firma(p, espero(p.firma))) {
            reporto(p);
            return;
        }
        p.publicado = true;
        std::future<Respondido> respuesta = envios.pongo(intercambio_de(p));
        try {
            // Nothing is built behind a document that could not be built: the send stops there.
            while (cola.size() < 3 && siguiente < solicitudes.size() && !cola.back().r.fallo)
                armo_siguiente();
        } catch (...) {
            // This request is posted: its outcome is stored, or its failure to store said,
            // before the failure that stopped the building of another goes up.
            const std::exception_ptr falla = std::current_exception();
            concluyo(p, espero(respuesta), false);
            reporto(p);
            std::rethrow_exception(falla);
        }
        // A number taken ahead only when a document will still be built.
        const bool otro = siguiente < solicitudes.size() && !cola.back().r.fallo;
        concluyo(p, espero(respuesta), otro, otro ? &solicitudes[siguiente] : nullptr);
        reporto(p);
        if (p.r.fallo)
            return;
        cola.pop_front();
    }
    for (const auto& [i, r] : std::exchange(apartadas, {}))
        cada(i, r);
}

QString TEnvioWS::interpreto(TSolAmparo& a, xmlNodePtr raiz, qint64* nroAmparo) {
    QString estado;
    m_guardadoConErrores = false;
    // The error and help lines of the whole answer go in together, after its last element.
    QList<TLineaError> errores;
    QList<TLineaError> ayudas;
    for (const protocolo::TElemento& e :
         protocolo::elementos_de(exactChild(raiz, QStringLiteral("Respuestas")))) {
        if (e.error) {
            guardo_error(a, e.nodo, errores, ayudas);
            estado = QStringLiteral("Con Errores");
            continue;
        }
        // A number that the request cannot hold must not be stored cut down as success.
        if (!e.desborde.isEmpty())
            throw EProgramError(
                QStringLiteral("La DNA numeró la solicitud %1 con %2, un número mayor que el "
                               "que el programa puede guardar (%3); la respuesta no se guardó")
                    .arg(a.nombre, e.desborde)
                    .arg(std::numeric_limits<qint64>::max()));
        const qint64 numero = e.numero;
        if (numero > 0) {
            a.estado = 3;
            a.YSaTipReg.clear();
            a.YSaNroId = numero;
            a.numero_items();
            a.guardo_estado();
            m_guardadoConErrores = false;
            if (nroAmparo)
                *nroAmparo = numero;
            estado = QStringLiteral("Operación exitosa");
            continue;
        }
        bool desamparo = false;
        for (int i = 0; i < a.AmparoItems.Count(); ++i) {
            TAmparoItem* it = a.AmparoItems.Get_Item(i);
            if (it->Operacion == QLatin1String("D")) {
                it->Operacion.clear();
                it->numerado = false;
                desamparo = true;
            }
        }
        if (desamparo) {
            a.YSaTipReg.clear();
            // Nothing is left to send: a numbered request is numbered again, not "to send".
            if (a.YSaNroId > 0)
                a.estado = 3;
            a.guardo_estado();
            m_guardadoConErrores = false;
            estado = QStringLiteral("Movimiento desamparado correctamente");
        } else {
            a.estado = 0;
            a.YSaNroId = 0;
            a.YSaTipReg = QStringLiteral("A");
            a.guardo_estado();
            m_guardadoConErrores = false;
            estado = QStringLiteral("Eliminado correctamente");
        }
    }
    if (!errores.isEmpty() || !ayudas.isEmpty())
        a.agrego_errores(a.codigo, errores, ayudas);
    return estado;
}

void TEnvioWS::guardo_error(TSolAmparo& a, xmlNodePtr e, QList<TLineaError>& errores,
                            QList<TLineaError>& ayudas) {
    ++m_errores;
    const QString descripcion = IXmlValorStr(e, QStringLiteral("Descripcion"));
    const QString ayuda = IXmlValorStr(e, QStringLiteral("Ayuda"));
    const QString tipo = IXmlValorStr(e, QStringLiteral("Tipo"));
    const int codigo = IXmlValorInt(e, QStringLiteral("Codigo"));
    int linea = 0;
    if (xmlNodePtr refs = exactChild(e, QStringLiteral("Referencias"))) {
        const QList<xmlNodePtr> r = XmlElementosHijos(refs);
        if (!r.isEmpty())
            linea = IXmlValorInt(r.last(), QStringLiteral("Valor"));
    }
    a.estado = 4;
    if (!m_guardadoConErrores) {
        a.guardo_estado();
        m_guardadoConErrores = true;
    }
    QStringList textos = cortoString(descripcion, 200);
    // An error without description is still an error: it keeps one line.
    if (textos.isEmpty())
        textos << QString();
    for (const QString& t : std::as_const(textos))
        errores << TLineaError{m_errores, tipo, codigo, t, QString(), QStringLiteral("D"), linea};
    for (const QString& t : cortoString(ayuda, 200))
        ayudas << TLineaError{m_errores, tipo, codigo, QString(), t, QStringLiteral("A"), linea};
}

// ---------------------------------------------------------------------------------------------

TEnvioImagenWS::TEnvioImagenWS(const TObjetosEnvio& objetos)
    : armo_documento(
          [](TSolAmparo& a, qint64 vieja, qint64 nueva) { return a.DAE_IMAGEN(vieja, nueva); }),
      o(objetos), m_envio(objetos) {}

void TEnvioImagenWS::comienzo() {
    m_envio.comienzo();
}

// The request send's sequence, on the request as the window loaded it: claimed, built, signed,
// its post journaled, posted, its answer journaled, stored (the end of the claim alone: the
// row stays as it was) and closed.
TEnvioImagenWS::Resultado TEnvioImagenWS::envio(qint64 imagenVieja, qint64 imagenNueva) {
    const protocolo::TEsperaAcotada espera(o.db);
    Resultado r;
    TSolAmparo& a = *o.amparo;
    TEnvioWS::Paso p;
    p.codigo = a.codigo;
    p.a = &a;
    p.clase = QStringLiteral("imagen");
    // Claimed while it holds what the window loaded (and its own changes since).
    p.leida = a.como_se_cargo();
    QString motivo;
    if (!m_envio.reclamo(p, &motivo)) {
        r.estado = Resultado::Rehusado;
        r.mensaje = motivo.isEmpty() ? ESolicitudEliminada(p.codigo).message() : motivo;
        return r;
    }
    p.enCurso = TEnvioWS::EnCurso(a.estacion(), a.base(), p.codigo, *p.reclamo);
    p.marca = a.estacion().marca();
    p.diario = &a.estacion().diario();
    p.publicada = *p.leida;
    p.publicada.mensaje = *p.reclamo;
    p.tipoGuardado = p.leida->YSaTipReg;
    // Nothing has left the station: on every way out before the post the claim goes back.
    const auto devuelvo = qScopeGuard([&] { m_envio.devuelvo(p); });
    QString texto;
    {
        a.reservo_numero_de_mensaje(*p.reclamo);
        const auto sobrante = qScopeGuard([&a] { a.reservo_numero_de_mensaje(std::nullopt); });
        texto = armo_documento(a, imagenVieja, imagenNueva);
    }
    XmlDoc doc = XmlDoc::parse(texto.toLatin1(), &motivo);
    if (!doc) {
        r.estado = Resultado::Fallo;
        r.mensaje = QStringLiteral("No se pudo armar el documento de cambio de imagen") +
                    (motivo.isEmpty() ? QString() : QStringLiteral(": ") + motivo);
        return r;
    }
    try {
        const __configuracion& cfg = *o.configuracion;
        p.mensaje << (cfg.usar_firmador_externo
                          ? o.signer->Firmador_extermo(cfg.Id_firmador_externo,
                                                       cfg.Addr_firmador_externo, texto)
                          : o.signer->SignXml(doc.doc()));
    } catch (const ESignError& e) {
        r.estado = Resultado::Fallo;
        r.mensaje = QStringLiteral("No se pudo firmar el cambio de imagen: ") + e.message();
        return r;
    }
    if (m_envio.m_captura) {
        captura::escribo_lineas(QStringLiteral("DAEAMPARO.xml"), p.mensaje);
        if (Confirmacion(QStringLiteral("¿Quiere para el proceso?"))) {
            r.estado = Resultado::Detenido;
            return r;
        }
    }
    p.publicado = true;
    const TEnvioWS::Respondido rr = m_envio.intercambio_de(p)();
    if (m_envio.sin_respuesta(p, rr, QStringLiteral("el cambio de imagen"))) {
        r.estado = Resultado::Fallo;
        r.mensaje = p.r.mensaje;
        return r;
    }
    QString falla;
    if (protocolo::guardo_imagen(a, o.db, rr.asiento, false, nullptr, &falla) ==
        protocolo::Guardado::SinGuardar) {
        p.diario->aseguro(nullptr);
        r.mensaje = QStringLiteral("La DNA respondió al cambio de imagen, pero no se pudo dar por "
                                   "terminado su envío: ") +
                    falla +
                    QStringLiteral(". Se terminará antes del próximo envío o al iniciar el "
                                   "programa.");
    } else {
        protocolo::cierro(p.diario, rr.asiento);
    }
    xmlNodePtr lista = respuestas_de(rr.doc);
    r.sinRespuestas = lista == nullptr;
    for (xmlNodePtr e : XmlElementosHijos(lista)) {
        Linea l;
        l.aceptada = IXmlValorStr(e, QStringLiteral("codigo")) == protocolo::kAceptada;
        l.texto = IXmlValorStr(e, QStringLiteral("Descripcion")) + QStringLiteral(" | ") +
                  IXmlValorStr(e, QStringLiteral("ayuda"));
        r.lineas << l;
    }
    return r;
}
