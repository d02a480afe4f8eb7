#pragma once
// The image-number window: the documents of a numbered request with their image numbers;
// sends the new numbers of the ticked rows to the authority and shows each answer. The stored
// request is never changed.
#include "EnvioSolicitudes.h"

#include <QDialog>

#include <memory>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace Ui {
class TformModImgAmparo;
}

class TformModImgAmparo : public QDialog {
    Q_OBJECT
public:
    // Role of a row's icon number in column 0: 0 accepted, 1 not sent, 2 refused.
    static constexpr int IconoRole = Qt::UserRole + 2;

    TformModImgAmparo(const TObjetosEnvio& objetos, QWidget* parent = nullptr);
    ~TformModImgAmparo() override;

    // One row for the certificate of origin, then the invoices and the transport bills of the
    // shared request as loaded.
    void cargo_form();

    QTreeWidget* lista() const;
    QPushButton* botonEnviar() const;
    TEnvioImagenWS& envio() { return m_envio; }
    static int icono(const QTreeWidgetItem* row);

public slots:
    void Imagennueva1Click();
    void btnEnviarClick();

private:
    void agrego_fila(const QString& tipo, const QString& numero, double imagen);
    void seteo_icono(QTreeWidgetItem* row, int index);
    bool envio_filas();

    std::unique_ptr<Ui::TformModImgAmparo> ui;
    TObjetosEnvio o;
    TEnvioImagenWS m_envio;
};
