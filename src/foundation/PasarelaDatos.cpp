/*
 * Talks to a data gateway over HTTPS instead of a direct database connection. TDBRequest builds a
 * small XML request with credentials, an action and a form-encoded SQL text, posts it to the
 * configured host and returns the raw body. DBConn::conectoPasarela creates and fills that request
 * object and checks the CONNECT reply. TQelQuery's branches reuse it, so it must have been set up
 * first. Replies to ACTIVE are parsed into the query's memory table, field definitions first, then
 * rows. A reply carrying a non-zero Error, or any failure, raises EDatabaseError.
 */
#include "PasarelaDatos.h"

#include "Funciones.h"
#include "Funciones_Xml.h"
#include "HttpsClient.h"
#include "QelQuery.h"
#include "Registro.h"
#include "XmlDoc.h"

namespace {

// Path on the relay host where the gateway answers.
constexpr const char* kRuta = "/ws/wsdata.exe";

// Each code point: itself when Latin-1 has it, "?" otherwise (one "?" for a character outside
// the Basic Multilingual Plane, as for any other).
QByteArray latin1(const QString& s) {
    // toUcs4 joins surrogate pairs first, so a character outside the BMP becomes one "?", not two.
    QByteArray out;
    out.reserve(s.size());
    for (const char32_t cp : s.toUcs4())
        out.append(cp <= 0xFF ? static_cast<char>(cp) : '?');
    return out;
}

// Text inside an element of the request: the XML special characters as entities and what
// Latin-1 lacks as character references, so that nothing is lost or read as markup.
QString textoXml(const QString& s) {
    QString out;
    // Example: "ñ" stays itself, while "€" becomes "&#8364;" so it survives the Latin-1 conversion
    // later applied to the request.
    for (const char32_t cp : s.toUcs4()) {
        switch (cp) {
        case U'&':
            out += QLatin1String("&amp;");
            break;
        case U'<':
            out += QLatin1String("&lt;");
            break;
        case U'>':
            out += QLatin1String("&gt;");
            break;
        case U'"':
            out += QLatin1String("&quot;");
            break;
        case U'\'':
            out += QLatin1String("&apos;");
            break;
        default:
            if (cp > 0xFF)
                out += QStringLiteral("&#%1;").arg(static_cast<uint>(cp));
            else
                out += QChar(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// Characters left as they are in the encoded query; space and everything else are handled in
// CodificoQuery.
bool sinCodificar(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           QStringView(u"!$'()*-.@_").contains(QChar(c));
}

QString contenido(xmlNodePtr node) {
    xmlChar* text = xmlNodeGetContent(node);
    // Whitespace is collapsed and the text cut to 300 characters, so it fits in an error message;
    // the libxml buffer is freed after copying.
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(text)).simplified();
    xmlFree(text);
    return s.left(300);
}

// The parsed answer, or EDatabaseError when it is not an XML document.
XmlDoc aceptoDocumento(XmlDoc doc, const QString& error) {
    // A failed parse is turned into an exception that carries the parser's message.
    if (!doc)
        throw EDatabaseError(
            QStringLiteral("La respuesta de la pasarela de datos no es un documento XML: ") +
            error);
    return doc;
}

XmlDoc analizo(const QByteArray& answer) {
    QString error;
    XmlDoc doc = XmlDoc::parse(answer, &error);
    return aceptoDocumento(std::move(doc), error);
}

XmlDoc analizo(const QString& answer) {
    QString error;
    XmlDoc doc = XmlDoc::parseText(answer, &error);
    return aceptoDocumento(std::move(doc), error);
}

// Whether the root's "Error" holds exactly the code 0; a missing or unreadable code is not.
bool errorCero(xmlNodePtr root) {
    // The Error element must hold only text. Example: " 0 " counts as zero, while "", "x" and "3"
    // do not.
    const xmlNodePtr error = IXMLFind_Child_Node(root, QStringLiteral("Error"));
    if (!error || !XmlIsTextElement(error))
        return false;
    bool ok = false;
    const int code = XmlNodeText(error).trimmed().toInt(&ok);
    return ok && code == 0;
}

// An answer that carries an "Error" other than 0 reports a failure.
void rechazoSiInformaError(xmlNodePtr root, const QString& que) {
    // A reply with no Error element passes; one whose Error is present but not exactly 0 fails.
    if (IXMLFind_Child_Node(root, QStringLiteral("Error")) && !errorCero(root))
        throw EDatabaseError(
            QStringLiteral("La pasarela de datos no pudo %1: %2").arg(que, contenido(root)));
}

} // namespace

// Host URL built from the relay setting plus the fixed path; empty on failure, with the reason in
// *error.
QString direccion_pasarela_datos(QString* error) {
    return direccion_relay(Registro::readProgramString(QStringLiteral("HOST_RELAY")),
                           QLatin1String(kRuta), error);
}

// ---- requests ----------------------------------------------------------------------------

TDBRequest::TDBRequest() : Pag(std::make_unique<THttpsClient>()) {}

TDBRequest::~TDBRequest() = default;

// Action words sent in the request's Action element.
QString TDBRequest::Accion(TDBAction action) {
    switch (action) {
    case DbConnect:
        return QStringLiteral("CONNECT");
    case DbActive:
        return QStringLiteral("ACTIVE");
    case DbExecSql:
        return QStringLiteral("EXECSQL");
    }
    return {};
}

QString TDBRequest::CodificoQuery(const QStringList& lines) {
    QString sql;
    for (const QString& line : lines)
        sql += line + QLatin1String("\r\n");
    // Lines are CRLF-joined and passed through EscXmlFirmaIso; characters outside Latin-1 then
    // become "?".
    const QString ansi = QString::fromLatin1(latin1(EscXmlFirmaIso(sql)));
    QString out;
    for (const QChar c : ansi) {
        // Form encoding: kept characters pass through, a space becomes "+", and anything else
        // becomes the upper-case percent form of its UTF-8 bytes. Example: "=" gives "%3D", "ñ"
        // gives "%C3%B1".
        if (sinCodificar(c.unicode()))
            out += c;
        else if (c == QLatin1Char(' '))
            out += QLatin1Char('+');
        else
            for (const char b : QString(c).toUtf8())
                out += QStringLiteral("%%1")
                           .arg(static_cast<uint>(static_cast<uchar>(b)), 2, 16, QLatin1Char('0'))
                           .toUpper();
    }
    return out;
}

void TDBRequest::CreateRequest(TDBAction action, QByteArray& stream) const {
    const QStringList lines{QStringLiteral("<xml>"),
                            "<Alias>" + textoXml(Alias) + "</Alias>",
                            "<Username>" + textoXml(UserName) + "</Username>",
                            "<Password>" + textoXml(Password) + "</Password>",
                            "<Action>" + Accion(action) + "</Action>",
                            "<Query>" + CodificoQuery(Query) + "</Query>",
                            QStringLiteral("</xml>")};
    // Each line goes out as Latin-1 ending in CRLF; the query part is already plain ASCII.
    stream.clear();
    for (const QString& line : lines)
        stream += latin1(line) + "\r\n";
}

QString TDBRequest::Execute(const QByteArray& stream) {
    // Failure comes back as an empty string, not as an exception.
    const QString answer = Pag->Post(Host, stream);
    return Pag->Succeeded() ? answer : QString();
}

QByteArray TDBRequest::Envio(TDBAction action) {
    // An unset host is reported before anything is sent.
    if (Host.isEmpty())
        throw EDatabaseError(QStringLiteral(
            "No está configurada la dirección de la pasarela de datos (HOST_RELAY)"));
    QByteArray stream;
    CreateRequest(action, stream);
    // The body is read from the client after posting; a failed post throws with the client's
    // failure text.
    Pag->Post(Host, stream);
    if (!Pag->Succeeded())
        throw EDatabaseError(Pag->failureText());
    return Pag->body();
}

TFieldType Get_FieldTypeD(const QString& name) {
    static const struct {
        const char* name;
        TFieldType type;
    } table[] = {{"ftString", ftString},    {"ftSmallint", ftInteger}, {"ftInteger", ftInteger},
                 {"ftWord", ftInteger},     {"ftFloat", ftFloat},      {"ftCurrency", ftCurrency},
                 {"tDate", ftDate},         {"ftDate", ftDate},        {"ftTime", ftTime},
                 {"ftDateTime", ftDateTime}};
    // Lookup by exact, case-sensitive name; both "tDate" and "ftDate" give ftDate, and any other
    // name gives ftUnknown, which cargoRespuesta rejects.
    for (const auto& row : table)
        if (name == QLatin1String(row.name))
            return row.type;
    return ftUnknown;
}

// ---- the connection's relay branch -------------------------------------------------------

bool DBConn::conectoPasarela() {
    // Clears the previous error and reply so a failed attempt never leaves an older result
    // visible.
    m_lastError.clear();
    Xml.reset();
    // The request object is created once and then reused by later connects and by the query
    // branches.
    if (!Request)
        Request = std::make_unique<TDBRequest>();
    // The host is resolved only while it is empty; once found it is kept for later calls.
    if (Host.isEmpty()) {
        QString error;
        Host = direccion_pasarela_datos(&error);
        if (Host.isEmpty()) {
            m_lastError = error;
            return false;
        }
    }
    // Credentials are copied on every connect, so changed settings reach the next request.
    Request->UserName = Usuario;
    Request->Alias = Alias;
    Request->Password = Password;
    Request->Host = Host;
    // Transport and parse errors become a false result with m_lastError set, instead of an
    // exception.
    try {
        Xml = std::make_unique<XmlDoc>(analizo(Request->Envio(DbConnect)));
    } catch (const EDatabaseError& e) {
        m_lastError = e.message();
        return false;
    }
    // The connection counts as accepted only when Error is exactly 0; a missing Error element also
    // fails here.
    if (!errorCero(Xml->root())) {
        m_lastError =
            QStringLiteral("La pasarela de datos no aceptó la conexión: ") + contenido(Xml->root());
        return false;
    }
    return true;
}

// ---- the query's relay branch ------------------------------------------------------------

void TQelQuery::abroPasarela() {
    // Requires a prior successful setup of Database->Request, normally done by conectoPasarela.
    if (!Database || !Database->Request)
        throw EDatabaseError(
            QStringLiteral("La conexión con la pasarela de datos no está abierta"));
    // The request object is shared, so its Query is overwritten by each call.
    Database->Request->Query = m_sql;
    AddData(Database->Request->Envio(DbActive), *ConsWeb);
}

QString TQelQuery::ejecutoPasarela(const QString&) {
    if (!Database || !Database->Request)
        throw EDatabaseError(
            QStringLiteral("La conexión con la pasarela de datos no está abierta"));
    Database->Request->Query = m_sql;
    const QByteArray answer = Database->Request->Envio(DbExecSql);
    // Any text may come back; one that is a document reporting an error is a failure.
    const XmlDoc doc = XmlDoc::parse(answer);
    // Non-XML replies are accepted and returned as Latin-1 text; only an XML reply with a non-zero
    // Error fails.
    if (doc)
        rechazoSiInformaError(doc.root(), QStringLiteral("ejecutar la sentencia"));
    return QString::fromLatin1(answer);
}

namespace {

void cargoRespuesta(const XmlDoc& doc, TQelMemTable& table) {
    const xmlNodePtr root = doc.root();
    // Field definitions are read and the table opened before any row, because row values are
    // converted by the defined field types.
    rechazoSiInformaError(root, QStringLiteral("abrir la consulta"));

    for (const xmlNodePtr f :
         XmlElementosHijos(IXMLFind_Child_Node(root, QStringLiteral("Fields")))) {
        const QString tipo = IXmlValorStr(f, QStringLiteral("FieldType"));
        const TFieldType type = Get_FieldTypeD(tipo);
        // An unknown type stops the load before the table is opened.
        if (type == ftUnknown)
            throw EDatabaseError(
                QStringLiteral("La pasarela de datos respondió un tipo de campo desconocido: ") +
                tipo);
        table.AddFieldDef(IXmlValorStr(f, QStringLiteral("FieldName")), type,
                          IXmlValorInt(f, QStringLiteral("FieldSize")));
    }
    table.Open();

    const QString valor = QStringLiteral("FieldValue");
    for (const xmlNodePtr row :
         XmlElementosHijos(IXMLFind_Child_Node(root, QStringLiteral("Data")))) {
        table.Append();
        for (const xmlNodePtr v : XmlElementosHijos(row)) {
            const QString name = IXmlValorStr(v, QStringLiteral("FieldName"));
            const int i = table.FieldIndex(name);
            // A value for a field the reply did not define closes the table and fails the whole
            // load.
            if (i < 0) {
                table.Close();
                throw EDatabaseError(
                    QStringLiteral("La pasarela de datos respondió un valor del campo '%1', que "
                                   "la consulta no tiene")
                        .arg(name));
            }
            QVariant value;
            switch (table.FieldDefs()[i].DataType) {
            case ftInteger: {
                // An integer that does not fit closes the table and fails; the message quotes at
                // most 40 characters of the raw value.
                bool fits = true;
                value = IXmlValorInt(v, valor, &fits);
                if (!fits) {
                    table.Close();
                    throw EDatabaseError(
                        QStringLiteral("La pasarela de datos respondió para el campo '%1' el "
                                       "valor %2, que no cabe en un entero")
                            .arg(name, IXmlValorStr(v, valor).left(40)));
                }
                break;
            }
            case ftFloat:
            case ftCurrency:
                value = IXmlValorReal(v, valor);
                break;
            // Dates are read as yyyyMMdd.
            case ftDate:
                value = IXmlValorDate(v, valor, QStringLiteral("yyyyMMdd"));
                break;
            case ftTime:
            case ftDateTime: {
                // Time and datetime fields keep only the date part, at midnight; a date that
                // cannot be read gives a null value.
                const QDate d = IXmlValorDate(v, valor, QStringLiteral("yyyyMMdd"));
                value = d.isValid() ? QVariant(QDateTime(d, QTime(0, 0))) : QVariant();
                break;
            }
            default:
                // Any other type is read as wide text.
                value = IXmlValorStrWide(v, valor);
            }
            table.SetValue(i, value);
        }
        table.Post();
    }
    // Leaves the table on its first row, ready to be read.
    table.First();
}

} // namespace

void TQelQuery::AddData(const QString& answer, TQelMemTable& table) {
    // A text is read as the characters it holds, whatever encoding its declaration names.
    table.ClearFieldDefs();
    // The text overload parses characters already decoded, so the document's declared encoding
    // does not change them.
    cargoRespuesta(analizo(answer), table);
}

void TQelQuery::AddData(const QByteArray& answer, TQelMemTable& table) {
    // Definitions of an earlier answer never mix with this one's.
    table.ClearFieldDefs();
    // Clearing the definitions first keeps a reply's columns from adding to those of the previous
    // reply.
    cargoRespuesta(analizo(answer), table);
}
