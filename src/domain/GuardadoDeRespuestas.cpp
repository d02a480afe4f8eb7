#include "GuardadoDeRespuestas.h"

#include "ArchivoPrivado.h"
#include "DBobj.h"
#include "DiarioDeEnvios.h"
#include "Funciones.h"
#include "Funciones_Xml.h"
#include "ProgramError.h"
#include "ReintentoTrasConflicto.h"
#include "ob_Amparo.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>

#include <limits>

namespace {

// Tries after a lost connection, each waiting up to its own while for the server.
constexpr int kIntentosTrasPerderConexion = 3;

} // namespace

namespace protocolo {

Guardado guardo_respuesta(TSolAmparo& a, DBConn* db, const TAsiento& s, bool leo,
                          const TPasosDelGuardado& pasos, QString* falla) {
    // Whatever ends the store, the object no longer writes under the claim.
    const auto fin = qScopeGuard([&a] { a.fin_del_guardado(); });
    QElapsedTimer reloj;
    reloj.start();
    int perdidas = 0;
    int conflictos = 0;
    for (int intento = 1;; ++intento) {
        try {
            pasos.cargo(intento);
            const bool propia = db && !db->InTransaction();
            std::optional<DBTransaction> t;
            if (db)
                t.emplace(db);
            // Each try takes its own: what an earlier try took went with its transaction.
            if (propia && pasos.antes && !pasos.antes()) {
                t.reset();
                t.emplace(db);
            }
            // A first try takes the claim for its own without reading it first: the claim keeps
            // every other write away, and its end, in the same commit, tells whether it still
            // stood. A try after one that failed reads it: that try's outcome may have landed.
            TSolAmparo::EstadoDelReclamo estado = TSolAmparo::EstadoDelReclamo::Propio;
            if (intento == 1 && !leo)
                a.tomo_reclamo_para_guardar(s.codigo, s.mensaje, s.marca);
            else
                estado = a.leo_reclamo_para_guardar(s.codigo, s.mensaje, s.marca, s.resultado);
            if (estado == TSolAmparo::EstadoDelReclamo::Propio) {
                pasos.aplico();
                // A claim that no longer stood takes this try back; the next reads it.
                if (!a.termino_reclamo(s.codigo))
                    throw ESolicitudCambiada(cambiada(QString::number(s.codigo)));
            }
            if (t)
                t->commit();
            if (pasos.confirmado)
                pasos.confirmado();
            return estado == TSolAmparo::EstadoDelReclamo::Propio       ? Guardado::Aplicado
                   : estado == TSolAmparo::EstadoDelReclamo::YaGuardado ? Guardado::YaEstaba
                                                                        : Guardado::NoAplicado;
        } catch (const ESolicitudEliminada&) {
            return Guardado::Eliminada;
        } catch (const ESolicitudCambiada&) {
            // Only a first try that took the claim unread finds it gone: the next one reads it.
            if (intento == 1 && !leo)
                continue;
            throw;
        } catch (const EConexionPerdida& e) {
            if (falla)
                *falla = e.message();
            if (++perdidas < kIntentosTrasPerderConexion && pasos.espero_servidor &&
                pasos.espero_servidor())
                continue;
        } catch (const EDatabaseError& e) {
            if (falla)
                *falla = e.message();
            // Started over as every save is, after the server stopped it to break a deadlock or
            // a lock wait, while another try still fits in the store's time.
            if (conflicto::esConflicto(db, e) &&
                conflicto::otroIntento(++conflictos, reloj.elapsed())) {
                conflicto::espero(conflictos);
                continue;
            }
        }
        return Guardado::SinGuardar;
    }
}

} // namespace protocolo

