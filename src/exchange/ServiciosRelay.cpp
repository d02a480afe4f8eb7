// The services with which the exchange relay itself checks, numbers, answers and files an
// incoming customs message, on the relay database (data source "WS").
#include "ArchivoPrivado.h"
#include "BloqueoConNombre.h"
#include "DialectoSQL.h"
#include "Funciones.h"
#include "Funciones_Xml.h"
#include "Registro.h"
#include "UtilSoapDNA.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// GetXmlStatus removes only this exact spelling of the declaration from the decoded message before
// it puts its own in front; a declaration written any other way stays in the text.
const QString kDeclaracionIso =
    QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"no\"?>");

// Text for an answer: markup characters as entities, characters outside ASCII as numeric
// references, characters that XML cannot carry left out.
QString xe(const QString& s) {
    QString out;
    out.reserve(s.size());
    // Walks the string in UTF-16 units. The five markup characters become entities. Control
    // characters below 0x20, other than tab, newline and carriage return, are dropped, as are lone
    // surrogates and U+FFFE and U+FFFF. Anything above 0x7F, such as "ñ" (0xF1), becomes "&#241;",
    // so the answer is plain ASCII.
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        const char16_t u = c.unicode();
        if (u == u'&')
            out += QStringLiteral("&amp;");
        else if (u == u'<')
            out += QStringLiteral("&lt;");
        else if (u == u'>')
            out += QStringLiteral("&gt;");
        else if (u == u'"')
            out += QStringLiteral("&quot;");
        else if (u == u'\'')
            out += QStringLiteral("&apos;");
        else if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r')
            continue;
        else if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            // A valid pair is joined into one code point: D83D followed by DE00 gives 0x1F600,
            // written "&#128512;". The extra increment skips the low half so that it is not met
            // again as a lone surrogate.
            out += QStringLiteral("&#%1;").arg(QChar::surrogateToUcs4(c, s.at(i + 1)));
            ++i;
        } else if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF)
            continue;
        else if (u > 0x7F)
            out += QStringLiteral("&#%1;").arg(int(u));
        else
            out += c;
    }
    return out;
}

// The first element child of that exact local name.
xmlNodePtr hijo(xmlNodePtr parent, const char* name) {
    // Searches only the direct children, not deeper descendants, and skips text and comment nodes.
    // A null parent gives null, so lookups can be chained without checks.
    for (xmlNodePtr c = parent ? parent->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE &&
            xmlStrcmp(c->name, reinterpret_cast<const xmlChar*>(name)) == 0)
            return c;
    return nullptr;
}

// Returns the first child of any node type, text included, and null for null. This lets
// ExtractResponse go three levels down without checking each level.
xmlNodePtr primerHijo(xmlNodePtr n) {
    return n ? n->children : nullptr;
}

