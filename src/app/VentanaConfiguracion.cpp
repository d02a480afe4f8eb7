/*
 * A dialog that edits the shared _configuracion row and the per-user certificate choice, which is
 * stored in program settings under "CERT" plus the RUT. FormCreate fills the certificate combo and
 * clears its selection. cargo_form shows the stored values and reselects the remembered
 * certificate. BitBtn1Click copies the fields into the row, checks text lengths and saves. It
 * restores the previous values when anything fails, and otherwise stores the certificate choice
 * and accepts.
 */
#include "VentanaConfiguracion.h"

#include "CamposEscritos.h"
#include "Comando.h"
#include "Funciones.h"
#include "Objetos.h"
#include "ObjetosApp.h"
#include "Registro.h"
#include "ui_VentanaConfiguracion.h"

#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QScreen>

namespace {

QString nombre_certificado(const QString& ruc) {
    // For example, RUT "123" gives the setting key "CERT123".
    return QStringLiteral("CERT") + ruc;
}

// The caption of a field's label, without its colon.
QString etiqueta_de(const QWidget* ventana, const QWidget* campo) {
    // The first label whose buddy is the field supplies the caption, with every colon removed. A
    // field without such a label falls back to its object name.
    for (const QLabel* l : ventana->findChildren<QLabel*>())
        if (l->buddy() == campo)
            return l->text().remove(QLatin1Char(':'));
    return campo->objectName();
}

} // namespace

TfrmConfigAmparo::TfrmConfigAmparo(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmConfigAmparo>()) {
    ui->setupUi(this);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TfrmConfigAmparo::BitBtn1Click);
    FormCreate();
    setFixedSize(sizeHint());
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

TfrmConfigAmparo::~TfrmConfigAmparo() = default;

QComboBox* TfrmConfigAmparo::certificados() const {
    return ui->certificados;
}

void TfrmConfigAmparo::FormCreate() {
    // Without a Cert object, a temporary certificate object fills the combo.
    if (Cert)
        Cert->cargo_combo_certificados(ui->certificados, true, true);
    else
        TX509Certificate().cargo_combo_certificados(ui->certificados, true, true);
    // No certificate is selected until cargo_form finds the remembered one.
    ui->certificados->setCurrentIndex(-1);
}

void TfrmConfigAmparo::cargo_form() {
    const __configuracion& c = *_configuracion;
    muestro_guardado(ui->ruc, c.Ruc);
    muestro_guardado(ui->lugar, c.Lugar);
    muestro_guardado(ui->emaildna, c.Mail_Dna);
    muestro_guardado(ui->userdna, c.UserDna);
    muestro_guardado(ui->passdna, c.PassDna);
    muestro_guardado(ui->deposito, c.Deposito);
    ui->chkZonaFranca->setChecked(c.zonaFranca);
    // The key uses the stored RUT. An empty setting, or a name not in the combo, leaves no
    // certificate selected.
    const QString elegido = Registro::readProgramString(nombre_certificado(c.Ruc));
    ui->certificados->setCurrentIndex(
        elegido.isEmpty() ? -1 : ui->certificados->findText(elegido, Qt::MatchExactly));
}

void TfrmConfigAmparo::BitBtn1Click() {
    __configuracion& c = *_configuracion;
    struct Valores {
        QString Ruc, Lugar, Mail_Dna, UserDna, PassDna, Deposito;
        bool zonaFranca;
    };
    // A snapshot of the row taken before the edit, used to restore the row when the save does not
    // go through.
    const Valores antes{c.Ruc, c.Lugar, c.Mail_Dna, c.UserDna, c.PassDna, c.Deposito, c.zonaFranca};
    c.Ruc = ui->ruc->text();
    c.Lugar = ui->lugar->text();
    c.Mail_Dna = ui->emaildna->text();
    c.UserDna = ui->userdna->text();
    c.PassDna = ui->passdna->text();
    c.Deposito = ui->deposito->text();
    c.zonaFranca = ui->chkZonaFranca->isChecked();
    // A text wider than its column gets a message of its own, before the engine refuses it
    // (or cuts it).
    bool cabe = true;
    const bool hecho = ejecuto_comando([this, &c, &cabe] {
        const auto [columna, largo] = c.texto_demasiado_largo();
        if (!columna.isEmpty()) {
            cabe = false;
            // The keys must match, case included, the column names that texto_demasiado_largo
            // reports.
            const QHash<QString, QLineEdit*> campos{
                {"ruc", ui->ruc},         {"lugar", ui->lugar},     {"mail_dna", ui->emaildna},
                {"UserDna", ui->userdna}, {"PassDna", ui->passdna}, {"deposito", ui->deposito}};
            QLineEdit* campo = campos.value(columna);
            // For example, label "Lugar:" with largo 50 gives "El campo Lugar admite a lo sumo 50
            // caracteres".
            AvisoError(QStringLiteral("El campo %1 admite a lo sumo %2 caracteres")
                           .arg(etiqueta_de(this, campo), QString::number(largo)));
            campo->setFocus();
            // Returning here skips salvo; cabe is now false, so the caller restores the row.
            return;
        }
        c.salvo();
    });
    // The row is restored whether ejecuto_comando reports a failure or the length check stopped
    // the save.
    if (!hecho || !cabe) {
        // Sends and documents of this run must not use settings that were never stored.
        c.Ruc = antes.Ruc;
        c.Lugar = antes.Lugar;
        c.Mail_Dna = antes.Mail_Dna;
        c.UserDna = antes.UserDna;
        c.PassDna = antes.PassDna;
        c.Deposito = antes.Deposito;
        c.zonaFranca = antes.zonaFranca;
        return;
    }
    // The choice is written only after the row is saved, under the RUT just entered. When no
    // certificate is selected, the combo's current text is empty.
    Registro::writeProgramString(nombre_certificado(c.Ruc), ui->certificados->currentText());
    accept();
}
