#include "CamposEscritos.h"

#include "Funciones.h"

#include "ListViewEx.h"
#include "ob_Amparo.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolTip>
#include <QTreeWidget>
#include <QVariant>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

bool esDigito(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

double valor_numerico(const QString& texto) {
    qsizetype i = 0;
    while (i < texto.size() && texto.at(i) == QLatin1Char(' '))
        ++i;
    const qsizetype inicio = i;
    if (i < texto.size() && (texto.at(i) == QLatin1Char('-') || texto.at(i) == QLatin1Char('+')))
        ++i;
    qsizetype digitos = 0;
    for (; i < texto.size() && esDigito(texto.at(i)); ++i)
        ++digitos;
    if (i < texto.size() && texto.at(i) == QLatin1Char('.')) {
        ++i;
        for (; i < texto.size() && esDigito(texto.at(i)); ++i)
            ++digitos;
    }
    if (digitos == 0)
        return 0;
    bool ok = false;
    const double v = texto.mid(inicio, i - inicio).toDouble(&ok);
    return ok ? v : 0;
}

int valor_entero(const QString& texto) {
    return static_cast<int>(entero_al_comienzo(texto, std::numeric_limits<int>::max()));
}

qint64 valor_entero_largo(const QString& texto) {
    return entero_al_comienzo(texto);
}

QDate fecha_escrita(const QString& texto) {
    return QDate::fromString(texto, QLatin1String(ShortDateFormat));
}

bool fecha_valida(const QDate& d) {
    return d.isValid() && d > QDate(1899, 12, 30);
}

QString fecha_mostrada(const QDate& d) {
    return fecha_valida(d) ? d.toString(QLatin1String(ShortDateFormat)) : QString();
}

bool entero_positivo(const QString& texto, qint64* numero) {
    if (texto.isEmpty())
        return false;
    for (const QChar c : texto)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    bool ok = false;
    const qint64 n = texto.toLongLong(&ok, 10);
    if (!ok || n <= 0)
        return false;
    *numero = n;
    return true;
}

namespace {

// Notes whether the last text it judged was refused, so that the edit can say why at the
// field when it drops what the user typed or pasted: a number edit that drops a character in
// silence turns "1.234,50" into 1.2345 without a word.
class TValidadorConAviso : public QRegularExpressionValidator {
public:
    TValidadorConAviso(const QString& patron, QObject* parent)
        : QRegularExpressionValidator(QRegularExpression(patron), parent) {}
    State validate(QString& input, int& pos) const override {
        const State s = QRegularExpressionValidator::validate(input, pos);
        m_rechazo = s == Invalid;
        return s;
    }
    // Whether the edit's last refusal was this validator's (and not the length limit's); asked
    // once per refusal.
    bool rechazo() const { return std::exchange(m_rechazo, false); }

private:
    mutable bool m_rechazo = false;
};

void valido_con_aviso(QLineEdit* edit, const QString& patron, const QString& aviso) {
    auto* validador = new TValidadorConAviso(patron, edit);
    edit->setValidator(validador);
    QObject::connect(edit, &QLineEdit::inputRejected, validador, [edit, validador, aviso] {
        if (edit->validator() == validador && validador->rechazo())
            QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())), aviso, edit);
    });
}

} // namespace

const char kAvisoDigitos[] = "Aquí se escriben solo dígitos, sin puntos, comas ni espacios.";
const char kAvisoNumero[] = "El separador decimal es el punto y los miles no se separan: "
                            "escriba 1234.50, no 1.234,50.";
const char kAvisoNumeroConSigno[] = "El separador decimal es el punto y los miles no se separan: "
                                    "escriba 1234.50, no 1.234,50. Un número negativo lleva el "
                                    "signo - delante.";

