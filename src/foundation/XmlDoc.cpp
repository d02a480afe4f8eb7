#include "XmlDoc.h"

#include <QFile>
#include <QFileInfo>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

namespace {

struct ParseState {
    bool doctype = false;
};

// Stops the parse at the document type declaration, before any of its declarations are read:
// answers of our peers never carry one, and this keeps every external or recursive entity out.
void refuseDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    static_cast<ParseState*>(ctxt->_private)->doctype = true;
    xmlStopParser(ctxt);
}

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

} // namespace

XmlDoc::~XmlDoc() {
    if (m_doc)
        xmlFreeDoc(m_doc);
}

XmlDoc& XmlDoc::operator=(XmlDoc&& other) noexcept {
    if (this != &other) {
        if (m_doc)
            xmlFreeDoc(m_doc);
        m_doc = other.m_doc;
        other.m_doc = nullptr;
    }
    return *this;
}

xmlNodePtr XmlDoc::root() const {
    return m_doc ? xmlDocGetRootElement(m_doc) : nullptr;
}

xmlDocPtr XmlDoc::release() {
    xmlDocPtr d = m_doc;
    m_doc = nullptr;
    return d;
}

XmlDoc XmlDoc::parse(const QByteArray& data, QString* error) {
    return parseBytes(data, nullptr, error);
}

XmlDoc XmlDoc::parseText(const QString& text, QString* error) {
    return parseBytes(text.toUtf8(), "UTF-8", error);
}

XmlDoc XmlDoc::parseBytes(const QByteArray& data, const char* encoding, QString* error) {
    setError(error, QString());
    if (data.size() > kMaxSize) {
        setError(error,
                 QStringLiteral("El documento XML supera el tamaño máximo admitido (16 MiB)"));
        return XmlDoc();
    }
    if (data.isEmpty()) {
        setError(error, QStringLiteral("El documento XML está vacío"));
        return XmlDoc();
    }
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        setError(error, QStringLiteral("No hay memoria para leer el documento XML"));
        return XmlDoc();
    }
    ParseState state;
    ctxt->_private = &state;
    ctxt->sax->internalSubset = refuseDoctype;
    // No DTD loading, no entity substitution, no network, no messages on the console.
    // Bytes in a known encoding never switch to the one that the declaration names.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                        (encoding ? XML_PARSE_IGNORE_ENC : 0);
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, data.constData(), static_cast<int>(data.size()),
                                      nullptr, encoding, options);
    QString message;
    if (state.doctype) {
        message = QStringLiteral("El documento XML declara un tipo de documento (DOCTYPE), que no "
                                 "se admite");
    } else if (!doc || !ctxt->wellFormed) {
        const xmlError* e = xmlCtxtGetLastError(ctxt);
        QString detail = e && e->message ? QString::fromUtf8(e->message).trimmed()
                                         : QStringLiteral("error desconocido");
        message = QStringLiteral("El documento XML no es válido: %1").arg(detail);
        if (e && e->line > 0)
            message += QStringLiteral(" (línea %1)").arg(e->line);
    } else if (!xmlDocGetRootElement(doc)) {
        message = QStringLiteral("El documento XML no tiene elemento raíz");
    }
    xmlFreeParserCtxt(ctxt);
    if (!message.isEmpty()) {
        if (doc)
            xmlFreeDoc(doc);
        setError(error, message);
        return XmlDoc();
    }
    return XmlDoc(doc);
}

XmlDoc XmlDoc::parseFile(const QString& path, QString* error) {
    const QFileInfo fi(path);
    if (fi.exists() && fi.size() > kMaxSize) {
        setError(error,
                 QStringLiteral("El documento XML supera el tamaño máximo admitido (16 MiB)"));
        return XmlDoc();
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("No se pudo abrir el archivo %1").arg(path));
        return XmlDoc();
    }
    // Read one byte past the limit so that a file that grew meanwhile is still refused.
    return parse(f.read(kMaxSize + 1), error);
}
