#include "VentanaEnvio.h"

#include "Comando.h"
#include "Funciones.h"
#include "ListViewEx.h"
#include "VentanaErrores.h"
#include "ob_Amparo.h"
#include "ui_VentanaEnvio.h"

#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScopeGuard>

namespace {

QIcon circulo(const QColor& color) {
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(color.darker());
    painter.drawEllipse(2, 2, 12, 12);
    return QIcon(p);
}

} // namespace

QList<QIcon> imagenes_de_estado() {
    return {circulo(QColor(0xb0, 0xb0, 0xb0)), circulo(QColor(0x30, 0x70, 0xe0)),
            circulo(QColor(0xd0, 0x30, 0x30)), circulo(QColor(0x30, 0xa0, 0x40))};
}

QStringList textos_de_estado() {
    return {QStringLiteral("En preparación"), QStringLiteral("Para enviar"),
            QStringLiteral("Con errores"), QStringLiteral("Numerada")};
}

TfrmEnvioWS::TfrmEnvioWS(const TObjetosEnvio& objetos, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmEnvioWS>()), o(objetos), m_envio(objetos) {
    ui->setupUi(this);
    ui->lista->setCheckboxes(true);
    ui->lista->setStateImages(imagenes_de_estado());
    ui->lista->setStateTips(textos_de_estado());
    ui->lista->setColumnAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    ui->lista->setColumnAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
    // Nombre, Cert Origen, Fecha, Tipo, Nro Amparo, Respuesta; the name and the answer grow.
    widenWindowFor(ui->lista, fitColumns(ui->lista, {28, 14, 10, 11, 10, 36}, {0, 5}, true));

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("PopupMenu1"));
    m_menu->addAction(ui->MarcarcomoAlta1);
    m_menu->addAction(ui->MarcarcomoBaja1);
    m_menu->addSeparator();
    m_menu->addAction(ui->Marcartodos1);
    m_menu->addAction(ui->Desmarcartodos1);
    m_menu->addSeparator();
    m_menu->addAction(ui->Errores1);
    connect(ui->lista, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { m_menu->popup(ui->lista->viewport()->mapToGlobal(p)); });

    connect(ui->enviar, &QPushButton::clicked, this, &TfrmEnvioWS::enviarClick);
    m_envio.espera_servidor = [this](int codigo, const QString& aviso) {
        for (int i = 0; i < ui->lista->topLevelItemCount(); ++i)
            if (TListViewEx::itemData(ui->lista->topLevelItem(i)).toInt() == codigo)
                ui->lista->topLevelItem(i)->setText(5, aviso);
        ui->lista->viewport()->repaint();
    };
    connect(ui->SpeedButton1, &QPushButton::clicked, this, &TfrmEnvioWS::SpeedButton1Click);
    connect(ui->MarcarcomoAlta1, &QAction::triggered, this, &TfrmEnvioWS::MarcarcomoAlta1Click);
    connect(ui->MarcarcomoBaja1, &QAction::triggered, this, &TfrmEnvioWS::MarcarcomoBaja1Click);
    connect(ui->Marcartodos1, &QAction::triggered, this, &TfrmEnvioWS::Marcartodos1Click);
    connect(ui->Desmarcartodos1, &QAction::triggered, this, &TfrmEnvioWS::Desmarcartodos1Click);
    connect(ui->Errores1, &QAction::triggered, this, &TfrmEnvioWS::Errores1Click);
}

TfrmEnvioWS::~TfrmEnvioWS() = default;

TListViewEx* TfrmEnvioWS::lista() const {
    return ui->lista;
}

QPushButton* TfrmEnvioWS::botonEnviar() const {
    return ui->enviar;
}

void TfrmEnvioWS::cargo_form() {
    ejecuto_comando([this] { o.amparo->cargo_lista(ui->lista, 9, QString()); });
}

int TfrmEnvioWS::codigo_seleccionado() const {
    const QList<QTreeWidgetItem*> sel = ui->lista->selectedItems();
    return sel.isEmpty() ? 0 : TListViewEx::itemData(sel.first()).toInt();
}

