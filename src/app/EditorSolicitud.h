#pragma once
// The request editor: the window in which the user writes one cover request (its header, its
// certificate of origin and issuing entity, its items, invoices and transport bills). It works
// on the shared request: the list commands change it in memory at once, and "Aceptar" checks
// the header, copies it into the request and stores the whole request. A save that fails
// keeps the window open with what was typed.
#include <QDialog>

#include <functional>
#include <memory>

class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace Ui {
class Tsol_amparo;
}

class Tsol_amparo : public QDialog {
    Q_OBJECT
public:
    explicit Tsol_amparo(QWidget* parent = nullptr);
    ~Tsol_amparo() override;

    // Writes the shared request into the controls (an existing request; a new one opens
    // with the blank window).
    void cargo_form();

    void muestro_movimientos();
    void muestro_facturas();
    void muestro_conocimientos();
    // Highlights one movement row (picture 4), scrolls to it and selects it.
    void marcoLinea(int fila);

    // Picture of a movement row: 0 to register or added, 1 no operation, 2 to release,
    // 3 released, 4 highlighted.
    static int imagen_de_fila(const QTreeWidgetItem* fila);
    static constexpr int ImagenRole = Qt::UserRole + 2;

    // Imports a certificate-of-origin file into the window and the shared request; the file
    // is checked whole first, and a file that is refused changes nothing.
    void importo_certificado(const QString& archivo);
    // Asks for the file to import, starting in a folder; empty when the user cancels.
    // Replaceable (tests); the platform's open-file dialog by default.
    std::function<QString(const QString& carpeta)> eligoArchivo;

    QTreeWidget* movimientos() const;
    QTreeWidget* facturas() const;
    QTreeWidget* conocimientos() const;
    QMenu* menuMovimientos() const { return m_menuMovimientos; }
    QMenu* menuFacturas() const { return m_menuFacturas; }
    QMenu* menuConocimientos() const { return m_menuConocimientos; }

public slots:
    void aceptarClick();
    void erroresClick();
    void dClick();
    void txtNumeroAmparoChange();
    void movimientosClick(QTreeWidgetItem* fila);

    void Agregar3Click();
    void Modificar1Click();
    void Eliminar1Click();
    void AgregarMovimiento1Click();
    void Desamparar1Click();
    void SinOperacion1Click();
    void Numerado1Click();
    void NoNumerado1Click();
    void Subir1Click();
    void Bajar1Click();

    void Agregar1Click();
    void Modificar2Click();
    void Eliminar2Click();

    void Agregar2Click();
    void Modificar3Click();
    void Eliminar3Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void armo_menus();
    static int fila_elegida(const QTreeWidget* lista);
    bool falla(const QString& mensaje, QWidget* foco);
    void seteo_imagen(QTreeWidgetItem* fila, int imagen);
    // Runs a movement command on the selected item and refills the list.
    void con_item_elegido(const std::function<void(int)>& cambio);
    void intercambio_items(int a, int b);

    std::unique_ptr<Ui::Tsol_amparo> ui;
    QMenu* m_menuMovimientos = nullptr;
    QMenu* m_menuFacturas = nullptr;
    QMenu* m_menuConocimientos = nullptr;
};
