/*
 * Reads a certificate-of-origin XML file into a CertificadoOrigen, checking each text against
 * LimitesCertificado on the way. leo_certificado_origen walks from the root to CertOrigin and
 * CODEH, then takes the optional certification, the issuing entity EH and the goods under
 * CODExporter, COD, the Form element and GoodsList. Lector holds the limits and the caller's error
 * string. It records only the first failure, so every step can simply return false. The result is
 * reset first, so after a failure it holds only what was read before the stop.
 */
#include "ImportacionCertificadoOrigen.h"

#include "CamposEscritos.h"
#include "Funciones_Xml.h"
#include "XmlDoc.h"

#include <QFileInfo>

#include <limits>

namespace {

// The file writes numeric character references with "~#"; they stay as text.
QString referencias(const QString& s) {
    // Only the marker is rewritten: "~#209;" becomes "&#209;", which is not resolved here and
    // stays as those characters in the text.
    return QString(s).replace(QLatin1String("~#"), QLatin1String("&#"));
}

// Decimal digits only, greater than 0 and within an integer.
bool numero_de_orden(const QString& texto, int* orden) {
    // The value goes through a 64-bit integer and is checked against INT_MAX, so the cast below
    // cannot wrap; on false *orden is left untouched.
    qint64 n = 0;
    if (!entero_positivo(texto, &n) || n > std::numeric_limits<int>::max())
        return false;
    *orden = int(n);
    return true;
}

QString nombreLocal(xmlNodePtr nodo) {
    return QString::fromUtf8(reinterpret_cast<const char*>(nodo->name));
}

class Lector {
public:
    // The error pointer may be null; falla then only returns false.
    Lector(const LimitesCertificado& l, QString* e) : limites(l), error(e) {}

    // A missing child records "No se encontro Nodo" with its name and gives null, so callers just
    // return false.
    xmlNodePtr nodo(xmlNodePtr padre, const QString& nombre) {
        xmlNodePtr n = IXMLFind_Child_Node(padre, nombre);
        if (!n)
            falla(QStringLiteral("No se encontro Nodo ") + nombre);
        return n;
    }
    // Length is counted in UTF-16 units of the QString; a text exactly `largo` long still fits.
    bool cabe(const QString& texto, int largo, const QString& que) {
        if (texto.size() <= largo)
            return true;
        return falla(
            QStringLiteral("El %1 del archivo tiene más de %2 caracteres").arg(que).arg(largo));
    }
    // An earlier message is never replaced, so the first failure is the one the user sees; always
    // false, for use in a return.
    bool falla(const QString& mensaje) {
        if (error && error->isEmpty())
            *error = mensaje;
        return false;
    }

    const LimitesCertificado& limites;
    QString* error;
};

} // namespace

QString formateo_Caracteres(const QString& texto) {
    QString s = texto;
    s.replace(QLatin1Char('\r'), QLatin1String("&#13;"));
    s.replace(QLatin1Char('\n'), QLatin1String("&#10;"));
    return s;
}