void TfrmEnvioWS::enviarClick() {
    // A send that went through is not made twice from one opening of the window; one that
    // stopped (no certificate, relay unreachable...) may be tried again once its cause is
    // mended, for the requests that were not answered.
    ui->enviar->setEnabled(false);
    bool completo = false;
    QList<QTreeWidgetItem*> respondidas;
    ejecuto_comando([&] {
        if (!preparo_certificado(o))
            return;
        m_envio.comienzo();
        // What an earlier send left is finished before anything else is posted. When that
        // changed a request, the list then shows what is left to send, for the user to look at
        // first; what could not be finished is told, and the send goes on.
        const protocolo::TExplicacion explicado = m_envio.explico_reclamos();
        if (!explicado.avisos.isEmpty())
            Mensaje(explicado.avisos.join(QLatin1Char('\n')));
        if (explicado.cambios) {
            o.amparo->cargo_lista(ui->lista, 9, QString());
            return;
        }
        QList<QTreeWidgetItem*> marcadas;
        QList<TEnvioWS::Solicitud> solicitudes;
        for (int i = 0; i < ui->lista->topLevelItemCount(); ++i)
            if (TListViewEx::isChecked(ui->lista->topLevelItem(i))) {
                marcadas << ui->lista->topLevelItem(i);
                solicitudes << TEnvioWS::Solicitud{TListViewEx::itemData(marcadas.last()).toInt(),
                                                   TSolAmparo::leida_en_lista(marcadas.last())};
            }
        // A request claimed by this send holds a new message number: its row follows, so that
        // only another station's work makes it differ from what the row read.
        const auto sigo_reclamos = qScopeGuard([&] {
            for (int i = 0; i < marcadas.size(); ++i) {
                const auto n = m_envio.reclamadas().constFind(solicitudes[i].codigo);
                if (n == m_envio.reclamadas().cend() || !solicitudes[i].leida)
                    continue;
                TSolicitudLeida leida = *solicitudes[i].leida;
                leida.mensaje = *n;
                if (!respondidas.contains(marcadas[i]))
                    TSolAmparo::recuerdo_en_lista(marcadas[i], leida);
            }
        });
        QString fallo;
        m_envio.envio(solicitudes, [&](qsizetype i, const TEnvioWS::Resultado& r) {
            QTreeWidgetItem* row = marcadas[i];
            if (!r.cargado)
                return;
            if (r.leida)
                TSolAmparo::recuerdo_en_lista(row, *r.leida);
            if (r.sinGuardar) {
                // Numbered by the authority: never offered for sending again.
                respondidas << row;
                row->setText(5, r.mensaje);
                fallo = r.mensaje;
                return;
            }
            if (r.fallo) {
                row->setText(5, r.mensaje);
                fallo = r.mensaje;
                return;
            }
            respondidas << row;
            if (r.nroAmparo > 0)
                row->setText(4, QString::number(r.nroAmparo));
            row->setText(5, r.respuesta);
        });
        // Shown once the send is over: nothing of it is still on its way behind the message.
        if (!fallo.isEmpty()) {
            AvisoError(fallo);
            return;
        }
        completo = true;
    });
    if (completo)
        return;
    for (QTreeWidgetItem* row : std::as_const(respondidas))
        TListViewEx::setChecked(row, false);
    ui->enviar->setEnabled(true);
}

void TfrmEnvioWS::SpeedButton1Click() {
    if (!Confirmacion(QStringLiteral("¿Quiere eliminar de los envios todos los marcados?")))
        return;
    QStringList rehusadas;
    ejecuto_comando([this, &rehusadas] {
        for (int i = 0; i < ui->lista->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = ui->lista->topLevelItem(i);
            if (!TListViewEx::isChecked(row))
                continue;
            // Numbered or not as the list read it, and only while it still is so.
            const std::optional<TSolicitudLeida> leida = TSolAmparo::leida_en_lista(row);
            const qint64 numero = leida ? leida->YSaNroId : row->text(4).trimmed().toLongLong();
            try {
                o.amparo->seteo_estado(TListViewEx::itemData(row).toInt(), numero > 0 ? 3 : 0,
                                       leida);
            } catch (const ESolicitudCambiada& e) {
                rehusadas << e.message();
            } catch (const ESolicitudEliminada& e) {
                rehusadas << e.message();
            }
        }
        o.amparo->cargo_lista(ui->lista, 9, QString());
    });
    if (!rehusadas.isEmpty())
        AvisoError(rehusadas.join(QLatin1Char('\n')));
}

