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

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <libxml/parser.h>

namespace {

// What a request is left with when its document may have reached the authority and no answer
// came back that could be read.
const QString kRetenida = QStringLiteral(
    "El documento pudo haber llegado a la DNA: la solicitud queda retenida por este envío. Cuando "
    "sepa que la DNA no la numeró, use \"Marcar como Alta\" o \"Marcar como Baja\" en la ventana "
    "de envío para enviarla de nuevo.");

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
struct TEnvioWS::Respondido : protocolo::TRespuesta {
    QString error;
    bool nadaEnviado = false; // with error: nothing of the message left the machine
    QStringList avisos;       // exchange copies that could not be kept
    qint64 intercambio = 0;
    qint64 lectura = 0;
    bool anotado = false; // the post's entry is in the journal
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
            if (motivo.isEmpty() || p.r.fallo)
                return;
            p.r.cargado = true;
            p.r.cambiada = true;
            p.r.respuesta = motivo;
            return;
        }
    }
    empiezo(p);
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

void TEnvioWS::empiezo(Paso& p) {
    TSolAmparo& a = *p.a;
    p.enCurso = EnCurso(a.estacion(), a.base(), p.codigo, *p.reclamo);
    p.marca = a.estacion().marca();
    p.diario = &a.estacion().diario();
}

bool TEnvioWS::reclamo(Paso& p, QString* motivo) {
    TSolAmparo& a = *p.a;
    if (m_reservado)
        a.reservo_numero_de_mensaje(std::exchange(m_reservado, std::nullopt));
    int numero = 0;
    try {
        numero = a.reclamo_solicitud(p.codigo, p.leida, &p.anterior, motivo);
    } catch (const EDiarioNoEscrito& e) {
        // Not claimed, since the journal could not say so: the send stops here.
        p.r.cargado = true;
        p.r.fallo = true;
        p.r.mensaje = e.message();
    }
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
            if (rr.anotado && !p.diario->anoto_no_publicado(rr.asiento, &noAnotado))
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
        o.amparo->devuelvo_reclamo_y_numero(codigo, reclamado, anterior);
        m_reclamadas.remove(codigo);
        return true;
    } catch (...) {
        // The claim stands, and no journal explains it: the next send or start of this station
        // gives it back. Meanwhile another station finds the request held and leaves it alone.
        return false;
    }
}

// Runs on any thread: it reads nothing but what it was given, and shows nothing.
std::function<TEnvioWS::Firmado()> TEnvioWS::firma_de(const QByteArray& documento,
                                                      bool imagen) const {
    const __configuracion& cfg = *o.configuracion;
    return [signer = o.signer, externo = cfg.usar_firmador_externo, id = cfg.Id_firmador_externo,
            direccion = cfg.Addr_firmador_externo, documento, imagen] {
        Firmado f;
        QElapsedTimer t;
        t.start();
        QString firmado;
        try {
            // An image change is signed as its window always signed it: the parsed document,
            // or its text handed to the external signer, and its question marks sent as they
            // are.
            if (imagen) {
                XmlDoc doc = XmlDoc::parse(documento);
                firmado = externo ? signer->Firmador_extermo(id, direccion,
                                                             QString::fromLatin1(documento))
                                  : signer->SignXml(doc.doc());
            } else {
                firmado = externo ? signer->Firmador_extermo(id, direccion,
                                                             QStringLiteral("Amparo"), documento)
                                  : signer->SignXml(documento);
            }
        } catch (const ESignError& e) {
            f.error = e.message();
            return f;
        }
        f.firma = t.nsecsElapsed();
        t.restart();
        f.mensaje << (imagen ? firmado : reemplazo_interrogacion(firmado));
        f.reescritura = t.nsecsElapsed();
        return f;
    };
}

