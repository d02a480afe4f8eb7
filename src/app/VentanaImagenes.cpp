#include "VentanaImagenes.h"

#include "Comando.h"
#include "DialogoNumeroImagen.h"
#include "Funciones.h"
#include "ListViewEx.h"
#include "VentanaEnvio.h"
#include "ob_Amparo.h"
#include "ui_VentanaImagenes.h"

namespace {

const QString kSinRespuestas = QStringLiteral("La respuesta no contiene Respuestas");
const QString kSinImagenNueva = QStringLiteral("No enviado: falta la imagen nueva");

QList<QIcon> iconos() {
    // Accepted, not sent, refused: the state pictures "numbered", "to send", "with errors".
    const QList<QIcon> e = imagenes_de_estado();
    return {e.value(3), e.value(1), e.value(2)};
}

QStringList textos_de_iconos() {
    return {QStringLiteral("Aceptado"), QStringLiteral("Sin enviar"), QStringLiteral("Rechazado")};
}

} // namespace

TformModImgAmparo::TformModImgAmparo(const TObjetosEnvio& objetos, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TformModImgAmparo>()), o(objetos), m_envio(objetos) {
    ui->setupUi(this);
    setupListCells(ui->lista);
    // Tipo, Numero, Imagen Vieja, Imagen Nueva, Respuesta; the number and the answer grow.
    widenWindowFor(ui->lista, fitColumns(ui->lista, {21, 16, 6, 6, 34}, {1, 4}, true));
    setFixedSize(size());
    connect(ui->Imagennueva1, &QAction::triggered, this, &TformModImgAmparo::Imagennueva1Click);
    connect(ui->btnEnviar, &QPushButton::clicked, this, &TformModImgAmparo::btnEnviarClick);
}

TformModImgAmparo::~TformModImgAmparo() = default;

QTreeWidget* TformModImgAmparo::lista() const {
    return ui->lista;
}

QPushButton* TformModImgAmparo::botonEnviar() const {
    return ui->btnEnviar;
}

int TformModImgAmparo::icono(const QTreeWidgetItem* row) {
    return row ? row->data(0, IconoRole).toInt() : -1;
}

void TformModImgAmparo::seteo_icono(QTreeWidgetItem* row, int index) {
    row->setData(0, IconoRole, index);
    row->setIcon(0, iconos().value(index));
    row->setData(0, PictureTipRole, textos_de_iconos().value(index));
}

void TformModImgAmparo::agrego_fila(const QString& tipo, const QString& numero, double imagen) {
    auto* row = new QTreeWidgetItem(ui->lista);
    row->setText(0, tipo);
    row->setText(1, numero);
    row->setText(2, numero_escrito(imagen));
    row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    row->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    row->setFlags(row->flags() & ~Qt::ItemIsEditable);
    row->setCheckState(0, Qt::Unchecked);
    seteo_icono(row, 1);
}

void TformModImgAmparo::cargo_form() {
    const TSolAmparo& a = *o.amparo;
    ui->lista->clear();
    agrego_fila(QStringLiteral("CERTIFICADO DE ORIGEN"), a.YSaCerOri, a.YSaNroIma);
    for (int i = 0; i < a.Facturas.Count(); ++i)
        agrego_fila(QStringLiteral("FACTURA"), a.Facturas.get_item(i)->YSaFacNro,
                    a.Facturas.get_item(i)->YSaFacIma);
    for (int i = 0; i < a.Conocimientos.Count(); ++i)
        agrego_fila(QStringLiteral("CONOCIMIENTO"), a.Conocimientos.get_item(i)->YSaCoNroMic,
                    a.Conocimientos.get_item(i)->YSaCoIma);
}

void TformModImgAmparo::Imagennueva1Click() {
    QTreeWidgetItem* row = ui->lista->currentItem();
    if (!row || !row->isSelected())
        return;
    TformPedirImagenAmparo dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    row->setText(3, QString::number(dialog.imagen()));
    row->setCheckState(0, Qt::Checked);
}

void TformModImgAmparo::btnEnviarClick() {
    ui->btnEnviar->setEnabled(false);
    bool usable = false;
    ejecuto_comando([&] { usable = envio_filas(); });
    if (usable)
        ui->btnEnviar->setEnabled(true);
}

// True when "Enviar" may be pressed again.
bool TformModImgAmparo::envio_filas() {
    QList<QTreeWidgetItem*> marcadas;
    for (int i = 0; i < ui->lista->topLevelItemCount(); ++i)
        if (ui->lista->topLevelItem(i)->checkState(0) == Qt::Checked)
            marcadas << ui->lista->topLevelItem(i);
    if (marcadas.isEmpty()) {
        AvisoError(QStringLiteral("No selecciono ninguno"));
        ui->lista->setFocus();
        return true;
    }
    // A row without a new number has nothing to ask for (the authority knows no image 0, and
    // the number dialog refuses it): it stays out of the send, and the user is told.
    QList<QTreeWidgetItem*> aEnviar;
    QStringList omitidas;
    for (QTreeWidgetItem* row : std::as_const(marcadas)) {
        if (row->text(3).toLongLong() > 0) {
            aEnviar << row;
        } else {
            row->setText(4, kSinImagenNueva);
            omitidas << row->text(0) + QLatin1Char(' ') + row->text(1);
        }
    }
    const auto avisoOmitidas = [&omitidas] {
        if (!omitidas.isEmpty())
            AvisoError(QStringLiteral("No se enviaron las filas sin imagen nueva: ") +
                       omitidas.join(QStringLiteral(", ")));
    };
    if (aEnviar.isEmpty()) {
        avisoOmitidas();
        ui->lista->setFocus();
        return true;
    }
    if (!preparo_certificado(o))
        return false;
    m_envio.comienzo();
    for (QTreeWidgetItem* row : std::as_const(aEnviar)) {
        // Checked when typed: digits only.
        const qint64 vieja = row->text(2).toLongLong();
        const qint64 nueva = row->text(3).toLongLong();
        const TEnvioImagenWS::Resultado r = m_envio.envio(vieja, nueva);
        if (r.estado == TEnvioImagenWS::Resultado::Detenido)
            return true;
        row->setText(4, QString());
        // A request that a send holds, or that changed since the window loaded it, is left
        // alone: the change may be sent once that is over.
        if (r.estado == TEnvioImagenWS::Resultado::Rehusado) {
            row->setText(4, r.mensaje);
            AvisoError(r.mensaje);
            return true;
        }
        if (r.estado == TEnvioImagenWS::Resultado::Fallo) {
            row->setText(4, r.mensaje);
            AvisoError(r.mensaje);
            return false;
        }
        if (r.sinRespuestas) {
            seteo_icono(row, 2);
            row->setText(4, kSinRespuestas);
        }
        for (const TEnvioImagenWS::Linea& l : r.lineas) {
            seteo_icono(row, l.aceptada ? 0 : 2);
            row->setText(4, l.texto);
        }
        if (!r.mensaje.isEmpty())
            AvisoError(r.mensaje);
        // The authority has answered this change: pressing "Enviar" again posts only the
        // rows still waiting, never this one a second time.
        row->setCheckState(0, Qt::Unchecked);
    }
    avisoOmitidas();
    return true;
}
