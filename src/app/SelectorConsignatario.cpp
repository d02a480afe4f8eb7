/*
 * A dialog that picks a consignee either from the combo or by typing a document number. On its
 * first show the combo is filled from _consignatario and sorted. Choosing a name loads that
 * consignee and shows its document number. Leaving the number field looks up the name and selects
 * it in the combo. "Aceptar" stays disabled until a name is chosen or found, and btnAceptarClick
 * still refuses an empty selection.
 */
#include "SelectorConsignatario.h"

#include "CamposEscritos.h"
#include "Comando.h"
#include "Funciones.h"
#include "Obj_DataSet.h"
#include "Objetos.h"
#include "ui_SelectorConsignatario.h"

#include <QFocusEvent>
#include <QGuiApplication>
#include <QScreen>

TfrmElegirConsign::TfrmElegirConsign(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmElegirConsign>()) {
    ui->setupUi(this);
    // The window has a title, a system menu and a close button, but no minimise or maximise
    // button; setFixedSize below also blocks resizing.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    ui->txtRut->installEventFilter(this);
    connect(ui->cmbConsignatarios, &QComboBox::activated, this,
            &TfrmElegirConsign::cmbConsignatariosChange);
    connect(ui->btnAceptar, &QPushButton::clicked, this, &TfrmElegirConsign::btnAceptarClick);
    setFixedSize(sizeHint());
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

TfrmElegirConsign::~TfrmElegirConsign() = default;

QComboBox* TfrmElegirConsign::cmbConsignatarios() const {
    return ui->cmbConsignatarios;
}

void TfrmElegirConsign::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Once per opening: coming back from a message box must not undo the user's choice.
    if (!m_activada) {
        m_activada = true;
        FormActivate();
    }
}

void TfrmElegirConsign::FormActivate() {
    // "Aceptar" is disabled until a name is picked or found by number.
    ui->btnAceptar->setEnabled(false);
    ejecuto_comando([this] {
        _consignatario->cargo_combo(ui->cmbConsignatarios);
        ordeno_combo(ui->cmbConsignatarios);
    });
}

void TfrmElegirConsign::cmbConsignatariosChange() {
    ui->btnAceptar->setEnabled(true);
    ejecuto_comando([this] {
        // The activated signal fires only on the user's own choice, so the setCurrentIndex in
        // txtRutExit does not trigger this reload.
        _consignatario->cargo_nombre(ui->cmbConsignatarios->currentText());
        muestro_guardado(ui->txtRut, _consignatario->nro_doc);
    });
}

bool TfrmElegirConsign::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->txtRut && event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Losing focus only because another window or a popup took it does not count as leaving
        // the field, so switching windows does not repeat the lookup.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            txtRutExit();
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmElegirConsign::txtRutExit() {
    // An empty field does nothing and keeps the current choice.
    if (ui->txtRut->text().isEmpty())
        return;
    ejecuto_comando([this] {
        const QString nombre = _consignatario->doy_nombre(ui->txtRut->text());
        // An unknown number (empty name) or a name missing from the combo gives -1, which clears
        // the selection but leaves "Aceptar" as it was; the check in btnAceptarClick covers that
        // case.
        const int i =
            nombre.isEmpty() ? -1 : ui->cmbConsignatarios->findText(nombre, Qt::MatchExactly);
        ui->cmbConsignatarios->setCurrentIndex(i);
        if (i >= 0)
            ui->btnAceptar->setEnabled(true);
    });
}

void TfrmElegirConsign::btnAceptarClick() {
    if (ui->cmbConsignatarios->currentIndex() < 0) {
        AvisoError(QStringLiteral("Debe seleccionar Cliente/Consignatario"));
        ui->cmbConsignatarios->setFocus();
        return;
    }
    accept();
}
