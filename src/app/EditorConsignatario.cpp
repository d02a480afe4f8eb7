/*
 * Adds or edits the one client or consignee held in _consignatario. The constructor sets up
 * upper-casing on four text fields and loads the document-type and country catalogues. cargo_form
 * then shows the stored client, with the name locked once the client has a code. Leaving the name
 * copies it into an empty company name, and picking the document type with code 0 for a new client
 * fills in the next internal number. "Aceptar" runs guardo through ejecuto_comando: the checks,
 * the duplicate checks, the copy into the client, then the save, accepting only on success.
 */
#include "EditorConsignatario.h"

#include "CamposEscritos.h"
#include "Comando.h"
#include "Funciones.h"
#include "Objetos.h"
#include "ui_EditorConsignatario.h"

#include <QFocusEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QValidator>

namespace {

// Turns every letter into its capital as it is typed or pasted. Letter by letter, so that the
// text keeps its length and the cursor its place.
class TMayusculas : public QValidator {
public:
    using QValidator::QValidator;
    // The result is always Acceptable, so nothing typed is refused, only changed. QChar::toUpper
    // maps one character to one, which keeps the length.
    State validate(QString& input, int&) const override {
        for (QChar& c : input)
            c = c.toUpper();
        return Acceptable;
    }
};

// Selects the entry whose text equals the given one; none when no entry does.
void selecciono(QComboBox* combo, const QString& texto) {
    // Signals are blocked while selecting, so loading a client does not reach the handlers as a
    // change.
    const QSignalBlocker block(combo);
    // An empty text selects nothing rather than an entry with empty text. A text that is not found
    // gives -1 from findText, which also selects nothing.
    combo->setCurrentIndex(texto.isEmpty() ? -1 : combo->findText(texto, Qt::MatchExactly));
}

} // namespace

TfrmAltasConsign::TfrmAltasConsign(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmAltasConsign>()) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    // One validator, owned by the dialog, is shared by all four fields.
    auto* mayusculas = new TMayusculas(this);
    for (QLineEdit* e : {ui->edtNumero, ui->edtNombre, ui->edtDireccion, ui->edtciudad})
        e->setValidator(mayusculas);
    ui->edtNombre->installEventFilter(this);

    // The signal is activated, which only a pick by the user emits, so cargo_form's selection
    // never fills in the number.
    connect(ui->cmbTipoDoc, &QComboBox::activated, this, &TfrmAltasConsign::cmbTipoDocChange);
    connect(ui->btnAceptar, &QPushButton::clicked, this, &TfrmAltasConsign::btnAceptarClick);
    FormCreate();

    setFixedSize(sizeHint());
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

TfrmAltasConsign::~TfrmAltasConsign() = default;

void TfrmAltasConsign::FormCreate() {
    _tipo_doc->cargo_combo(ui->cmbTipoDoc);
    _paises->cargo_combo(ui->cmbpais);
    ui->cmbTipoDoc->setCurrentIndex(-1);
    ui->cmbpais->setCurrentIndex(-1);
}

void TfrmAltasConsign::cargo_form() {
    const __cliente& c = *_consignatario;
    muestro_guardado(ui->edtNombre, c.nombre);
    // Only a new client, with code 0, can have its name typed. A client that already has a code
    // keeps its name.
    ui->edtNombre->setEnabled(c.codigo == 0);
    muestro_guardado(ui->edtCodExt, c.codext);
    muestro_guardado(ui->edtNumero, c.nro_doc);
    muestro_guardado(ui->edtDireccion, c.direccion);
    selecciono(ui->cmbTipoDoc, _tipo_doc->doy_nombre(c.tipo_doc));
    muestro_guardado(ui->edtciudad, c.ciudad);
    muestro_guardado(ui->edtcod_post, c.cod_post);
    selecciono(ui->cmbpais, _paises->doy_nombre(c.pais));
    muestro_guardado(ui->edttelefonos, c.telefonos);
    muestro_guardado(ui->edtfax, c.fax);
    muestro_guardado(ui->edtmail, c.mail);
    muestro_guardado(ui->edtcontactos, c.contactos);
    muestro_guardado(ui->edtrazon, c.razon);
}

