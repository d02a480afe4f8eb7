#pragma once
// One DUA reference of an item: customs office, year, DUA number and DUA item.
#include <QDialog>

#include <memory>

class TAmparoItemDua;

namespace Ui {
class TFrmItemDuaAmparo;
}

class TFrmItemDuaAmparo : public QDialog {
    Q_OBJECT
public:
    explicit TFrmItemDuaAmparo(QWidget* parent = nullptr);
    ~TFrmItemDuaAmparo() override;

    void Cargo_Form();

    // The reference being edited; set by the opener.
    TAmparoItemDua* It = nullptr;

public slots:
    // "Aceptar": the checks, then the reference's fields.
    void BitBtn1Click();

private:
    std::unique_ptr<Ui::TFrmItemDuaAmparo> ui;
};