QString transcurrido(const QElapsedTimer& t) {
    // Minutes do not wrap at 60. For example, 3,725,004 ms gives 62 minutes, 5 seconds and 4 ms,
    // written "62:05:004".
    const qint64 ms = t.elapsed();
    return QStringLiteral("%1:%2:%3")
        .arg(ms / 60000, 2, 10, QLatin1Char('0'))
        .arg((ms / 1000) % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

// A file or folder name that stays where it is put.
bool nombreSimple(const QString& name) {
    // Refuses an empty name, a separator of either kind, the names "." and "..", and an embedded
    // NUL, so a name joined under a folder cannot climb out of it. "a..b" passes because only the
    // whole name ".." is refused.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && name != QLatin1String(".") &&
           name != QLatin1String("..") && !name.contains(QChar(0));
}

// Each line is turned into Latin-1, where Qt writes '?' for a character it cannot hold. Every line
// ends with CRLF, the last one included.
QByteArray lineasAnsi(const QStringList& lines) {
    QByteArray out;
    for (const QString& l : lines)
        out += l.toLatin1() + "\r\n";
    return out;
}

// An existing folder, not a link to one.
bool carpetaExistente(const QString& dir, QString* error) {
    // exists and isDir follow a link, while isSymLink looks at the link itself. A dangling link
    // therefore does not exist but is still a link: it goes on to the next test and is reported as
    // "not a folder" instead of missing.
    const QFileInfo info(dir);
    if (!info.exists() && !info.isSymLink()) {
        *error = QStringLiteral("No existe la carpeta ") + dir;
        return false;
    }
    // A link to a real folder passes both exists and isDir, so the link test comes first to refuse
    // it.
    if (info.isSymLink() || !info.isDir()) {
        *error = QStringLiteral("%1 no es una carpeta").arg(dir);
        return false;
    }
    return true;
}

// The selections that tell, where the engine's driver gives a stored text only up to a NUL in
// it, where the engine finds one in each column ("nulo_" + the column); elsewhere the text read
// holds its NUL, and none are asked for.
QString nulosDe(const TQelQuery& q, std::initializer_list<const char*> columnas) {
    // Where the driver keeps NULs, no extra columns are added. Elsewhere each column adds
    // instr(column, NUL quoted by the dialect) as nulo_column. instr returns the 1-based position
    // of the first NUL, or 0 when there is none.
    if (!q.Dialecto().cortaTextoEnNulo())
        return {};
    const QString nulo = q.StrQuoted(QString(QChar(0)));
    QString out;
    for (const char* c : columnas)
        out += QStringLiteral(", instr(%1,%2) as nulo_%1").arg(QLatin1String(c), nulo);
    return out;
}

// Whether the stored text of the column holds a NUL, as nulosDe asked where needed: what was
// read of it is not all of it, and would be taken for another value.
bool conNulo(const TQelQuery& q, const char* columna, const QString& leido) {
    // A NUL in the text read is proof enough. Otherwise, only where the driver cuts texts, the
    // nulo_ column tells. That column must have been selected by nulosDe in the same query.
    return leido.contains(QChar(0)) ||
           (q.Dialecto().cortaTextoEnNulo() &&
            q.FieldAsLargeInt(QStringLiteral("nulo_") + QLatin1String(columna)) > 0);
}

// A registration as the operator is shown it: a long one only by its start.
QString citado(const QString& registrado) {
    // Trims the text, then keeps the first 80 characters and adds an ellipsis. A 200-character
    // registration shows its first 80 and "…"; one of 80 characters or fewer is shown whole.
    constexpr qsizetype kMostrado = 80;
    const QString t = registrado.trimmed();
    return t.size() > kMostrado ? t.left(kMostrado) + QChar(0x2026) : t;
}

// privado::escribo reports failure only through its error text. Turning that into EExchangeError
// means every salvo_archivo_* caller gets an exception instead of a result it could ignore.
void escriboMensaje(const QString& path, const QByteArray& bytes) {
    QString error;
    if (!privado::escribo(path, bytes, &error))
        throw EExchangeError(error);
}

} // namespace

// The issuer column has this name in both wsdeclarantes and wsclientes. motivo_con_nulo compares a
// column by its text against this name to pick the issuer wording.
const char* const TSoapDNA::kColumnaEmisor = "certemisor";

// Picks the Spanish wording by column: issuer, PFX file or PFX password. Any other column, in the
// calls shown only certserial, gets the serial wording.
QString TSoapDNA::motivo_con_nulo(const QString& tabla, int id, const char* columna) {
    const QString fila = QStringLiteral("%1 (id %2)").arg(tabla, QString::number(id));
    const QString que =
        qstrcmp(columna, kColumnaEmisor) == 0
            ? QStringLiteral("El emisor registrado en %1 no es un nombre X.509: contiene").arg(fila)
        : qstrcmp(columna, "pfxfile") == 0
            ? QStringLiteral("El archivo PFX registrado en %1 contiene").arg(fila)
        : qstrcmp(columna, "pfxpass") == 0
            ? QStringLiteral("La clave del PFX registrada en %1 contiene").arg(fila)
            : QStringLiteral("El serial registrado en %1 contiene").arg(fila);
    return que + QStringLiteral(" un carácter nulo, que no se lee entero; corríjalo en la base "
                                "de datos del relay (WS).");
}

void TSoapDNA::preparo_tablas_relay() {
    // The relay's tables belong to the relay database: a missing one is not created here, a
    // missing issuer column is added. Until it is there, the services refuse to work rather
    // than identify a sender by its serial alone.
    try {
        // A table that does not exist is left alone. An existing table without the issuer column
        // gets it as a varchar of kLargoEmisor characters, the same limit that emisor_de_la_fila
        // holds registrations to.
        for (const char* tabla : {"wsdeclarantes", "wsclientes"}) {
            const TTablaBD t = columnas_de_tabla(Cons.get(), QLatin1String(tabla));
            if (t.existe && !t.tiene(QLatin1String(kColumnaEmisor)))
                agrego_columna_en_base(Cons.get(), QLatin1String(tabla),
                                       QLatin1String(kColumnaEmisor),
                                       QStringLiteral("varchar(%1)").arg(kLargoEmisor));
        }
    } catch (const EProgramError& e) {
        // The connection is closed and the reason kept. From then on consulta refuses every query
        // with that reason, so no service works on a table that lacks the issuer column.
        Cons->SetActive(false);
        m_errorTablas = e.message();
    }
}

// Every query in this file goes through this gate. Without a connection, or after the issuer
// column could not be added, it throws before any SQL is sent.
TQelQuery& TSoapDNA::consulta() {
    if (!Cons)
        throw EExchangeError(QStringLiteral("No hay conexión a la base de datos del relay (WS)"));
    if (!m_errorTablas.isEmpty())
        throw EExchangeError(
            QStringLiteral("No se pudo agregar la columna %1 a las tablas del relay (WS): %2")
                .arg(QLatin1String(kColumnaEmisor), m_errorTablas));
    return *Cons;
}

// The trust anchors for signer certificates come from the program setting CA_FILE, trimmed. The
// setting is read again on every call.
QString TSoapDNA::confianza() {
    return Registro::readProgramString(QStringLiteral("CA_FILE")).trimmed();
}

QString TSoapDNA::textoEntrante(const QString& mensaje) const {
    // Decodes the transport encoding with dec and reads the bytes as Latin-1, one byte per
    // character. Each 0xFF character is turned back into '>' as in GetXmlStatus, but any XML
    // declaration is kept. The result is the text that is saved and signed.
    QString text = QString::fromLatin1(dec.DecodeBytes(mensaje));
    text.replace(QChar(0xFF), QLatin1Char('>'));
    return text;
}

int TSoapDNA::GetXmlStatus(const QString& mensaje, QString& out) {
    // Per-message state is cleared first. A non-empty motivo_rechazo is how filas_del_certificado
    // and emisor_de_la_fila report a refused registration, so a reason left over from an earlier
    // message would refuse this one.
    log.clear();
    motivo_rechazo.clear();
    QElapsedTimer t;
    t.start();
    cert.reset();
    QString text = QString::fromLatin1(dec.DecodeBytes(mensaje));
    text.remove(kDeclaracionIso);
    text.replace(QChar(0xFF), QLatin1Char('>'));
    log << QStringLiteral("remplazo caracteres ") + transcurrido(t);
    // Only '<' and '>' are replaced in the copy given back in out, so "<A>" becomes "&lt;A&gt;".
    // _dae keeps the unescaped text for the -1 answer.
    QString escaped = text;
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
    out = escaped;
    _dae = text;

    // What is read is exactly what is signed: the message as it came, through the safe parse.
    const QByteArray bytes =
        (QStringLiteral("<?xml version = \"1.0\" encoding = \"ISO-8859-1\"?>") + text).toLatin1();
    xml = XmlDoc::parse(bytes);
    log << QStringLiteral("paso 1 ") + transcurrido(t);
    // A text that does not parse gives -1; XmlError answers it with the raw text in Descripcion1.
    // A document without a root element gives -2.
    if (!xml)
        return -1;
    xmlNodePtr root = xml.root();
    if (!root)
        return -2;
    // TipoDocumento must be a text element holding an integer once trimmed: "4" passes, while "4a"
    // or an empty element gives -6. tipo_doc is assigned even when the check fails.
    xmlNodePtr n = hijo(root, "TipoDocumento");
    bool numero = false;
    tipo_doc = XmlNodeText(n).trimmed().toInt(&numero);
    if (!XmlIsTextElement(n) || !numero)
        return -6;
    n = hijo(root, "IdDocumento");
    if (!XmlIsTextElement(n))
        return -7;
    nro_doc = XmlNodeText(n).trimmed();
    // The exchange code gives -3 when the element is missing and -4 when it is not a text element.
    // It is stored in upper case, so "manif" and "MANIF" find the same wsintercambio row.
    n = hijo(root, "CodigoIntercambio");
    if (!n)
        return -3;
    if (!XmlIsTextElement(n))
        return -4;
    Intercambio = XmlNodeText(n).trimmed().toUpper();
    log << QStringLiteral("paso 2 ") + transcurrido(t);

    // The sender is whoever holds the key of the certificate the message carries, once the
    // message's signature verifies with it and that certificate is genuine and meant for
    // signing: anyone can make a certificate with a given serial, only an authority the relay
    // was told to trust vouches for it.
    cert = TX509Signer::X509CertOnXml(root);
    if (!cert || !TX509Signer::VerifyRootSignature(bytes, cert->Cert()).isEmpty() ||
        !WhyNotTrustedSigner(cert->Cert(), confianza()).isEmpty()) {
        cert.reset();
        return -9;
    }
    log << QStringLiteral("paso 3 ") + transcurrido(t);

    // Nothing is written until the message is accepted: a refused one leaves every row as it
    // was. The declarant's row for this exchange is the one used from here on: its id, its
    // PFX and its expiry (another exchange's row may carry the same serial).
    codintercambio = doy_codigo_intercambio(Intercambio);
    const FilaDeclarante decla = fila_del_declarante(tipo_doc, nro_doc, codintercambio);
    if (!decla.existe)
        return -10;
    // A text of the row that is not read whole would be taken for another: the declarant's
    // serial for a shorter one, its PFX for another file, the PFX's password for a shorter one
    // that may open it, its issuer for another name.
    if (decla.columnaConNulo) {
        motivo_rechazo =
            motivo_con_nulo(QStringLiteral("wsdeclarantes"), decla.id, decla.columnaConNulo);
        if (qstrcmp(decla.columnaConNulo, "certserial") == 0)
            return -11;
        if (qstrcmp(decla.columnaConNulo, "pfxfile") == 0 ||
            qstrcmp(decla.columnaConNulo, "pfxpass") == 0)
            return -14;
        cert.reset();
        return -9;
    }
    log << QStringLiteral("paso 4 ") + transcurrido(t);
    sn_mensaje = cert->SerialNumber();
    sn_decla = decla.serial;
    log << QStringLiteral("paso 5 ") + transcurrido(t);
    // decla.serial was trimmed when it was read, so a serial of blanks only counts as empty and
    // gives -11.
    if (sn_decla.isEmpty())
        return -11;
    coddecla = decla.id;
    // A serial is unique only under its issuer: a row that names an issuer matches only a
    // certificate from that issuer.
    bool otroEmisor = false;
    // These are the client rows with the message's serial, the ones naming this certificate's
    // issuer first. A registration that cannot be read sets motivo_rechazo, and that refuses the
    // message with -9 even when other rows match.
    const QList<int> clientes =
        filas_del_certificado(QStringLiteral("wsclientes"), sn_mensaje, cert->Cert(), &otroEmisor);
    if (!motivo_rechazo.isEmpty()) {
        cert.reset();
        return -9;
    }
    // codcliente is 0 when no client row matches. That 0 is then searched in wsautorizaciones and
    // stored in mensajes.
    codcliente = clientes.isEmpty() ? 0 : clientes.first();
    // Serials are compared here as exact text, while the PFX check below ignores case. Any
    // difference means a client signs on the declarant's behalf.
    const bool firmaCliente = sn_mensaje != sn_decla;
    // If a client's serial is registered only under other issuers, the certificate is a different
    // one and gets -9. With no client row at all, the check goes on to the authorization with
    // client 0. When the declarant signs itself, a registered issuer must match the message
    // certificate; a blank registration accepts any issuer that CA_FILE trusts.
    if (firmaCliente) {
        if (clientes.isEmpty() && otroEmisor) {
            cert.reset();
            return -9;
        }
        // -12 when wsautorizaciones has no row for this declarant, client and exchange. Otherwise
        // its tipo_firmado later decides in SignDae whether the relay signs again.
        if (!cliente_habilitado_para_mensaje(coddecla, codcliente, codintercambio))
            return -12;
        tipo_de_firma = tipo_de_firmado(coddecla, codcliente, codintercambio);
    } else if (IssuerRegistered(decla.emisor) &&
               !emisor_de_la_fila(QStringLiteral("wsdeclarantes"), decla.id, decla.emisor,
                                  cert->Cert())) {
        cert.reset();
        return -9;
    }
    log << QStringLiteral("paso 6 ") + transcurrido(t);
    // The declarant's own certificate, where its row names one, is the declarant: a message
    // with the declarant's serial must carry that very certificate, and when it cannot be
    // opened nothing tells the declarant from a certificate that repeats its serial. The PFX
    // must hold the row's certificate: another's would sign on this declarant's behalf and
    // give the row another certificate's expiry.
    const QString pfxPath = RelayRoot() + QStringLiteral("/cert/") + decla.pfxfile;
    const bool conPfx = !decla.pfxfile.trimmed().isEmpty();
    TX509Certificate delPfx;
    // A client signature always needs the declarant's PFX, since SignDae signs with it. The
    // declarant's own signature needs it only when the row names one. A bad name, a PFX that does
    // not load, a serial that differs even ignoring case, or another issuer each give -14.
    if (firmaCliente || conPfx) {
        if (!nombreSimple(decla.pfxfile) || !delPfx.LoadFromPfx(pfxPath, decla.pfxpass) ||
            delPfx.SerialNumber().compare(decla.serial, Qt::CaseInsensitive) != 0 ||
            (IssuerRegistered(decla.emisor) &&
             !emisor_de_la_fila(QStringLiteral("wsdeclarantes"), decla.id, decla.emisor,
                                delPfx.Cert())))
            return -14;
    }
    // When the declarant signs itself and has a PFX on file, the message must carry that very
    // certificate, not just one with the same serial and issuer. Otherwise the answer is -9.
    if (!firmaCliente && conPfx && !SameCertificate(delPfx.Cert(), cert->Cert())) {
        cert.reset();
        return -9;
    }
    // Every row whose expiry this message sets is known before anything is written.
    X509* delDeclarante = firmaCliente ? delPfx.Cert() : cert->Cert();
    // An unreadable issuer in any declarant row with this serial refuses the message. A client
    // signature gets -14, because the certificate at stake is the PFX's; otherwise the answer is
    // -9.
    const QList<int> declarantes =
        filas_del_certificado(QStringLiteral("wsdeclarantes"), sn_decla, delDeclarante);
    if (!motivo_rechazo.isEmpty()) {
        if (firmaCliente)
            return -14;
        cert.reset();
        return -9;
    }
    // certDecla receives the PFX certificate only for a client signature. SignDae signs with it.
    if (firmaCliente)
        certDecla = std::move(delPfx);
    {
        // Both expiry updates run in one transaction, and commit is reached only when both return.
        DBTransaction tr(&base);
        seteo_vencimiento_de(QStringLiteral("wsclientes"), clientes, cert->ValidTo());
        seteo_vencimiento_de(QStringLiteral("wsdeclarantes"), declarantes,
                             firmaCliente ? certDecla.ValidTo() : cert->ValidTo());
        tr.commit();
    }
    log << QStringLiteral("paso 7 ") + transcurrido(t);
    return 0;
}

// Takes the row with the lowest id for this document and exchange. The texts are kept as read;
// only the serial is trimmed.
TSoapDNA::FilaDeclarante TSoapDNA::fila_del_declarante(int tipoDoc, const QString& nroDoc,
                                                       int intercambio) {
    TQelQuery& q = consulta();
    q.Abro({QStringLiteral("select *") +
                nulosDe(q, {"certserial", "pfxfile", "pfxpass", kColumnaEmisor}) +
                QStringLiteral(" from wsdeclarantes"),
            QStringLiteral("where tipo_doc=") + QString::number(tipoDoc),
            QStringLiteral("and nro_doc=") + q.StrQuoted(nroDoc),
            QStringLiteral("and intercambio=") + QString::number(intercambio),
            QStringLiteral("order by id")});
    FilaDeclarante fila;
    // Without a row, existe stays false and every other field keeps its default.
    if (q.GetEof())
        return fila;
    fila.existe = true;
    fila.id = q.FieldByName(QStringLiteral("id")).AsInteger();
    // The serial is checked for a NUL on the text as read, before it is trimmed.
    const QString serial = q.FieldByName(QStringLiteral("certserial")).AsString();
    fila.serial = serial.trimmed();
    fila.pfxfile = q.FieldByName(QStringLiteral("pfxfile")).AsString();
    fila.pfxpass = q.FieldByName(QStringLiteral("pfxpass")).AsString();
    fila.emisor = q.FieldByName(QLatin1String(kColumnaEmisor)).AsString();
    using Leido = std::pair<const char*, const QString*>;
    // Only the first column with a NUL is recorded, in the order listed. A row with NULs in both
    // its serial and its issuer reports the serial.
    for (const auto& [columna, leido] :
         {Leido{"certserial", &serial}, Leido{"pfxfile", &fila.pfxfile},
          Leido{"pfxpass", &fila.pfxpass}, Leido{kColumnaEmisor, &fila.emisor}})
        if (!fila.columnaConNulo && conNulo(q, columna, *leido))
            fila.columnaConNulo = columna;
    // Closing the query frees the shared connection's query for the next lookup.
    q.SetActive(false);
    return fila;
}

// Matches certserial as exact text. Rows naming this issuer come first and rows naming none
// follow; rows naming another issuer are left out and only flagged. For example, rows 3 (no
// issuer), 5 (this issuer) and 7 (another issuer) give [5, 3] with otroEmisor true.
QList<int> TSoapDNA::filas_del_certificado(const QString& tabla, const QString& serial, X509* cert,
                                           bool* otroEmisor) {
    TQelQuery& q = consulta();
    q.Abro({QStringLiteral("select id, ") + QLatin1String(kColumnaEmisor) +
                QStringLiteral(" as emisor") + nulosDe(q, {kColumnaEmisor}) +
                QStringLiteral(" from ") + tabla,
            QStringLiteral("where certserial=") + q.StrQuoted(serial),
            QStringLiteral("order by id")});
    // A row that names this issuer comes before one that names none.
    QList<int> conEmisor, sinEmisor;
    bool otro = false;
    for (; !q.GetEof(); q.Next()) {
        const QString emisor = q.FieldByName(QStringLiteral("emisor")).AsString();
        const int id = q.FieldByName(QStringLiteral("id")).AsInteger();
        // A row whose issuer holds a NUL is counted as another issuer and not returned. Only the
        // first such reason is kept.
        if (conNulo(q, kColumnaEmisor, emisor)) {
            if (motivo_rechazo.isEmpty())
                motivo_rechazo = motivo_con_nulo(tabla, id, kColumnaEmisor);
            otro = true;
        } else if (!IssuerRegistered(emisor))
            sinEmisor << id;
        else if (emisor_de_la_fila(tabla, id, emisor, cert))
            conEmisor << id;
        else
            otro = true;
    }
    q.SetActive(false);
    if (otroEmisor)
        *otroEmisor = otro;
    return conEmisor + sinEmisor;
}

// True only when the registration fits its column and IssuerIs matches. On false, a reason is
// recorded only when the text could not be read as a name (porque set), not when it reads as
// another issuer's name. Any earlier reason is kept.
bool TSoapDNA::emisor_de_la_fila(const QString& tabla, int id, const QString& registrado,
                                 X509* cert) {
    // No longer registration fits its column: one that is longer was not stored as the column
    // keeps it (an engine that does not hold a text to its column's length), and is not read.
    const qsizetype largo = registrado.toUcs4().size();
    QString porque;
    if (largo > kLargoEmisor)
        porque = QStringLiteral("tiene %1 caracteres, más de los %2 de su columna")
                     .arg(largo)
                     .arg(kLargoEmisor);
    else if (IssuerIs(cert, registrado, &porque))
        return true;
    // An empty porque means IssuerIs read a valid name of a different issuer. That is a mismatch,
    // not a registration error, so no reason is given.
    if (!porque.isEmpty() && motivo_rechazo.isEmpty())
        motivo_rechazo =
            QStringLiteral("El emisor registrado en %1 (id %2), «%3», no es un nombre X.509: %4. "
                           "Regístrelo como lo escribe openssl x509 -in CERTIFICADO -noout "
                           "-issuer.")
                .arg(tabla, QString::number(id), citado(registrado), porque);
    return false;
}

void TSoapDNA::seteo_vencimiento_de(const QString& tabla, const QList<int>& ids,
                                    const QDateTime& vence) {
    // Only the rows of this certificate: a row with the same serial from another issuer is
    // another certificate.
    if (ids.isEmpty())
        return;
    QStringList lista;
    for (const int id : ids)
        lista << QString::number(id);
    TQelQuery& q = consulta();
    q.Ejecuto({QStringLiteral("update ") + tabla + QStringLiteral(" set vencimiento=") +
                   q.StrQuoted(vence.toString(QStringLiteral("yyyyMMdd"))),
               QStringLiteral("where id in (") + lista.join(QLatin1Char(',')) + QLatin1Char(')')});
}

// Answers a status inside a fixed envelope with Tipo S and Codigo "I" plus the absolute status in
// three digits: -14 gives "I014" and 0 gives "I000". An unknown status gives an empty string.
// Values from the message or the database pass through xe; fixed texts are written as they are.
QString TSoapDNA::XmlError(int status) const {
    const auto linea = [](const QString& tag, const QString& value) {
        return QLatin1Char('<') + tag + QLatin1Char('>') + xe(value) + QStringLiteral("</") + tag +
               QLatin1Char('>');
    };
    // documento is escaped here, so it is joined straight into markup below.
    const QString documento = xe(QString::number(tipo_doc)) + QStringLiteral(" - ") + xe(nro_doc);
    QStringList lines;
    switch (status) {
    case 0:
        // An accepted message reports the serials and common names of the message certificate and
        // of certDecla. certDecla is set by GetXmlStatus only for a client signature.
        lines << linea(QStringLiteral("Serial"), cert ? cert->SerialNumber() : QString())
              << linea(QStringLiteral("CN"), cert ? cert->Subject().CommonName : QString())
              << linea(QStringLiteral("SerialDec"), certDecla.SerialNumber())
              << linea(QStringLiteral("CNDec"), certDecla.Subject().CommonName);
        break;
    case -1:
        lines << QStringLiteral("<Descripcion>Xml no tiene elemento de nivel 0</Descripcion>")
              << linea(QStringLiteral("Descripcion1"), _dae);
        break;
    case -2:
        lines << QStringLiteral("<Descripcion>No hay Root</Descripcion>");
        break;
    case -3:
        lines << QStringLiteral(
            "<Descripcion>No se encontro tag de Codigo de Intercambio</Descripcion>");
        break;
    case -4:
        lines << QStringLiteral("<Descripcion>Tag de Codigo de Intercambio vacio</Descripcion>");
        break;
    case -5:
        lines << linea(QStringLiteral("Intercambio"), Intercambio)
              << QStringLiteral("<Detalle>No hay definicion del WSDL</Detalle>")
              << linea(QStringLiteral("Direccion"), Datos.direccion)
              << linea(QStringLiteral("Aplicacion"), Datos.aplicacion)
              << linea(QStringLiteral("Wsdl"), Datos.wsdl)
              << linea(QStringLiteral("Service"), Datos.Service)
              << linea(QStringLiteral("Port"), Datos.Port);
        break;
    case -6:
        lines << QStringLiteral(
            "<Descripcion>No se encontro Tipo de Documento del Declarante</Descripcion>");
        break;
    case -7:
        lines << QStringLiteral(
            "<Descripcion>No se encontro Nro de Documento del Declarante</Descripcion>");
        break;
    case -8:
        lines << QStringLiteral("<Descripcion>Declarante sin categoria. ") + documento +
                     QStringLiteral("</Descripcion>");
        break;
    case -9:
        lines << QStringLiteral(
            "<Descripcion>No hay Certificado en Xml de Declaracion</Descripcion>");
        break;
    case -10:
        lines << QStringLiteral("<Descripcion>Declarante No habilitado para ") + xe(Intercambio) +
                     QStringLiteral(" o no vigente. ") + documento +
                     QStringLiteral("</Descripcion>");
        break;
    case -11:
        lines << QStringLiteral(
                     "<Descripcion>Declarante sin Serial del Certificado o no vigente. ") +
                     documento + QStringLiteral("</Descripcion>");
        break;
    case -12:
        lines << QStringLiteral("<Descripcion>Cliente no habilitado por Declarante para "
                                "Intercambio</Descripcion>")
              << QStringLiteral("<Detalle>Id Declarante: %1 Cliente: %2 Intercambio: %3</Detalle>")
                     .arg(coddecla)
                     .arg(codcliente)
                     .arg(codintercambio);
        break;
    case -13:
        // -13 reports certDecla's common name and the step log, joined with CRLF.
        lines << linea(QStringLiteral("Descripcion"), certDecla.Subject().CommonName)
              << linea(QStringLiteral("Log"), log.join(QStringLiteral("\r\n")));
        break;
    case -14:
        lines << QStringLiteral("<Descripcion>No encontro el certificado. Serial:") + xe(sn_decla) +
                     QStringLiteral("</Descripcion>")
              << QStringLiteral("<Detalle></Detalle>");
        break;
    case -15:
        lines << QStringLiteral(
                     "<Descripcion>No encontro el certificado PFX del Declarante. Serial:") +
                     xe(sn_decla) + QStringLiteral("</Descripcion>")
              << QStringLiteral("<Detalle></Detalle>");
        break;
    case -16:
        lines << QStringLiteral("<Descripcion>Error en el request de Aduana</Descripcion>")
              << QStringLiteral("<Log></Log>");
        break;
    default:
        return QString();
    }
    QStringList all{
        QStringLiteral("<?xml version = \"1.0\" encoding = \"ISO-8859-1\"?>"),
        QStringLiteral("<DAERespuesta>"),
        QStringLiteral("<Respuestas>"),
        QStringLiteral("<Respuesta>"),
        QStringLiteral("<Tipo>S</Tipo>"),
        QStringLiteral("<Codigo>I%1</Codigo>").arg(qAbs(status), 3, 10, QLatin1Char('0'))};
    all << lines << QStringLiteral("</Respuesta>") << QStringLiteral("</Respuestas>")
        << QStringLiteral("</DAERespuesta>");
    // Every line, the last one included, ends with CRLF.
    return all.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// Only tells whether some row exists for the document and exchange; the row is not read.
bool TSoapDNA::declarante_habilitado_para_intercambio(int tipoDoc, const QString& nroDoc,
                                                      int intercambio) {
    TQelQuery& q = consulta();
    q.Abro({QStringLiteral("select * from wsdeclarantes"),
            QStringLiteral("where tipo_doc=") + QString::number(tipoDoc),
            QStringLiteral("and nro_doc=") + q.StrQuoted(nroDoc),
            QStringLiteral("and intercambio=") + QString::number(intercambio)});
    return !q.GetEof();
}

// Gives the trimmed serial, or an empty string when no row matches.
QString TSoapDNA::serial_del_declarante(int tipoDoc, const QString& nroDoc, int intercambio) {
    TQelQuery& q = consulta();
    q.Abro({QStringLiteral("select * from wsdeclarantes"),
            QStringLiteral("where tipo_doc=") + QString::number(tipoDoc),
            QStringLiteral("and nro_doc=") + q.StrQuoted(nroDoc),
            QStringLiteral("and intercambio=") + QString::number(intercambio)});
    return q.GetEof() ? QString()
                      : q.FieldByName(QStringLiteral("certserial")).AsString().trimmed();
}

// Matches the serial as exact text and gives 0 when no declarant row has it.
int TSoapDNA::codigo_de_declarante_por_serial(const QString& serial) {
    TQelQuery& q = consulta();
    q.Abro({QStringLiteral("select id from wsdeclarantes"),
            QStringLiteral("where certserial=") + q.StrQuoted(serial)});
    return q.GetEof() ? 0 : q.FieldByName(QStringLiteral("id")).AsInteger();
}

// Matches the serial as exact text and gives 0 when no client row has it.
int TSoapDNA::codigo_de_cliente_por_serial(const QString& serial) {
    TQelQuery& q = consulta();
    q.Abro({QStringLiteral("select id from wsclientes"),
            QStringLiteral("where certserial=") + q.StrQuoted(serial)});
    return q.GetEof() ? 0 : q.FieldByName(QStringLiteral("id")).AsInteger();
}

bool TSoapDNA::cliente_habilitado_para_mensaje(int declarante, int cliente, int intercambio) {
    TQelQuery& q = consulta();
    q.Abro({QStringLiteral("select * from wsautorizaciones"),
            QStringLiteral("where iddeclarante=") + QString::number(declarante),
            QStringLiteral("and idcliente=") + QString::number(cliente),
            QStringLiteral("and intercambio=") + QString::number(intercambio)});
    return !q.GetEof();
}

// Gives 0 when there is no authorization row. SignDae takes the value 1 to mean that the relay
// does not sign.
int TSoapDNA::tipo_de_firmado(int declarante, int cliente, int intercambio) {
    TQelQuery& q = consulta();
    q.Abro({QStringLiteral("select * from wsautorizaciones"),
            QStringLiteral("where iddeclarante=") + QString::number(declarante),
            QStringLiteral("and idcliente=") + QString::number(cliente),
            QStringLiteral("and intercambio=") + QString::number(intercambio)});
    return q.GetEof() ? 0 : q.FieldByName(QStringLiteral("tipo_firmado")).AsInteger();
}

// Gives an empty string for an unknown declarant id.
QString TSoapDNA::doy_pfxfile_decla(int declarante) {
    TQelQuery& q = consulta();
    q.Abro({QStringLiteral("select pfxfile from wsdeclarantes"),
            QStringLiteral("where id=") + QString::number(declarante)});
    return q.GetEof() ? QString() : q.FieldByName(QStringLiteral("pfxfile")).AsString();
}

// Gives an empty string for an unknown declarant id.
QString TSoapDNA::doy_pfxpass_decla(int declarante) {
    TQelQuery& q = consulta();
    q.Abro({QStringLiteral("select pfxpass from wsdeclarantes"),
            QStringLiteral("where id=") + QString::number(declarante)});
    return q.GetEof() ? QString() : q.FieldByName(QStringLiteral("pfxpass")).AsString();
}

// Compares the name exactly; GetXmlStatus passes it in upper case.
int TSoapDNA::doy_codigo_intercambio(const QString& nombre) {
    TQelQuery& q = consulta();
    q.Abro({QStringLiteral("select id from wsintercambio"),
            QStringLiteral("where nombre=") + q.StrQuoted(nombre)});
    return q.GetEof() ? 0 : q.FieldByName(QStringLiteral("id")).AsInteger();
}

void TSoapDNA::seteo_vencimiento_certificado(int tipo, const QString& serial,
                                             const QDateTime& vence) {
    // tipo 1 means declarants and 2 means clients; any other value returns without writing. Every
    // row with this serial is updated, whatever its issuer.
    const QString tabla = tipo == 1   ? QStringLiteral("wsdeclarantes")
                          : tipo == 2 ? QStringLiteral("wsclientes")
                                      : QString();
    if (tabla.isEmpty())
        return;
    TQelQuery& q = consulta();
    q.Ejecuto({QStringLiteral("update ") + tabla + QStringLiteral(" set vencimiento=") +
                   q.StrQuoted(vence.toString(QStringLiteral("yyyyMMdd"))),
               QStringLiteral("where certserial=") + q.StrQuoted(serial)});
}

// Only rows with tipo_doc 4 are searched. When none matches, pfxFile and pfxPass are left as the
// caller passed them.
void TSoapDNA::Get_Certificate_Data(const QString& rut, QString& pfxFile, QString& pfxPass) {
    TQelQuery& q = consulta();
    q.Abro({QStringLiteral("select * from wsdeclarantes where"), QStringLiteral("tipo_doc=4"),
            QStringLiteral("and nro_doc=") + q.StrQuoted(rut)});
    if (q.GetEof())
        return;
    pfxFile = q.FieldByName(QStringLiteral("PfxFile")).AsString();
    pfxPass = q.FieldByName(QStringLiteral("Pfxpass")).AsString();
}

int TSoapDNA::GetIdMensaje(const QString& hash, int tipoIntercambio) {
    TQelQuery& q = consulta();
    const QString fecha = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    // Several relay processes number messages at once, and a row lock alone would have the
    // server break their deadlocks over the last row: one number taker at a time, by a lock
    // that every connection to the server sees. The number is taken inside the transaction
    // that inserts it, so that the id given back is the one of the row inserted, even for the
    // same message twice in a second.
    const TDialectoSQL dialecto = q.Dialecto();
    // The named lock is declared before the transaction, so it is released only after the
    // transaction has ended, committed or not. The number is max plus one: with 41 as the highest
    // id, the new row gets 42.
    const TBloqueoConNombre numeracion(
        &base, QStringLiteral("mensajes"), 60,
        QStringLiteral(
            "No se pudo numerar el mensaje: otro proceso del relay tiene tomada la numeración"));
    DBTransaction tr(&base);
    q.Abro({QStringLiteral("select max(id) as maximo from mensajes") + dialecto.paraActualizar()});
    const int id = (q.GetEof() ? 0 : q.FieldByName(QStringLiteral("maximo")).AsInteger()) + 1;
    q.SetActive(false);
    // The row takes coddecla and codcliente from GetXmlStatus and userdna and passdna from
    // setSoapuserPass. Those must have run for this message first.
    q.Ejecuto({QStringLiteral("insert into mensajes "
                              "(id,hash,fecha,declarante,cliente,intercambio,userdna,passdna) "
                              "values (") +
               QString::number(id) + QLatin1Char(',') + q.StrQuoted(hash) + QLatin1Char(',') +
               q.StrQuoted(fecha) + QLatin1Char(',') + QString::number(coddecla) +
               QLatin1Char(',') + QString::number(codcliente) + QLatin1Char(',') +
               QString::number(tipoIntercambio) + QLatin1Char(',') + q.StrQuoted(userdna) +
               QLatin1Char(',') + q.StrQuoted(passdna) + QLatin1Char(')')});
    tr.commit();
    return id;
}

QString TSoapDNA::RelayRoot() {
    // A non-blank DIR_SOAPDNA setting wins. Otherwise the root is a fixed subfolder of the
    // platform's generic data location.
    const QString setting = Registro::readProgramString(QStringLiteral("DIR_SOAPDNA")).trimmed();
    if (!setting.isEmpty())
        return setting;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Veltrano/soapdna");
}

QString TSoapDNA::DayFolder(const QString& tipo) {
    // tipo must be a simple name. The result is root/tipo/ followed by today's local date as
    // yyyyMMdd.
    if (!nombreSimple(tipo))
        throw EExchangeError(QStringLiteral("Tipo de mensaje no válido para un archivo: ") + tipo);
    return RelayRoot() + QLatin1Char('/') + tipo + QLatin1Char('/') +
           QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
}

QString TSoapDNA::carpetaDelMensaje(const QString& tipo, bool creoTipo) {
    // Every folder from the root down is a folder of its own, never a link: a link would have
    // the relay write its messages wherever the link points.
    const QString day = DayFolder(tipo);
    // path() drops the last component, leaving root/tipo.
    const QString typeFolder = QFileInfo(day).path();
    QString error;
    // With creoTipo, the root and the type folder are made if needed; without it, both must
    // already exist as real folders. If the day folder cannot be made, the message goes into the
    // type folder itself.
    const bool ok =
        creoTipo ? privado::carpeta(RelayRoot(), &error) && privado::carpeta(typeFolder, &error)
                 : carpetaExistente(RelayRoot(), &error) && carpetaExistente(typeFolder, &error);
    if (!ok)
        throw EExchangeError(error);
    return privado::carpeta(day) ? day : typeFolder;
}

QString TSoapDNA::MessageFileName(const QString& direction, int id) {
    // The id is zero-padded to 14 digits after the direction: "IN" with id 42 gives
    // "IN00000000000042.xml".
    return direction + QStringLiteral("%1.xml").arg(id, 14, 10, QLatin1Char('0'));
}

void TSoapDNA::salvo_archivo_in(const QString& mensaje, const QString& tipo) {
    const QString text = textoEntrante(mensaje);
    // The folders are made ready before a number is taken. GetIdMensaje inserts the message row
    // and gives its id, and the hash is taken over the decoded text.
    const QString folder = carpetaDelMensaje(tipo, true);
    id_mensaje = GetIdMensaje(sha1ENC(text), doy_tipo_intercambio(tipo));
    escriboMensaje(folder + QLatin1Char('/') + MessageFileName(QStringLiteral("IN"), id_mensaje),
                   lineasAnsi({text}));
}

void TSoapDNA::salvo_archivo_out(const QString& text, const QString& tipo) {
    // Uses id_mensaje of the incoming message, so the answer file is "OU" with the same number.
    // The root and type folders must already exist.
    escriboMensaje(carpetaDelMensaje(tipo, false) + QLatin1Char('/') +
                       MessageFileName(QStringLiteral("OU"), id_mensaje),
                   lineasAnsi({text}));
}

void TSoapDNA::salvo_archivo_in_DNA(const QStringList& lines, const QString& tipo) {
    const QString day = DayFolder(tipo);
    QString error;
    // Here the day folder must also exist already; nothing is created.
    if (!carpetaExistente(RelayRoot(), &error) ||
        !carpetaExistente(QFileInfo(day).path(), &error) || !carpetaExistente(day, &error))
        throw EExchangeError(error);
    escriboMensaje(day + QLatin1Char('/') + MessageFileName(QStringLiteral("IN"), id_mensaje),
                   lineasAnsi(lines));
}

QString TSoapDNA::SignDae(const QString& declaracion) {
    const QString text = textoEntrante(declaracion);
    // Returns the text unsigned when the declarant signed itself (equal serials) or when the
    // authorization's tipo_firmado is 1. Otherwise it signs with certDecla and adds the
    // certificate. This relies on GetXmlStatus having run for this message.
    if (sn_mensaje == sn_decla || tipo_de_firma == 1)
        return text;
    Sign.AssignX509Certificate(&certDecla, true, false);
    Sign.setAddX509Certificate(true);
    const QString withDeclaration =
        text.startsWith(QLatin1String("<?xml"))
            ? text
            : QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") + text;
    QString why;
    xml = XmlDoc::parse(withDeclaration.toLatin1(), &why);
    if (!xml)
        throw ESignError(QStringLiteral("La declaración no es XML válido: ") + why);
    return Sign.SignXml(xml.doc());
}

QString TSoapDNA::ExtractResponse(const QString& source) {
    QString text = source;
    // Tabs and line breaks are removed everywhere, values included, so indentation cannot become
    // the first child at any level of the chain below.
    text.remove(QLatin1Char('\t')).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    xml = XmlDoc::parse(text.toUtf8());
    if (!xml)
        return QStringLiteral("error");
    xmlNodePtr body = nullptr;
    for (xmlNodePtr c = xml.root()->children; c && !body; c = c->next)
        if (c->type == XML_ELEMENT_NODE && XmlNodeName(c) == QLatin1String("SOAP-ENV:Body"))
            body = c;
    // Goes from Body through its first child and that child's first child, such as Body/Resp/Out,
    // to the node below. A parse failure gives "error", and a chain that ends early gives an empty
    // string.
    xmlNodePtr n = primerHijo(primerHijo(primerHijo(body)));
    if (!n)
        return QString();
    // The content of a text or CDATA node is read directly; an element gives its text through
    // XmlNodeText.
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
        xmlChar* content = xmlNodeGetContent(n);
        const QString out = QString::fromUtf8(reinterpret_cast<const char*>(content));
        xmlFree(content);
        return out;
    }
    return XmlNodeText(n);
}

int TSoapDNA::doy_tipo_intercambio(const QString& tipo) {
    static const char* const kTipos[] = {"VIAJES",   "FACTURAS",  "SOBRE",     "RELIQUIDACION",
                                         "STOCK",    "ORIGEN",    "MS",        "MANIF",
                                         "IMAGEN",   "CONSOLIDA", "CONVALIDA", "DECRETO",
                                         "TELEDESP", "COURIER",   "AMPARO"};
    // Returns the position in kTipos plus one, ignoring case, so "manif" gives 8. An unknown type
    // gives 0.
    const QString t = tipo.toUpper();
    for (int i = 0; i < int(std::size(kTipos)); ++i)
        if (t == QLatin1String(kTipos[i]))
            return i + 1;
    return 0;
}

QString TSoapDNA::GetTestFile(const QString& file) const {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw EExchangeError(QStringLiteral("No se pudo leer el archivo ") + file);
    // CRLF and lone CR both become LF, and one trailing empty line is dropped. "a\r\nb\r\n" gives
    // the lines a and b, which are rewritten with CRLF and encoded with enc.
    QString text = QString::fromLatin1(f.readAll());
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return enc.Encode(lineasAnsi(lines));
}

void TSoapDNA::setSoapuserPass(TSoapCliente& soap, const TWebRequest* request) {
    userdna.clear();
    if (request) {
        // When the Authorization scheme is Basic, in any letter case, its second field is decoded
        // with dec and split at ':' into user and password. Otherwise, or when no user comes out
        // of it, aduana.ini CONFIGSOAP USER and PASS are used.
        const QString auth = QString::fromLatin1(request->Authorization);
        if (saco_campo(auth, 1, QLatin1Char(' '), QLatin1Char(' '), true).toUpper() ==
            QLatin1String("BASIC")) {
            const QString plain = QString::fromLatin1(
                dec.DecodeBytes(saco_campo(auth, 2, QLatin1Char(' '), QLatin1Char(' '), true)));
            userdna = saco_campo(plain, 1, QLatin1Char(':'), QLatin1Char(' '), true);
            passdna = saco_campo(plain, 2, QLatin1Char(':'), QLatin1Char(' '), true);
        }
    }
    if (userdna.isEmpty()) {
        userdna = get_ini(QStringLiteral("aduana.ini"), QStringLiteral("CONFIGSOAP"),
                          QStringLiteral("USER"));
        passdna = get_ini(QStringLiteral("aduana.ini"), QStringLiteral("CONFIGSOAP"),
                          QStringLiteral("PASS"));
    }
    soap.UserName = userdna;
    soap.Password = passdna;
    pag.SetDnaPass(userdna, passdna);
    // userok is true only when fetching the WSDL address, without its query part, returns a SOAP
    // envelope. An empty address gives false.
    const QString wsdl = soap.WSDLLocation.section(QLatin1Char('?'), 0, 0);
    QString answer;
    if (!wsdl.isEmpty())
        answer = pag.Get(wsdl);
    userok = answer.toUpper().contains(QLatin1String("SOAP-ENV:ENVELOPE"));
}

void TSoapDNA::ConfigRequest(const QString& Request, QByteArray& stream) {
    QString text = QString::fromLatin1(stream);
    // With Request "Ws1", "<Execute xmlns=" becomes "<m:Ws1.Execute xmlns:m=" and In_ becomes
    // m:In. All CR and LF characters are removed afterwards, the ones just inserted included, and
    // a single CRLF is added at the end.
    text.replace(QLatin1String("<Execute xmlns="),
                 QStringLiteral("\r        <m:") + Request + QStringLiteral(".Execute xmlns:m="));
    text.replace(QLatin1String("<In_>"), QStringLiteral("\r            <m:In>"));
    text.replace(QLatin1String("</In_>"), QLatin1String("</m:In>"));
    text.replace(QLatin1String("</Execute>"),
                 QStringLiteral("</m:") + Request + QStringLiteral(".Execute>"));
    text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    stream = text.toLatin1() + "\r\n";
}
