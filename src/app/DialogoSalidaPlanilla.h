#pragma once
// The spreadsheet-program chooser: shown when more than one program for spreadsheets is
// installed. It closes only through its button, with a program chosen; "Usar el seleccionado
// siempre." stores the choice where later outputs read it, so they no longer ask.
#include <QDialog>
#include <QStringList>

#include <memory>

class QComboBox;
class QCheckBox;

namespace Ui {
class TfrmSelectSalidaPlanilla;
}

class TfrmSelectSalidaPlanilla : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSelectSalidaPlanilla(QWidget* parent = nullptr);
    ~TfrmSelectSalidaPlanilla() override;

    // One entry per "number=name" of the list, in order, its position as its code; the
    // entries show sorted by name and none is chosen.
    void CargoComboxLista(const QStringList& lista);
    // The code of the chosen entry, or -1.
    int elegido() const;

    QComboBox* cboProgramas() const;
    QCheckBox* chkSiempre() const;

public slots:
    void BitBtn1Click();
    void reject() override;

private:
    std::unique_ptr<Ui::TfrmSelectSalidaPlanilla> ui;
};

// Made at start-up and never shown; the detection makes its own.
extern TfrmSelectSalidaPlanilla* frmSelectSalidaPlanilla;