bool TfrmAltasConsign::eventFilter(QObject* watched, QEvent* event) {
    // Leaving the field, not the window: a message box or another program taking the focus
    // is not the user moving on.
    if (watched == ui->edtNombre && event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            edtNombreExit();
    }
    // The event is passed on either way, so the field still handles its own focus-out.
    return QDialog::eventFilter(watched, event);
}

// The company name starts as the name; once it holds something the user's text is kept.
void TfrmAltasConsign::edtNombreExit() {
    if (ui->edtrazon->text().isEmpty())
        ui->edtrazon->setText(ui->edtNombre->text());
}

void TfrmAltasConsign::cmbTipoDocChange() {
    // This runs only for a new client with a type chosen, so an existing client's number is never
    // replaced.
    if (_consignatario->codigo != 0 || ui->cmbTipoDoc->currentIndex() < 0)
        return;
    // For the type with code 0 the number comes from proximo_numero_interno(). It runs inside
    // ejecuto_comando, so a failure is reported instead of ending the slot.
    if (_tipo_doc->doy_codigo(ui->cmbTipoDoc->currentText()) == 0)
        ejecuto_comando([this] {
            ui->edtNumero->setText(QString::number(_consignatario->proximo_numero_interno()));
        });
}

void TfrmAltasConsign::btnAceptarClick() {
    // Wrapped so that an error from the checks or the save is reported and the dialog stays open
    // with what was typed.
    ejecuto_comando([this] { guardo(); });
}

void TfrmAltasConsign::guardo() {
    __cliente& c = *_consignatario;
    const auto falla = [](const QString& mensaje, QWidget* foco) {
        AvisoError(mensaje);
        foco->setFocus();
    };
    // The checks run in screen order, and the first failure shows its message and moves the focus
    // there. Nothing in c changes until all of them pass.
    if (ui->cmbTipoDoc->currentIndex() < 0)
        return falla(QStringLiteral("Debe Seleccionar Tipo de Documento"), ui->cmbTipoDoc);
    if (ui->edtNombre->text().isEmpty())
        return falla(QStringLiteral("Debe Indicar el Nombre del Cliente o Consignatario"),
                     ui->edtNombre);
    if (ui->edtNumero->text().isEmpty())
        return falla("Debe Indicar el " + ui->cmbTipoDoc->currentText(), ui->edtNumero);
    // When _configuracion is null, the client code is never required.
    if (_configuracion && _configuracion->cod_cli_oblig && ui->edtCodExt->text().isEmpty())
        return falla(QStringLiteral("Falta ingresar el codigo de Cliente"), ui->edtCodExt);
    // The name and the document number are checked against the stored clients, each passed
    // together with the client's own code.
    if (c.existe_nombre(ui->edtNombre->text(), c.codigo))
        return falla(__cliente::mensaje_nombre_existente(), ui->edtNombre);
    QString otro;
    if (c.existe_documento(ui->edtNumero->text(), c.codigo, otro))
        return falla(__cliente::mensaje_documento_existente(otro), ui->edtNombre);

    c.codext = ui->edtCodExt->text();
    c.nro_doc = ui->edtNumero->text();
    c.nombre = ui->edtNombre->text();
    c.direccion = ui->edtDireccion->text();
    c.tipo_doc = _tipo_doc->doy_codigo(ui->cmbTipoDoc->currentText());
    // Only type code 4 has its number checked with Rut_valido. A failure shows the message and
    // keeps the dialog open without moving the focus.
    if (c.tipo_doc == 4 && !Rut_valido(c.nro_doc)) {
        AvisoError(QStringLiteral("Rut Invalido"));
        return;
    }
    c.ciudad = ui->edtciudad->text();
    c.cod_post = ui->edtcod_post->text();
    c.pais = _paises->doy_codigo(ui->cmbpais->currentText());
    c.telefonos = ui->edttelefonos->text();
    c.fax = ui->edtfax->text();
    c.mail = ui->edtmail->text();
    c.contactos = ui->edtcontactos->text();
    c.razon = ui->edtrazon->text();
    // False only when the user gave up the client code that the configuration asks for.
    try {
        // accept() runs only when salvo() returns true. An EConsignatarioExistente thrown here is
        // handled locally, and any other error goes up to ejecuto_comando.
        if (c.salvo())
            accept();
    } catch (const EConsignatarioExistente& e) {
        // Another station stored the name or the document number since they were checked
        // above.
        falla(e.message(), ui->edtNombre);
    }
}
