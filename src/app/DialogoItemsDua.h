#pragma once
// The DUA references of one item of a cover request: a list with "Agregar", "Modificar" and
// "Eliminar", each acting on the item's collection at once.
#include <QDialog>

#include <memory>

class QMenu;
class QTreeWidget;
class TAmparoItemsDua;

namespace Ui {
class TFrmItemsDuaAmparo;
}

class TFrmItemsDuaAmparo : public QDialog {
    Q_OBJECT
public:
    explicit TFrmItemsDuaAmparo(QWidget* parent = nullptr);
    ~TFrmItemsDuaAmparo() override;

    void cargo_form();
    void Muestro_afectaciones();

    // The item's references; set by the opener.
    TAmparoItemsDua* items = nullptr;

    QTreeWidget* lista() const;
    QMenu* menu() const { return m_menu; }

public slots:
    void Agregar1Click();
    void Modificar1Click();
    void Eliminar1Click();

private:
    int fila_elegida() const;

    std::unique_ptr<Ui::TFrmItemsDuaAmparo> ui;
    QMenu* m_menu = nullptr;
};