bool TEnvioWS::recibo_firma(Paso& p, Firmado f) {
    m_tiempos.firmado += f.firma;
    m_tiempos.armado += f.reescritura;
    if (!f.error.isEmpty()) {
        p.r.fallo = true;
        p.r.mensaje = (p.clase == QLatin1String("imagen")
                           ? QStringLiteral("No se pudo firmar el cambio de imagen")
                           : QStringLiteral("No se pudo firmar la solicitud ") + p.a->nombre) +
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
        // The post stays open in the journal all the same: its request stays held.
        const auto sinRespuesta = [&](const QString& motivo) {
            asiento.motivo = motivo;
            if (!diario->anoto_sin_respuesta(asiento, &falla))
                rr.avisos << QStringLiteral("No se pudo anotar en el diario de envíos de esta "
                                            "estación que el envío de la solicitud quedó sin "
                                            "respuesta: ") +
                                 falla;
            rr.asiento = asiento;
        };
        if (!rr.error.isEmpty()) {
            if (rr.nadaEnviado) {
                asiento.motivo = rr.error;
                rr.asiento = asiento;
            } else {
                sinRespuesta(rr.error);
            }
            return rr;
        }
        t.restart();
        rr.doc = protocolo::parseo_respuesta(rr.texto, &rr.errorXml);
        if (!rr.doc) {
            sinRespuesta(rr.errorXml);
            rr.lectura = t.nsecsElapsed();
            return rr;
        }
        // An answer without its list of elements, or to an image change, changes nothing of
        // the row.
        xmlNodePtr lista = imagen ? nullptr : protocolo::respuestas_de(rr.doc);
        asiento.resultado = protocolo::resultado_de(lista, publicada, guardado, conBajas);
        if (lista) {
            rr.numero = protocolo::numero_aceptado(lista, &rr.aceptada);
            if (rr.aceptada)
                rr.archivo = protocolo::guardo_copia_de_respuesta(codigo, asiento.mensaje, rr.texto,
                                                                  &rr.porque);
        }
        // The answer, before anything is done with it.
        asiento.fase = TAsiento::Fase::Respondido;
        asiento.respuesta = rr.texto.toLatin1();
        asiento.copia = rr.archivo;
        rr.respuestaAnotada = diario->anoto_respuesta(asiento, &falla);
        if (!rr.respuestaAnotada)
            rr.noAnotada = falla;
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
    if (sin_respuesta(p, rr,
                      p.clase == QLatin1String("imagen")
                          ? QStringLiteral("el cambio de imagen")
                          : QStringLiteral("la solicitud ") + a.nombre))
        return;
    guardo(p, rr, otroDespues, despues);
}

protocolo::TDelEnvio TEnvioWS::del_envio() const {
    protocolo::TDelEnvio envio;
    envio.antes_de_guardar = antes_de_guardar;
    if (tras_etapa) {
        envio.guardada = [etapa = tras_etapa] { etapa(Etapa::Guardada); };
        envio.cerrada = [etapa = tras_etapa] { etapa(Etapa::Cerrada); };
    }
    envio.espera_servidor = espera_servidor;
    return envio;
}

void TEnvioWS::guardo(Paso& p, const Respondido& rr, bool otroDespues, const Solicitud* despues) {
    TSolAmparo& a = *p.a;
    protocolo::TDelEnvio envio = del_envio();
    // The next request is claimed in this commit, with its number: one commit for both.
    int siguiente = 0;
    std::optional<Prerreclamo> prerreclamo;
    if (otroDespues)
        envio.antes = [&] {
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
    envio.confirmado = [&] {
        if (siguiente > 0)
            m_reservado = siguiente;
        if (prerreclamo) {
            a.reclamo_confirmado(prerreclamo->codigo, prerreclamo->numero);
            m_prerreclamo = prerreclamo;
            m_reclamadas.insert(prerreclamo->codigo, prerreclamo->numero);
        }
    };
    protocolo::TGuardadoDeRespuesta g = protocolo::guardo_respuesta_de_solicitud(
        a, o.db, p.codigo, p.diario, p.leo, rr, &m_errores, envio);
    Resultado& r = p.r;
    r.fallo = g.fallo;
    r.sinGuardar = g.sinGuardar;
    r.mensaje = std::move(g.mensaje);
    r.respuesta = std::move(g.respuesta);
    r.nroAmparo = g.nroAmparo;
    r.leida = std::move(g.leida);
}

QStringList TEnvioWS::termino_envios_anteriores() {
    return explico_reclamos(false).avisos;
}

protocolo::TExplicacion TEnvioWS::explico_reclamos(bool alIniciar) {
    if (!o.db || !o.amparo)
        return {};
    const protocolo::TEsperaAcotada espera(o.db);
    const protocolo::TDelEnvio envio = del_envio();
    return protocolo::termino_envios_anteriores(
        *o.amparo, alIniciar, [&](const TAsiento& s, TDiario* diario, bool* cambio) {
            return protocolo::guardo_asiento(*o.amparo, o.db, s, diario, cambio, &m_errores, envio);
        });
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
        r.estado = p.r.fallo ? Resultado::Fallo : Resultado::Rehusado;
        r.mensaje = p.r.fallo          ? p.r.mensaje
                    : motivo.isEmpty() ? ESolicitudEliminada(p.codigo).message()
                                       : motivo;
        return r;
    }
    m_envio.empiezo(p);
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
    if (!XmlDoc::parse(texto.toLatin1(), &motivo)) {
        r.estado = Resultado::Fallo;
        r.mensaje = QStringLiteral("No se pudo armar el documento de cambio de imagen") +
                    (motivo.isEmpty() ? QString() : QStringLiteral(": ") + motivo);
        return r;
    }
    p.documento = texto.toLatin1();
    if (!m_envio.recibo_firma(p, m_envio.firma_de(p.documento, true)())) {
        r.estado = Resultado::Fallo;
        r.mensaje = p.r.mensaje;
        return r;
    }
    if (m_envio.m_captura && Confirmacion(QStringLiteral("¿Quiere para el proceso?"))) {
        r.estado = Resultado::Detenido;
        return r;
    }
    p.publicado = true;
    TEnvioWS::Respondido rr = m_envio.intercambio_de(p)();
    // What the window shows of the answer, read before its store takes it.
    const bool respondido = rr.error.isEmpty() && rr.doc;
    xmlNodePtr lista = respondido ? protocolo::respuestas_de(rr.doc) : nullptr;
    r.sinRespuestas = lista == nullptr;
    for (xmlNodePtr e : XmlElementosHijos(lista)) {
        Linea l;
        l.aceptada = IXmlValorStr(e, QStringLiteral("codigo")) == protocolo::kAceptada;
        l.texto = IXmlValorStr(e, QStringLiteral("Descripcion")) + QStringLiteral(" | ") +
                  IXmlValorStr(e, QStringLiteral("ayuda"));
        r.lineas << l;
    }
    // The request send's ending: the answer's store (the end of the claim alone), pending in
    // the journal when it fails, told as that send tells it.
    m_envio.concluyo(p, std::move(rr), false);
    r.mensaje = p.r.mensaje;
    // No answer that can be read: nothing to show of it.
    if (p.r.fallo && !respondido) {
        r.estado = Resultado::Fallo;
        r.lineas.clear();
    }
    return r;
}