void solo_digitos(QLineEdit* edit, int digitos, bool blancosDelante) {
    // The length is the edit's limit alone, so that a longer stored number widens it.
    edit->setMaxLength(digitos);
    valido_con_aviso(edit, blancosDelante ? QStringLiteral(" *[0-9]*") : QStringLiteral("[0-9]*"),
                     QString::fromUtf8(kAvisoDigitos));
}

void solo_numero(QLineEdit* edit, bool conSigno) {
    const QString signo = conSigno ? QStringLiteral("[+-]?") : QString();
    valido_con_aviso(edit, QStringLiteral(" *") + signo + QStringLiteral("[0-9]*(\\.[0-9]*)?"),
                     QString::fromUtf8(conSigno ? kAvisoNumeroConSigno : kAvisoNumero));
}

void muestro_guardado(QLineEdit* edit, const QString& valor) {
    static const char* const kLimite = "limiteEscrito";
    QVariant limite = edit->property(kLimite);
    if (!limite.isValid()) {
        limite = edit->maxLength();
        edit->setProperty(kLimite, limite);
        // A widened edit narrows as its text shortens, down to the window's own limit: the
        // stored text may be kept or cut by the user, never lengthened, and what is typed
        // afresh is held to the limit.
        const int propio = limite.toInt();
        QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, propio](const QString& t) {
            const int ancho = std::max(propio, static_cast<int>(t.size()));
            if (ancho < edit->maxLength())
                edit->setMaxLength(ancho);
        });
    }
    edit->setMaxLength(std::max(limite.toInt(), static_cast<int>(valor.size())));
    // setText runs the edit's validator, which may rewrite the text (capitals): what is stored
    // is shown as it is, and only what the user types goes through it.
    const QValidator* validador = edit->validator();
    edit->setValidator(nullptr);
    edit->setText(valor);
    edit->setValidator(validador);
}

void muestro_entero(QLineEdit* edit, const TEnterosGuardados& guardados, const char* columna,
                    int valor, int ancho) {
    muestro_guardado(edit, guardados.muestro(columna, valor).rightJustified(ancho, ' '));
}

void muestro_en_lista(QComboBox* lista, const QString& nombre, const TEnterosGuardados& guardados,
                      const char* columna, int valor) {
    const bool sinNumero = guardados.tiene(columna);
    QString guardado = guardados.de(columna);
    const int i = !sinNumero && !nombre.isEmpty() ? lista->findText(nombre) : -1;
    if (i < 0 && !sinNumero && valor != 0)
        guardado = QString::number(valor);
    lista->setCurrentIndex(i);
    lista->setPlaceholderText(i < 0 ? guardado : QString());
}

QString nombre_en_lista(const QString& nombre, const TEnterosGuardados& guardados,
                        const char* columna, int valor) {
    if (guardados.tiene(columna))
        return guardados.de(columna);
    return nombre.isEmpty() && valor != 0 ? QString::number(valor) : nombre;
}

bool entero_intacto(const QLineEdit* edit, const TEnterosGuardados& guardados,
                    const char* columna) {
    return !edit->isModified() && guardados.tiene(columna);
}

bool entero_intacto(const QComboBox* lista, const TEnterosGuardados& guardados,
                    const char* columna) {
    return lista->currentIndex() < 0 && guardados.tiene(columna);
}

void tomo_entero(bool intacto, int* campo, int valor, TEnterosGuardados* guardados,
                 const char* columna) {
    if (intacto)
        return;
    *campo = valor;
    guardados->olvido(columna);
}

void preparo_lista(QTreeWidget* lista, const QList<int>& caracteres, const QList<int>& elasticas,
                   bool conImagen) {
    lista->setRootIsDecorated(false);
    lista->setSelectionBehavior(QAbstractItemView::SelectRows);
    lista->setSelectionMode(QAbstractItemView::SingleSelection);
    lista->setEditTriggers(QAbstractItemView::NoEditTriggers);
    setupListCells(lista);
    fitColumns(lista, caracteres, elasticas, conImagen);
}