bool leo_certificado_origen(const QString& archivo, int items, CertificadoOrigen* c, QString* error,
                            const LimitesCertificado& limites) {
    // *c is reset before any check, so nothing from an earlier import survives a failed one.
    Lector l(limites, error);
    *c = CertificadoOrigen();
    if (!QFileInfo(archivo).isFile())
        return l.falla(QStringLiteral("No se encontro Archivo"));
    QString motivo;
    const XmlDoc doc = XmlDoc::parseFile(archivo, &motivo);
    if (!doc)
        return l.falla(QStringLiteral("No se encontro archivo o formato invalido\n") + motivo);

    xmlNodePtr certificado = doc.root();
    // The root itself is used when its name contains CERTORIGIN in any letter case; otherwise a
    // child named CertOrigin is looked for.
    if (!nombreLocal(certificado).toUpper().contains(QLatin1String("CERTORIGIN")))
        certificado = IXMLFind_Child_Node(certificado, QStringLiteral("CertOrigin"));
    if (!certificado)
        return l.falla(QStringLiteral("No se encontro Nodo CertOrigin"));
    xmlNodePtr codeh = l.nodo(certificado, QStringLiteral("CODEH"));
    if (!codeh)
        return false;

    // The certification is optional: without it the number stays empty and the date null. The
    // number is checked alone and again with "VU" in front; with the default limits of 40, a
    // 39-character number passes the first check but fails the second at 41.
    if (xmlNodePtr cert = IXMLFind_Child_Node(codeh, QStringLiteral("CertificationEH"))) {
        c->numero = IXmlValorStr(cert, QStringLiteral("CertificateID"));
        if (!l.cabe(c->numero, limites.numero, QStringLiteral("numero de certificado")) ||
            !l.cabe(QStringLiteral("VU") + c->numero, limites.numeroDocumento,
                    QStringLiteral("numero de certificado")))
            return false;
        const QString fecha = IXmlValorStr(cert, QStringLiteral("CertificateDate"));
        if (!fecha.isEmpty()) {
            // Only the first ten characters are parsed, so a value with a time after the day part
            // still reads as its day.
            c->fecha = QDate::fromString(fecha.left(10), QStringLiteral("yyyy-MM-dd"));
            if (!c->fecha.isValid() || c->fecha <= QDate(1899, 12, 30))
                return l.falla(QStringLiteral("Fecha del Certificado de Origen invalida: ") +
                               fecha);
        }
    }

    xmlNodePtr eh = l.nodo(codeh, QStringLiteral("EH"));
    if (!eh)
        return false;
    c->nombre = referencias(IXmlValorStr(eh, QStringLiteral("EHName")));
    c->direccion = referencias(IXmlValorStr(eh, QStringLiteral("EHAddress")));
    c->ciudad = IXmlValorStr(eh, QStringLiteral("EHCity"));
    // EHCityLocality is used only when EHCity is empty or absent; the references are converted
    // after that choice. The country is not checked against any limit.
    if (c->ciudad.isEmpty())
        c->ciudad = IXmlValorStr(eh, QStringLiteral("EHCityLocality"));
    c->ciudad = referencias(c->ciudad);
    c->pais = IXmlValorStr(eh, QStringLiteral("EHCountry"));
    if (!l.cabe(c->nombre, limites.entidad, QStringLiteral("nombre de la entidad emisora")) ||
        !l.cabe(c->direccion, limites.entidad, QStringLiteral("direccion de la entidad emisora")) ||
        !l.cabe(c->ciudad, limites.entidad, QStringLiteral("ciudad de la entidad emisora")))
        return false;

    xmlNodePtr exportador = l.nodo(codeh, QStringLiteral("CODExporter"));
    xmlNodePtr cod = exportador ? l.nodo(exportador, QStringLiteral("COD")) : nullptr;
    // Agreement is required to exist although nothing of it is read.
    if (!cod || !l.nodo(cod, QStringLiteral("Agreement")))
        return false;
    xmlNodePtr formulario = nullptr;
    // Every child is tested, so when several names start with FORM the last one is used.
    for (xmlNodePtr h : XmlElementosHijos(cod))
        if (nombreLocal(h).toUpper().startsWith(QLatin1String("FORM")))
            formulario = h;
    if (!formulario)
        return l.falla(QStringLiteral("No se encontro Nodo Form"));
    xmlNodePtr bienes = l.nodo(formulario, QStringLiteral("GoodsList"));
    if (!bienes)
        return false;

    // A negative or missing GoodsQty counts as 0.
    c->cantidad = qMax(0, IXmlValorInt(bienes, QStringLiteral("GoodsQty")));
    if (c->cantidad > limites.mercaderias)
        return l.falla(QStringLiteral("Cantidad de mercaderias invalida: %1").arg(c->cantidad));
    // The request will end with the larger of its items and the declared goods: with 3 items and
    // GoodsQty 5 the limit is 5, so order 6 is rejected.
    const int total = qMax(items, c->cantidad);
    for (xmlNodePtr h : XmlElementosHijos(bienes)) {
        // Only goods carry an order number (GoodsQty is a child of the list too). A good whose
        // number is not a positive whole number would be left out without a word, and the
        // request would be filled with fewer goods than the certificate has.
        if (!IXMLFind_Child_Node(h, QStringLiteral("GoodsOrderNo")))
            continue;
        MercaderiaCertificado m;
        const QString orden = IXmlValorStr(h, QStringLiteral("GoodsOrderNo"));
        if (!numero_de_orden(orden, &m.orden))
            return l.falla(QStringLiteral("Numero de orden de mercaderia invalido: \"%1\"; "
                                          "debe ser un numero entero mayor que 0")
                               .arg(orden));
        if (m.orden > total)
            return l.falla(QStringLiteral("La mercaderia de orden %1 no corresponde a ningun "
                                          "item (la solicitud tendra %2)")
                               .arg(m.orden)
                               .arg(total));
        m.posicion = IXmlValorStr(h, QStringLiteral("GoodsItemCode"));
        m.cantidad = IXmlValorReal(h, QStringLiteral("GoodsItemWeightAmount"));
        m.fob = IXmlValorReal(h, QStringLiteral("GoodsItemFOB"));
        // GoodsItemValue stands in only when the FOB reads as exactly 0, which includes a missing
        // FOB element.
        if (m.fob == 0)
            m.fob = IXmlValorReal(h, QStringLiteral("GoodsItemValue"));
        const QString descripcion =
            formateo_Caracteres(referencias(IXmlValorStrWide(h, QStringLiteral("GoodsItemName"))));
        // Always five pieces: a 450-character text gives 200, 200 and 50 characters, then two
        // empty ones.
        for (int i = 0; i < 5; ++i)
            m.descripcion << descripcion.mid(i * 200, 200);
        m.norma = referencias(IXmlValorStr(h, QStringLiteral("GoodsItemOriginRules")));
        if (!l.cabe(m.posicion, limites.posicion, QStringLiteral("codigo de la mercaderia")) ||
            !l.cabe(m.norma, limites.norma, QStringLiteral("texto de la norma de origen")))
            return false;
        c->mercaderias << m;
    }
    return true;
}