namespace protocolo {

namespace {

const QString kSinRespuestas = QStringLiteral("La respuesta no contiene Respuestas");
// How long a store that lost its connection waits for the database server to answer again.
constexpr qint64 kEsperaServidorMs = 30000;

} // namespace

// The elements of an answer that its store acts on, in order: an error, or an acceptance that
// carries references. One without a code, or an acceptance without references, does nothing.
QList<TElemento> elementos_de(xmlNodePtr respuestas) {
    QList<TElemento> out;
    for (xmlNodePtr e : XmlElementosHijos(respuestas)) {
        const QString codigo = IXmlValorStr(e, QStringLiteral("Codigo"));
        if (codigo.isEmpty())
            continue;
        if (codigo != kAceptada) {
            out << TElemento{e, true, 0, QString()};
            continue;
        }
        const QList<xmlNodePtr> referencias =
            XmlElementosHijos(exactChild(e, QStringLiteral("Referencias")));
        if (referencias.isEmpty())
            continue;
        TElemento el{e, false, 0, QString()};
        for (xmlNodePtr ref : referencias) {
            if (IXmlValorStr(ref, QStringLiteral("Codigo")).toUpper() != QLatin1String("NRO_SA"))
                continue;
            const QString valor = IXmlValorStr(ref, QStringLiteral("Valor"));
            el.numero = entero_al_comienzo(valor);
            if (el.numero >= std::numeric_limits<qint64>::max() && el.desborde.isEmpty())
                el.desborde = valor.trimmed();
        }
        out << el;
    }
    return out;
}

// What the store of an answer leaves in the request's row, from the request as its document
// was built (`publicada`, with the operation of that document as registration type; `guardado`,
// the type stored before; `conBajas`, whether it had items to release): as the store applies
// the answer's elements in order.
TSolicitudLeida resultado_de(xmlNodePtr respuestas, const TSolicitudLeida& publicada,
                             const QString& guardado, bool conBajas) {
    TSolicitudLeida r = publicada;
    const QList<TElemento> elementos = elementos_de(respuestas);
    for (const TElemento& e : elementos) {
        if (e.error) {
            r.estado = 4;
        } else if (e.numero > 0) {
            r.estado = 3;
            r.YSaTipReg.clear();
            r.YSaNroId = e.numero;
        } else if (conBajas) {
            r.YSaTipReg.clear();
            if (r.YSaNroId > 0)
                r.estado = 3;
            conBajas = false;
        } else {
            r.estado = 0;
            r.YSaNroId = 0;
            r.YSaTipReg = QStringLiteral("A");
        }
    }
    // An answer that changes nothing leaves the type that was stored.
    if (elementos.isEmpty())
        r.YSaTipReg = guardado;
    return r;
}

// Loads a request as its document was built from it: building the document gives the request
// the operation it carries, which an answer with errors keeps.
bool cargo_como_se_publico(TSolAmparo& a, int codigo) {
    if (!a.Cargo(codigo))
        return false;
    a.YSaTipReg = a.operacionDNA();
    return true;
}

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

qint64 numero_aceptado(xmlNodePtr respuestas, bool* aceptada) {
    qint64 numero = 0;
    *aceptada = false;
    for (xmlNodePtr e : XmlElementosHijos(respuestas)) {
        if (IXmlValorStr(e, QStringLiteral("Codigo")) != kAceptada)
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
// copy is written whole, and flushed to the disk with the journal when the store fails.
QString guardo_copia_de_respuesta(int codigo, int mensaje, const QString& texto, QString* error) {
    const QString carpeta = carpeta_de_respuestas();
    // Named by the request and the message number of its post, so that the claim of that post
    // finds it (copia_de_respuesta) when no record of the station holds the answer.
    const QString archivo =
        carpeta +
        QStringLiteral("/AMPARO_%1_%2_%3.xml")
            .arg(codigo)
            .arg(mensaje)
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmsszzz")));
    if (!privado::carpeta(carpeta, error) ||
        !privado::escribo_entero(archivo, texto.toLatin1(), error, false))
        return QString();
    return archivo;
}

namespace {

// Applies an answer's elements to the request's row and its error lines.
class Interpretacion {
public:
    Interpretacion(TSolAmparo& a, int* errores) : m_a(a), m_errores(*errores) {}

    // What the row's "Respuesta" says; the customs number given in *nroAmparo.
    QString interpreto(xmlNodePtr raiz, qint64* nroAmparo);

private:
    void guardo_error(xmlNodePtr e, QList<TLineaError>& errores, QList<TLineaError>& ayudas);

    TSolAmparo& m_a;
    int& m_errores;
    // The request is stored in its error state since its last save: further error elements
    // of the same answer add only their lines.
    bool m_guardadoConErrores = false;
};

QString Interpretacion::interpreto(xmlNodePtr raiz, qint64* nroAmparo) {
    TSolAmparo& a = m_a;
    QString estado;
    m_guardadoConErrores = false;
    // The error and help lines of the whole answer go in together, after its last element.
    QList<TLineaError> errores;
    QList<TLineaError> ayudas;
    for (const TElemento& e : elementos_de(exactChild(raiz, QStringLiteral("Respuestas")))) {
        if (e.error) {
            guardo_error(e.nodo, errores, ayudas);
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

void Interpretacion::guardo_error(xmlNodePtr e, QList<TLineaError>& errores,
                                  QList<TLineaError>& ayudas) {
    TSolAmparo& a = m_a;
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

// Waits for the database server after a lost connection, false when it does not come back.
bool espero_servidor(TSolAmparo& a, DBConn* db, int codigo, const TDelEnvio& envio) {
    if (!db)
        return false;
    if (envio.espera_servidor)
        envio.espera_servidor(codigo,
                              QStringLiteral("Se perdió la conexión con la base de datos al "
                                             "guardar la respuesta de la DNA a la solicitud %1; "
                                             "se espera al servidor para guardarla de nuevo")
                                  .arg(a.nombre));
    QElapsedTimer t;
    t.start();
    while (!db->IsConnected()) {
        if (t.elapsed() > kEsperaServidorMs)
            return false;
        QThread::msleep(500);
        db->Reabro();
    }
    return true;
}

} // namespace

TGuardadoDeRespuesta guardo_respuesta_de_solicitud(TSolAmparo& a, DBConn* db, int codigo,
                                                   TDiario* diario, bool leo, const TRespuesta& rr,
                                                   int* errores, const TDelEnvio& envio) {
    TGuardadoDeRespuesta r;
    // An image change's answer leaves the row as it was: its store is the end of its claim.
    const bool imagen = rr.asiento.clase == QLatin1String("imagen");
    const bool aceptada = rr.aceptada;
    const qint64 numero = rr.numero;
    QString archivo = rr.archivo;
    QString porque = rr.porque;
    const QString que = imagen ? QStringLiteral("al cambio de imagen de la solicitud ") + a.nombre
                               : QStringLiteral("a la solicitud ") + a.nombre;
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

    TPasosDelGuardado pasos;
    pasos.cargo = [&](int intento) {
        // A try after a failure starts again from the stored request: nothing of the try
        // before was stored, or all of it was (which the row tells).
        if (!imagen && intento > 1 && !cargo_como_se_publico(a, codigo))
            throw ESolicitudEliminada(codigo);
        if (envio.antes_de_guardar)
            envio.antes_de_guardar(codigo);
    };
    pasos.antes = envio.antes;
    pasos.aplico = [&] {
        if (imagen)
            return;
        a.borro_errores(a.codigo);
        if (respuestas_de(rr.doc))
            r.respuesta = Interpretacion(a, errores).interpreto(rr.doc.root(), &r.nroAmparo);
        else
            r.respuesta = kSinRespuestas;
    };
    pasos.confirmado = envio.confirmado;
    pasos.espero_servidor = [&] { return espero_servidor(a, db, codigo, envio); };

    QString falla;
    const Guardado guardado = guardo_respuesta(a, db, rr.asiento, leo, pasos, &falla);
    const auto cierro = [&] {
        if (envio.guardada)
            envio.guardada();
        // The answer that the journal could not keep is told now that its outcome is stored.
        if (diario && !rr.respuestaAnotada && !rr.noAnotada.isEmpty())
            AvisoError(QStringLiteral("No se pudo anotar la respuesta de la DNA %1 en el diario "
                                      "de envíos de esta estación: %2. Su resultado quedó "
                                      "guardado en la base de datos.")
                           .arg(que, rr.noAnotada));
        QString noAnotado;
        if (!protocolo::cierro(diario, rr.asiento, &noAnotado))
            AvisoError(no_anotado(a.nombre, noAnotado));
        if (envio.cerrada)
            envio.cerrada();
    };
    switch (guardado) {
    case Guardado::Aplicado:
        r.leida = a.como_se_cargo();
        cierro();
        return r;
    case Guardado::YaEstaba:
        // An earlier try committed it and lost the word of it: nothing more changes.
        if (!imagen)
            a.Cargo(codigo);
        if (numero > 0) {
            r.nroAmparo = numero;
            r.respuesta = QStringLiteral("Operación exitosa");
        } else {
            r.respuesta = QStringLiteral("La respuesta ya estaba guardada");
        }
        r.leida = a.como_se_cargo();
        cierro();
        return r;
    case Guardado::NoAplicado:
        r.fallo = true;
        r.mensaje =
            QStringLiteral("La respuesta de la DNA %1 no se guardó: su envío se dio por terminado "
                           "con \"Marcar como Alta\" o \"Marcar como Baja\" antes de guardarla.")
                .arg(que) +
            (numero > 0 ? QStringLiteral(" La DNA la había numerado con el número de amparo %1: "
                                         "revise cuál de sus números vale.")
                              .arg(numero)
                        : QString()) +
            (archivo.isEmpty() ? QString() : QLatin1Char('\n') + dondeQuedo());
        cierro();
        return r;
    case Guardado::Eliminada:
        // Deleted behind the claim's back (outside the program): nothing to store it in.
        r.respuesta = aceptada ? numerada() +
                                     QStringLiteral(", pero fue eliminada y no se guardó nada. ") +
                                     dondeQuedo()
                               : ESolicitudEliminada(codigo).message();
        cierro();
        return r;
    case Guardado::SinGuardar:
        break;
    }
    // Not stored: the answer stays pending in the journal, flushed to the disk now, and the
    // claim with it.
    bool pendiente = rr.respuestaAnotada || !diario;
    QString noPendiente = rr.noAnotada;
    if (diario && rr.respuestaAnotada && !diario->anoto_pendiente(rr.asiento, &noPendiente))
        pendiente = false;
    if (archivo.isEmpty())
        archivo = guardo_copia_de_respuesta(codigo, rr.asiento.mensaje, rr.texto, &porque);
    r.fallo = true;
    r.sinGuardar = true;
    r.mensaje =
        (imagen ? QStringLiteral("La DNA respondió al cambio de imagen de la solicitud ") +
                      a.nombre + QStringLiteral(", pero no se pudo dar por terminado su envío: ")
         : aceptada ? numerada() + QStringLiteral(", pero no se pudo guardar: ")
                    : QStringLiteral("La DNA respondió a la solicitud ") + a.nombre +
                          QStringLiteral(", pero no se pudo guardar: ")) +
        falla + QLatin1Char('\n') + dondeQuedo() + QLatin1Char('\n') +
        (pendiente ? QStringLiteral("Se guardará en la base de datos antes del próximo envío "
                                    "o al iniciar el programa. No la envíe de nuevo.")
                   : QStringLiteral("No se pudo dejar pendiente: ") + noPendiente +
                         QStringLiteral(". No la envíe de nuevo."));
    return r;
}

QString guardo_asiento(TSolAmparo& a, DBConn* db, const TAsiento& s, TDiario* diario, bool* cambio,
                       int* errores, const TDelEnvio& envio) {
    const bool imagen = s.clase == QLatin1String("imagen");
    TRespuesta rr;
    rr.asiento = s;
    rr.respuestaAnotada = true;
    rr.texto = QString::fromLatin1(s.respuesta);
    rr.archivo = s.copia;
    rr.doc = parseo_respuesta(rr.texto, &rr.errorXml);
    if (!imagen && rr.doc && respuestas_de(rr.doc))
        rr.numero = numero_aceptado(respuestas_de(rr.doc), &rr.aceptada);
    // The copy for the user, made again when a stop lost it.
    if (rr.aceptada && (rr.archivo.isEmpty() || !QFileInfo(rr.archivo).isFile()))
        rr.archivo = guardo_copia_de_respuesta(s.codigo, s.mensaje, rr.texto, &rr.porque);
    const QString donde =
        rr.archivo.isEmpty()
            ? QString()
            : QStringLiteral("\nLa respuesta de la DNA quedó guardada en ") + rr.archivo;
    // A journal write that fails is told with what it was about.
    const auto noAnotado = [&](bool anotado, const QString& falla) {
        return anotado ? QString()
                       : QLatin1Char('\n') + no_anotado(QString::number(s.codigo), falla);
    };
    const auto inutil = [&](const QString& motivo) {
        QString falla;
        bool anotado = true;
        if (diario) {
            TAsiento sin = s;
            sin.motivo = motivo;
            anotado = diario->anoto_respuesta_inutil(sin, &falla);
        } else {
            cierro(nullptr, s);
        }
        return noAnotado(anotado, falla);
    };
    TGuardadoDeRespuesta r;
    try {
        if (rr.doc && !(imagen ? a.Cargo(s.codigo) : cargo_como_se_publico(a, s.codigo))) {
            // Deleted since (outside the program): there is nothing to store it in and no
            // claim left to hold. Told once, with the number the authority gave and the file
            // that keeps its answer.
            QString falla;
            const bool anotado = cierro(diario, s, &falla);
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
                   donde + noAnotado(anotado, falla);
        }
        if (!rr.doc) {
            // Nothing that can be stored: its send reads as one without an answer, its request
            // held by its claim.
            return QStringLiteral("La respuesta pendiente de la DNA a la solicitud %1 no se pudo "
                                  "guardar en la base de datos: %2")
                       .arg(QString::number(s.codigo), rr.errorXml) +
                   donde + inutil(rr.errorXml);
        }
        r = guardo_respuesta_de_solicitud(a, db, s.codigo, diario, true, rr, errores, envio);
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
        return e.message() + donde + inutil(e.message());
    }
    if (r.fallo) {
        *cambio = !r.sinGuardar;
        return r.mensaje;
    }
    *cambio = true;
    // An image change's end says nothing more: its answer was shown when it came.
    if (imagen)
        return QString();
    return QStringLiteral("Se guardó la respuesta pendiente de la DNA a la solicitud %1: %2")
        .arg(a.nombre, r.respuesta);
}
} // namespace protocolo