bool TfrmEnvioWS::cargo_para_marcar(int code) {
    TSolAmparo& a = *o.amparo;
    if (!a.Cargo(code))
        return false;
    // Marked only as the list showed it.
    if (const QList<QTreeWidgetItem*> sel = ui->lista->selectedItems(); !sel.isEmpty()) {
        const QTreeWidgetItem* row = sel.first();
        const std::optional<TSolicitudLeida> leida = TSolAmparo::leida_en_lista(row);
        if (leida && *leida != a.como_se_cargo())
            throw ESolicitudCambiada(protocolo::cambiada(a.nombre));
    }
    return true;
}

std::optional<TReclamo> TfrmEnvioWS::libero_si_en_camino(TSolAmparo& a, bool* libera) {
    *libera = false;
    const TReclamo r = a.reclamo_de(a.codigo);
    if (!r.existe())
        return r;
    // A send still running, in another window of this station or this one, ends its claim
    // itself.
    if (protocolo::situacion(r, a.estacion()) == protocolo::Situacion::EnCurso)
        throw ESolicitudReclamada(protocolo::rehuso_por_reclamo(a.nombre, r, a.estacion()));
    if (!Confirmacion(protocolo::pregunta_liberar(a.nombre, r, a.estacion())))
        return std::nullopt;
    a.libero_reclamo_al_salvar(r);
    *libera = true;
    return r;
}

void TfrmEnvioWS::MarcarcomoAlta1Click() {
    const int code = codigo_seleccionado();
    if (code == 0)
        return;
    ejecuto_comando([this, code] {
        TSolAmparo& a = *o.amparo;
        if (!cargo_para_marcar(code))
            return;
        bool libera = false;
        // A numbered request is marked only to end a send's claim on it; otherwise nothing
        // happens to it.
        if (a.YSaNroId != 0 && !a.reclamo_de(a.codigo).existe())
            return;
        const std::optional<TReclamo> r = libero_si_en_camino(a, &libera);
        if (!r)
            return;
        // What the request is to send stays: a numbered request's modification is sent again
        // as such, one without a number as a new one.
        if (a.YSaNroId == 0) {
            a.YSaTipReg = QStringLiteral("A");
            a.estado = 0;
        }
        a.Salvo();
        if (libera)
            protocolo::cierro_por_marca(a, *r);
        a.cargo_lista(ui->lista, 1, QString());
    });
}

void TfrmEnvioWS::MarcarcomoBaja1Click() {
    const int code = codigo_seleccionado();
    if (code == 0)
        return;
    ejecuto_comando([this, code] {
        TSolAmparo& a = *o.amparo;
        if (!cargo_para_marcar(code))
            return;
        if (a.YSaNroId <= 0) {
            // Nothing to release; a request that a send holds is never left so in silence.
            if (a.reclamo_de(a.codigo).existe())
                AvisoError(QStringLiteral("La solicitud %1 no tiene número de amparo: no hay "
                                          "nada que dar de baja. Para terminar su envío use "
                                          "\"Marcar como Alta\".")
                               .arg(a.nombre));
            return;
        }
        bool libera = false;
        const std::optional<TReclamo> r = libero_si_en_camino(a, &libera);
        if (!r)
            return;
        a.YSaTipReg = QStringLiteral("B");
        a.Salvo();
        if (libera)
            protocolo::cierro_por_marca(a, *r);
        a.cargo_lista(ui->lista, 1, QString());
    });
}

void TfrmEnvioWS::marco_todos(bool marcado) {
    for (int i = 0; i < ui->lista->topLevelItemCount(); ++i)
        TListViewEx::setChecked(ui->lista->topLevelItem(i), marcado);
}

void TfrmEnvioWS::Marcartodos1Click() {
    marco_todos(true);
}

void TfrmEnvioWS::Desmarcartodos1Click() {
    marco_todos(false);
}

void TfrmEnvioWS::Errores1Click() {
    const int code = codigo_seleccionado();
    if (code == 0)
        return;
    TfrmErroresAmparo::muestro(code, this);
}
